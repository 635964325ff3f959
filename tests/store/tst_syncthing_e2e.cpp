// The store in a folder that two real Syncthing instances share over the loopback, each device's copy driven as the
// window drives it (a StoreSaver with its own device id, a StoreWatcher asking it to look). Both devices change the
// list while the folder is paused, so that Syncthing, on resuming, meets two changed copies of one file: one wins
// and the other is set aside as a conflict copy. The savers must merge them into one list on both devices, lose
// nothing either did, and leave no conflict copy and no loop of writes behind.
#include "store/account_sync.h"
#include "store/json_store.h"
#include "store/store_saver.h"
#include "store/store_watcher.h"
#include "support/file_test.h"
#include "support/saves.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The text of parent's child element name, made when it has none.
void set_text(QDomElement &parent, const QString &name, const QString &text)
{
    QDomElement element = parent.firstChildElement(name);
    if (element.isNull()) {
        element = parent.appendChild(parent.ownerDocument().createElement(name)).toElement();
    }
    while (element.hasChildNodes()) {
        element.removeChild(element.firstChild());
    }
    element.appendChild(parent.ownerDocument().createTextNode(text));
}

const QString FOLDER_ID = u"velmar"_s;
const QString STORE_FILE = u"accounts.json"_s;
// How long the two copies may take to become one after the folder is resumed: Syncthing's scans, its exchange of
// indexes, the conflict copy, the merge and its sync back, on a loaded machine.
constexpr auto CONVERGE_TIMEOUT = 120s;
// Starting, connecting, the first sync: each far shorter on any machine.
constexpr auto STEP_TIMEOUT = 60s;

Account named(const QString &name, const char *secret)
{
    return Account(Json{{"name", name.toStdString()}, {"secret", secret}, {"issuer", "Example"}});
}

QString name_of(const Account &account)
{
    return QString::fromStdString(account.json().value("name", std::string()));
}

QStringList sorted_names(const QList<Account> &accounts)
{
    QStringList names;
    for (const Account &account : accounts) {
        names << name_of(account);
    }
    names.sort();
    return names;
}

// Free ports on the loopback, all distinct: each is held until all are found.
QList<quint16> free_ports(int count)
{
    std::vector<std::unique_ptr<QTcpServer>> servers;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, 0)) {
            return {};
        }
        ports << server->serverPort();
        servers.push_back(std::move(server));
    }
    return ports;
}

// One Syncthing instance of the test's own: its home, its copy of the shared folder, its ports, its program.
class Syncthing
{
public:
    Syncthing(QString program, const QString &root, QString name)
        : m_program(std::move(program))
        , m_name(std::move(name))
        , m_home(QDir(root).filePath(m_name + u"-home"_s))
        , m_folder(QDir(root).filePath(m_name + u"-folder"_s))
    {
        m_network.setProxy(QNetworkProxy::NoProxy);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &variable : environment.keys()) {
            if (variable.endsWith(u"_proxy"_s, Qt::CaseInsensitive)) {
                environment.remove(variable); // nothing is to leave the loopback, through a proxy neither
            }
        }
        environment.insert(u"HOME"_s, m_home);
        environment.insert(u"STNOUPGRADE"_s, u"1"_s);
        environment.insert(u"STNORESTART"_s, u"1"_s);
        // Syncthing otherwise runs as a monitor that starts the instance in a process group of its own, which
        // outlives a monitor killed on a failure. The monitor marks the instance it starts so; marked here, the
        // instance runs alone, and stopping or killing this process leaves nothing behind.
        environment.insert(u"STMONITORED"_s, u"yes"_s);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Syncthing() { kill(); }

    const QString &folder() const { return m_folder; }
    QString store_path() const { return QDir(m_folder).filePath(STORE_FILE); }
    const QString &device_id() const { return m_device_id; }

    // Its keys and its device id, made by `syncthing generate`; an empty folder with Syncthing's marker in it.
    bool generate()
    {
        QProcess generate;
        generate.setProcessEnvironment(m_process.processEnvironment());
        generate.setProcessChannelMode(QProcess::MergedChannels);
        generate.start(m_program, {u"generate"_s, u"--home="_s + m_home, u"--no-default-folder"_s});
        if (!generate.waitForFinished(60000) || generate.exitCode() != 0) {
            generate.kill();
            qWarning().noquote() << m_name << "could not be generated:" << generate.readAll();
            return false;
        }
        const QRegularExpressionMatch id =
            QRegularExpression(u"Device ID: ([A-Z0-9-]{63})"_s).match(QString::fromUtf8(generate.readAll()));
        m_device_id = id.captured(1);
        return id.hasMatch() && QDir().mkpath(QDir(m_folder).filePath(u".stfolder"_s));
    }

    // Its generated configuration, edited before it starts: the REST API and the sync protocol on the loopback
    // only, every way of finding or reaching devices elsewhere off, and the folder, made from the configuration's
    // own defaults for a new folder (conflict copies kept, as a user's folder keeps them), shared with other.
    bool configure(quint16 gui_port, quint16 listen_port, const Syncthing &other, quint16 other_port)
    {
        const QString path = QDir(m_home).filePath(u"config.xml"_s);
        QDomDocument config;
        if (!config.setContent(file_test::read_file(path))) {
            return false;
        }
        QDomElement root = config.documentElement();
        QDomElement options = root.firstChildElement(u"options"_s);
        const QList<std::pair<QString, QString>> settings{
            {u"listenAddress"_s, u"tcp://127.0.0.1:%1"_s.arg(listen_port)},
            {u"globalAnnounceEnabled"_s, u"false"_s},
            {u"localAnnounceEnabled"_s, u"false"_s},
            {u"relaysEnabled"_s, u"false"_s},
            {u"natEnabled"_s, u"false"_s},
            {u"stunKeepaliveStartS"_s, u"0"_s}, // no STUN
            {u"announceLANAddresses"_s, u"false"_s},
            {u"urAccepted"_s, u"-1"_s},
            {u"crashReportingEnabled"_s, u"false"_s},
            {u"autoUpgradeIntervalH"_s, u"0"_s},
            {u"startBrowser"_s, u"false"_s},
            // The other instance may not listen yet when this one first dials it: the next try comes soon.
            {u"reconnectionIntervalS"_s, u"1"_s},
        };
        for (const auto &[name, value] : settings) {
            set_text(options, name, value);
        }
        QDomElement gui = root.firstChildElement(u"gui"_s);
        m_gui_port = gui_port;
        m_api_key = QString::number(QRandomGenerator::global()->generate64(), 36);
        set_text(gui, u"address"_s, u"127.0.0.1:%1"_s.arg(gui_port));
        set_text(gui, u"apikey"_s, m_api_key);

        const QDomElement defaults = root.firstChildElement(u"defaults"_s);
        QDomElement device = defaults.firstChildElement(u"device"_s).cloneNode().toElement();
        device.setAttribute(u"id"_s, other.device_id());
        device.setAttribute(u"name"_s, u"other"_s);
        set_text(device, u"address"_s, u"tcp://127.0.0.1:%1"_s.arg(other_port));
        QDomElement folder = defaults.firstChildElement(u"folder"_s).cloneNode().toElement();
        folder.setAttribute(u"id"_s, FOLDER_ID);
        folder.setAttribute(u"label"_s, FOLDER_ID);
        folder.setAttribute(u"path"_s, m_folder);
        folder.setAttribute(u"rescanIntervalS"_s, u"2"_s);
        folder.setAttribute(u"fsWatcherEnabled"_s, u"true"_s);
        folder.setAttribute(u"fsWatcherDelayS"_s, u"1"_s);
        QDomElement member = folder.firstChildElement(u"device"_s).cloneNode().toElement();
        member.setAttribute(u"id"_s, other.device_id());
        folder.insertAfter(member, folder.firstChildElement(u"device"_s));
        root.insertBefore(folder, gui);
        root.insertBefore(device, gui);
        return file_test::write_file(path, config.toByteArray());
    }

    bool start()
    {
        m_process.start(m_program, {u"serve"_s, u"--home="_s + m_home, u"--no-browser"_s, u"--no-restart"_s,
                                    u"--no-upgrade"_s, u"--no-default-folder"_s, u"--logflags=0"_s});
        return m_process.waitForStarted();
    }
    // Stops it as a user does (Actions, Shut Down), and kills it when it does not stop in time.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            rest("POST", u"/rest/system/shutdown"_s);
            m_process.waitForFinished(10000);
        }
        kill();
    }
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // What it logged, for a test that failed.
    QByteArray log() { return m_process.readAll(); }

    // A call of its REST API; null when it failed or did not answer in time.
    Json rest(const QByteArray &verb, const QString &path, const Json &body = nullptr)
    {
        QNetworkRequest request(QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_gui_port).arg(path)));
        request.setRawHeader("X-API-Key", m_api_key.toLatin1());
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        request.setTransferTimeout(10000);
        const QByteArray data = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
        std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, verb, data));
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (reply->error() != QNetworkReply::NoError) {
            return nullptr;
        }
        const QByteArray answer = reply->readAll();
        return answer.trimmed().isEmpty() ? Json::object() : Json::parse(answer.toStdString(), nullptr, false);
    }

    bool answers()
    {
        const Json ping = rest("GET", u"/rest/system/ping"_s);
        return ping.is_object() && ping.value("ping", std::string()) == "pong";
    }
    bool connected_to(const Syncthing &other)
    {
        const Json connections = rest("GET", u"/rest/system/connections"_s);
        const std::string id = other.device_id().toStdString();
        return connections.is_object() && connections.contains("connections") &&
               connections["connections"].contains(id) && connections["connections"][id].value("connected", false);
    }
    bool set_paused(bool paused)
    {
        return !rest("PATCH", u"/rest/config/folders/"_s + FOLDER_ID, {{"paused", paused}}).is_null();
    }
    // The folder is scanned, holds everything it knows of, and other has everything it holds.
    bool in_step_with(const Syncthing &other)
    {
        const Json status = rest("GET", u"/rest/db/status?folder="_s + FOLDER_ID);
        const Json completion =
            rest("GET", u"/rest/db/completion?folder=%1&device=%2"_s.arg(FOLDER_ID, other.device_id()));
        return status.is_object() && status.value("state", std::string()) == "idle" &&
               status.value("needTotalItems", -1) == 0 && completion.is_object() &&
               completion.value("completion", 0.0) == 100.0 && completion.value("needItems", -1) == 0;
    }

    // Whether, by Syncthing's record of what changed on disk, a conflict copy of the store was made in its folder
    // (and so seen there, if only for a moment).
    bool made_conflict_copy()
    {
        const Json events = rest("GET", u"/rest/events/disk?since=0&timeout=1"_s);
        return events.is_array() && std::any_of(events.cbegin(), events.cend(), [](const Json &event) {
                   const Json data = event.value("data", Json::object());
                   return event.value("type", std::string()) == "LocalChangeDetected" &&
                          data.value("action", std::string()) == "modified" &&
                          account_sync::is_conflict_copy(QString::fromStdString(data.value("path", std::string())),
                                                         STORE_FILE);
               });
    }

private:
    QString m_program;
    QString m_name;
    QString m_home;
    QString m_folder;
    QString m_device_id;
    quint16 m_gui_port = 0;
    QString m_api_key;
    QProcess m_process;
    QNetworkAccessManager m_network;
};

// One device's store as the window keeps it: its saver with its own device id, and a watcher asking it to look.
struct Device
{
    Device(const QString &id, const QString &path, JsonStore store)
        : path(path)
        , reports(saver)
    {
        saver.set_device([id] { return id; });
        list = take_accounts(store).accounts;
        saver.adopt(std::move(store), list);
        // The window shows what the file holds once another device's copy came in.
        QObject::connect(
            &saver, &StoreSaver::reported, &reports,
            [this](const StoreSaver::Result &result) {
                if (result.read_from_file) {
                    list = *result.read_from_file;
                }
            },
            Qt::QueuedConnection);
        QObject::connect(&watcher, &StoreWatcher::changed, &saver, [this] { saver.check(this->path); });
        watcher.watch(path);
    }

    // Makes change as the window does, and waits until it is written.
    bool save(const AccountChange &change)
    {
        apply_change(list, change);
        const QList<StoreSaver::Result> results = reports.wait_for(saver.save(path, change));
        return !results.isEmpty() && results.last().saved;
    }
    qsizetype row_of(const QString &name) const
    {
        for (qsizetype row = 0; row < list.size(); ++row) {
            if (name_of(list[row]) == name) {
                return row;
            }
        }
        return -1;
    }
    bool edit(const QString &name, const QString &new_name)
    {
        const qsizetype row = row_of(name);
        if (row < 0) {
            return false;
        }
        Json edited = list[row].json();
        edited["name"] = new_name.toStdString();
        return save(AccountChange::replace(int(row), list[row], Account(edited)));
    }
    bool remove(const QString &name)
    {
        const qsizetype row = row_of(name);
        return row >= 0 && save(AccountChange::remove(int(row), list[row]));
    }

    QString path;
    QList<Account> list; // as the window shows it; the file's only writer while the folder is paused
    StoreSaver saver;
    saves::SaverReports reports;
    StoreWatcher watcher;
};

JsonStore::Key new_key()
{
    store_encryption::SecureBytes recovery;
    return store_encryption::StoreKey::create(store_encryption::SecureBytes::from(u"correct horse"_s),
                                              store_encryption::LEAST_COST, &recovery);
}

// The list in the store file at path, with its ids and stamps; none when it cannot be read.
std::optional<account_sync::SyncedList> synced_list(const QString &path, const JsonStore::Key &key)
{
    std::optional<JsonStore> store = JsonStore::open(path, nullptr, key);
    if (!store || !store->file_exists()) {
        return std::nullopt;
    }
    const StoredAccounts stored = take_accounts(*store);
    if (stored.state != StoredAccounts::State::Read) {
        return std::nullopt;
    }
    return account_sync::read_synced(stored.accounts, store->get("sync"), {});
}

QStringList conflict_copies(const QString &folder)
{
    QStringList copies;
    for (const QString &name : file_test::entries(folder)) {
        if (account_sync::is_conflict_copy(name, STORE_FILE)) {
            copies << name;
        }
    }
    return copies;
}

} // namespace

class tst_SyncthingE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changes_made_apart_become_one_list_data();
    void changes_made_apart_become_one_list();
};

void tst_SyncthingE2e::changes_made_apart_become_one_list_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void tst_SyncthingE2e::changes_made_apart_become_one_list()
{
    QFETCH(bool, encrypted);
    const QString program = QStandardPaths::findExecutable(u"syncthing"_s);
    if (program.isEmpty()) {
        QSKIP("syncthing is not installed (Debian's package syncthing): no two real instances to sync between");
    }
    QTemporaryDir root;
    QVERIFY(root.isValid());
    Syncthing a(program, root.path(), u"a"_s);
    Syncthing b(program, root.path(), u"b"_s);
    const auto kill_on_failure = qScopeGuard([&] {
        if (QTest::currentTestFailed()) {
            qWarning().noquote() << "Syncthing a logged:\n" << a.log() << "\nSyncthing b logged:\n" << b.log();
        }
        a.kill();
        b.kill();
    });
    QVERIFY(a.generate());
    QVERIFY(b.generate());
    const QList<quint16> ports = free_ports(4);
    QCOMPARE(ports.size(), 4);
    QVERIFY(a.configure(ports[0], ports[1], b, ports[3]));
    QVERIFY(b.configure(ports[2], ports[3], a, ports[1]));
    // One after the other, so that B's first dial finds A listening.
    QVERIFY(a.start());
    QTRY_VERIFY_WITH_TIMEOUT(a.answers(), int(std::chrono::milliseconds(STEP_TIMEOUT).count()));
    QVERIFY(b.start());
    QTRY_VERIFY_WITH_TIMEOUT(b.answers(), int(std::chrono::milliseconds(STEP_TIMEOUT).count()));
    QTRY_VERIFY_WITH_TIMEOUT(a.connected_to(b) && b.connected_to(a),
                             int(std::chrono::milliseconds(STEP_TIMEOUT).count()));

    // Device A makes the store; B finds it in its copy of the folder and opens it, as its window would.
    const JsonStore::Key key = encrypted ? new_key() : JsonStore::Key();
    QVERIFY(!encrypted || key);
    QVERIFY(
        file_test::write_file(a.store_path(), store_file_bytes(Json{{"accounts", {{"list", Json::array()}}}}, key)));
    std::optional<JsonStore> store_a = JsonStore::open(a.store_path(), nullptr, key);
    QVERIFY(store_a.has_value());
    Device device_a(u"device-a"_s, a.store_path(), std::move(*store_a));
    QVERIFY(device_a.save(
        AccountChange::append({named(u"a"_s, "JBSWY3DPEHPK3PXP"), named(u"b"_s, "GEZDGNBV"), named(u"c"_s, "MZXW6YTB"),
                               named(u"d"_s, "ONSWG4TF"), named(u"e"_s, "MFRGGZDF"), named(u"f"_s, "KRUGKIDROVUW")})));
    QTRY_VERIFY_WITH_TIMEOUT(file_test::read_file(b.store_path()) == file_test::read_file(a.store_path()) &&
                                 a.in_step_with(b) && b.in_step_with(a),
                             int(std::chrono::milliseconds(STEP_TIMEOUT).count()));
    std::optional<JsonStore> store_b = JsonStore::open(b.store_path(), nullptr, key);
    QVERIFY(store_b.has_value());
    Device device_b(u"device-b"_s, b.store_path(), std::move(*store_b));
    QCOMPARE(sorted_names(device_b.list), sorted_names(device_a.list));

    // Apart: each adds, edits and deletes an account of its own; both edit e, B later; A deletes f, which B then
    // edits.
    QVERIFY(a.set_paused(true));
    QVERIFY(b.set_paused(true));
    QVERIFY(device_a.save(AccountChange::append({named(u"g from a"_s, "GEZDGNBVGY3TQOJQ")})));
    QVERIFY(device_a.edit(u"a"_s, u"a edited on a"_s));
    QVERIFY(device_a.remove(u"c"_s));
    QVERIFY(device_a.edit(u"e"_s, u"e edited on a"_s));
    QVERIFY(device_a.remove(u"f"_s));
    const qint64 a_done = QDateTime::currentMSecsSinceEpoch();
    QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > a_done); // B's changes come after A's by either clock
    QVERIFY(device_b.save(AccountChange::append({named(u"h from b"_s, "MFRGGZDFMZTWQ2LK")})));
    QVERIFY(device_b.edit(u"b"_s, u"b edited on b"_s));
    QVERIFY(device_b.remove(u"d"_s));
    QVERIFY(device_b.edit(u"e"_s, u"e edited on b"_s));
    QVERIFY(device_b.edit(u"f"_s, u"f edited on b"_s));
    QVERIFY(file_test::read_file(a.store_path()) != file_test::read_file(b.store_path()));

    // Together again: Syncthing meets two changed copies of one file.
    QElapsedTimer converging;
    converging.start();
    QVERIFY(a.set_paused(false));
    QVERIFY(b.set_paused(false));
    // One list in both files, no conflict copy left, Syncthing done on both sides, and neither saver has a write
    // left to make once it has looked at what its file holds.
    const auto in_step = [&] {
        const QByteArray bytes = file_test::read_file(a.store_path());
        return !bytes.isEmpty() && bytes == file_test::read_file(b.store_path()) &&
               conflict_copies(a.folder()).isEmpty() && conflict_copies(b.folder()).isEmpty() && a.in_step_with(b) &&
               b.in_step_with(a);
    };
    const auto settled = [&] {
        if (!in_step()) {
            return false;
        }
        for (Device *device : {&device_a, &device_b}) {
            device->saver.check(device->path);
            device->saver.wait_until_idle();
        }
        return in_step();
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), int(std::chrono::milliseconds(CONVERGE_TIMEOUT).count()));
    qInfo("The two copies became one %lld ms after the folder was resumed", qint64(converging.elapsed()));
    // They met as two changed copies of one file: Syncthing set one aside beside the store, and it went.
    QVERIFY(a.made_conflict_copy() || b.made_conflict_copy());

    const std::optional<account_sync::SyncedList> synced = synced_list(a.store_path(), key);
    QVERIFY(synced.has_value());
    // Every add, every edit (e's later one), both deletions, and f back with B's edit.
    const QStringList expected{u"a edited on a"_s, u"b edited on b"_s, u"e edited on b"_s,
                               u"f edited on b"_s, u"g from a"_s,      u"h from b"_s};
    QCOMPARE(sorted_names(synced->records()), expected);
    QCOMPARE(synced->deletions.size(), 2);
    // A's edit of e lost to B's later one, and is kept in e's history.
    const auto e = std::find_if(synced->accounts.cbegin(), synced->accounts.cend(),
                                [](const auto &account) { return name_of(account.record) == u"e edited on b"_s; });
    QVERIFY(e != synced->accounts.cend());
    QStringList e_history;
    for (const account_sync::Version &version : e->history) {
        e_history << name_of(version.record);
    }
    QVERIFY2(e_history.contains(u"e edited on a"_s), qPrintable(e_history.join(u", "_s)));
    // Each window is told what the file now holds.
    QTRY_COMPARE(sorted_names(device_a.list), expected);
    QTRY_COMPARE(sorted_names(device_b.list), expected);

    a.stop();
    b.stop();
}

QTEST_GUILESS_MAIN(tst_SyncthingE2e)
#include "tst_syncthing_e2e.moc"
