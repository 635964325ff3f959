// velmar encrypt, decrypt and change-password, run as the real binary with --password-stdin: what they write,
// what they refuse with which status, that no secret is left in the clear anywhere, and kill -9 at any moment.
#include "shell/single_instance.h"
#include "store/json_store.h"
#include "store/store_encryption.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using store_encryption::SecureBytes;

namespace {

struct Run
{
    int exit_code = -1;
    QByteArray out;
    QString err;
};

const QStringList SECRETS = {QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"),
                             QStringLiteral("MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U")};
const QRegularExpression RECOVERY_KEY(QStringLiteral("^([A-Z2-7]{4}-){7}[A-Z2-7]{4}\n$"));

// The store's bytes as the window writes them: accounts (extra ones given a copy of the first secret), each
// secret once.
QByteArray write_plain_store(const QString &path, int accounts = int(SECRETS.size()))
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < accounts; ++i) {
        list.push_back({{"name", "user" + std::to_string(i) + "@example.com"},
                        {"issuer", "Example"},
                        {"secret", SECRETS.value(i, SECRETS.first()).toStdString()}});
    }
    std::optional<JsonStore> store = JsonStore::open(path);
    if (!store || !store->put("accounts", {{"list", list}})) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The plaintext of an encrypted store file, opened with its password or its recovery key; empty when it does not.
QByteArray open_with(const QByteArray &file, const QByteArray &secret, bool recovery_key = false)
{
    const std::optional<store_encryption::Envelope> envelope = store_encryption::read_envelope(file);
    if (!envelope) {
        return {};
    }
    const SecureBytes bytes(secret.constData(), std::size_t(secret.size()));
    const JsonStore::Key key = recovery_key ? store_encryption::StoreKey::unlock_with_recovery_key(*envelope, bytes)
                                            : store_encryption::StoreKey::unlock_with_password(*envelope, bytes);
    const std::optional<SecureBytes> plain = key ? key->open(*envelope) : std::nullopt;
    return plain ? QByteArray(plain->chars(), qsizetype(plain->size())) : QByteArray();
}

// A real pseudo-terminal that a command takes as its controlling terminal: what it shows there is read here, and
// what is written here is typed there.
class PseudoTerminal
{
public:
    PseudoTerminal()
        : m_master(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            m_slave_name = ::ptsname(m_master);
        }
    }
    ~PseudoTerminal()
    {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    bool is_open() const { return !m_slave_name.isEmpty(); }
    // For the child, after the fork: a session of its own whose controlling terminal is this one.
    std::function<void()> make_controlling() const
    {
        const QByteArray name = m_slave_name;
        return [name] {
            ::setsid();
            ::open(name.constData(), O_RDWR);
        };
    }
    // Everything shown until text shows (true), or until the time runs out.
    bool read_until(const QByteArray &text, int timeout_ms = 30000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!m_shown.mid(m_taken).contains(text)) {
            pollfd ready{m_master, POLLIN, 0};
            if (elapsed.elapsed() > timeout_ms || ::poll(&ready, 1, 100) < 0) {
                return false;
            }
            char buffer[512];
            const ssize_t got = (ready.revents & POLLIN) ? ::read(m_master, buffer, sizeof buffer) : 0;
            if (got > 0) {
                m_shown.append(buffer, got);
            } else if (ready.revents & (POLLHUP | POLLERR)) {
                return false;
            }
        }
        m_taken = m_shown.indexOf(text, m_taken) + text.size();
        return true;
    }
    void type(const QByteArray &line) { QVERIFY(::write(m_master, line.constData(), size_t(line.size())) > 0); }
    const QByteArray &shown() const { return m_shown; }

private:
    int m_master = -1;
    QByteArray m_slave_name;
    QByteArray m_shown;
    qsizetype m_taken = 0;
};

} // namespace

class tst_StoreCommands : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_data_dir;
    QString m_store;

    // A home, runtime folder and temporary folder of the test's own; the same runtime folder in this process, so
    // a SingleInstance here is the window the commands look for.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE"}) {
            env.remove(QString::fromLatin1(name));
        }
        return env;
    }

    // Starts velmar with arguments, in a session of its own (so without a terminal), stdin written and closed.
    void start(QProcess &velmar, const QStringList &arguments, const QByteArray &input) const
    {
        velmar.setProcessEnvironment(environment());
        velmar.setChildProcessModifier([] { ::setsid(); });
        velmar.setWorkingDirectory(m_home.path());
        velmar.start(QStringLiteral(VELMAR_BINARY), arguments);
        velmar.write(input);
        velmar.closeWriteChannel();
    }

    Run run(const QStringList &arguments, const QByteArray &input) const
    {
        QProcess velmar;
        start(velmar, arguments, input);
        if (!velmar.waitForFinished(60000) || velmar.exitStatus() != QProcess::NormalExit) {
            velmar.kill();
            velmar.waitForFinished();
            return {};
        }
        return {velmar.exitCode(), velmar.readAllStandardOutput(),
                QString::fromLocal8Bit(velmar.readAllStandardError())};
    }

    // The files left beside the store, the store excepted.
    QStringList beside_the_store() const
    {
        QStringList names = QDir(m_data_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("accounts.json"));
        return names;
    }

    // A store encrypted here (at the least cost: quicker), as encrypt would leave it; its recovery key in *recovery.
    QByteArray write_encrypted_store(const QByteArray &password, QByteArray *recovery = nullptr)
    {
        write_plain_store(m_store);
        SecureBytes recovery_key;
        const JsonStore::Key key =
            store_encryption::StoreKey::create(SecureBytes(password.constData(), std::size_t(password.size())),
                                               store_encryption::LEAST_COST, &recovery_key);
        std::optional<JsonStore> store = JsonStore::open(m_store);
        if (!store) {
            return {};
        }
        nlohmann::ordered_json accounts = store->take("accounts");
        store->set_key(key);
        if (!store->put("accounts", accounts)) {
            return {};
        }
        if (recovery) {
            *recovery = QByteArray(recovery_key.chars(), qsizetype(recovery_key.size()));
        }
        return read_file(m_store);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        for (const char *folder : {"run", "tmp", "data/velmar"}) {
            QVERIFY(QDir(m_home.path()).mkpath(QString::fromLatin1(folder)));
        }
        QVERIFY(QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", m_home.filePath(QStringLiteral("run")).toLocal8Bit());
        m_data_dir = m_home.filePath(QStringLiteral("data/velmar"));
        m_store = QDir(m_data_dir).filePath(QStringLiteral("accounts.json"));
    }

    void init()
    {
        QDir(m_data_dir).removeRecursively();
        QVERIFY(QDir().mkpath(m_data_dir));
    }

    void encrypt_then_decrypt_gives_back_the_file()
    {
        const QByteArray plain = write_plain_store(m_store);
        QVERIFY(!plain.isEmpty());

        const Run encrypted = run({"encrypt", "--password-stdin"}, "correct horse\n");
        QCOMPARE(encrypted.exit_code, 0);
        QVERIFY2(RECOVERY_KEY.match(QString::fromLatin1(encrypted.out)).hasMatch(), encrypted.out.constData());
        QVERIFY2(encrypted.err.contains(QLatin1String("The store is encrypted")), qPrintable(encrypted.err));
        const QByteArray sealed = read_file(m_store);
        QVERIFY(store_encryption::looks_encrypted(sealed));
        QCOMPARE(open_with(sealed, "correct horse"), plain);
        QCOMPARE(open_with(sealed, encrypted.out.trimmed(), true), plain);
        QCOMPARE(QFile::permissions(m_store) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        // The key a slot holds is Argon2id at this machine's cost, never below the least.
        const std::optional<store_encryption::Envelope> envelope = store_encryption::read_envelope(sealed);
        QVERIFY(envelope && envelope->slot(store_encryption::Slot::Kind::Password));
        QVERIFY(envelope->slot(store_encryption::Slot::Kind::Password)->cost.memory_bytes >=
                store_encryption::LEAST_COST.memory_bytes);

        const Run decrypted = run({"decrypt", "--password-stdin"}, "correct horse\n");
        QCOMPARE(decrypted.exit_code, 0);
        QCOMPARE(decrypted.out, QByteArray());
        QCOMPARE(read_file(m_store), plain);
        QCOMPARE(beside_the_store(), QStringList());
        for (const Run &each : {encrypted, decrypted}) {
            QVERIFY2(!each.err.contains(QLatin1String("horse")), qPrintable(each.err));
        }
    }

    void change_password_keeps_the_recovery_key()
    {
        const QByteArray plain = write_plain_store(m_store);
        const Run encrypted = run({"encrypt", "--password-stdin"}, "old password\n");
        QCOMPARE(encrypted.exit_code, 0);
        const QByteArray recovery_key = encrypted.out.trimmed();
        const QByteArray before = read_file(m_store);

        const Run changed = run({"change-password", "--password-stdin"}, "old password\nnew password\n");
        QCOMPARE(changed.exit_code, 0);
        QCOMPARE(changed.out, QByteArray());
        QVERIFY2(changed.err.contains(QLatin1String("The password is changed")), qPrintable(changed.err));
        const QByteArray after = read_file(m_store);
        QVERIFY(after != before);
        QCOMPARE(open_with(after, "old password"), QByteArray());
        QCOMPARE(open_with(after, "new password"), plain);
        QCOMPARE(open_with(after, recovery_key, true), plain);

        const Run old_refused = run({"decrypt", "--password-stdin"}, "old password\n");
        QCOMPARE(old_refused.exit_code, 8);
        QCOMPARE(read_file(m_store), after);
        const Run decrypted = run({"decrypt", "--password-stdin"}, "new password\n");
        QCOMPARE(decrypted.exit_code, 0);
        QCOMPARE(read_file(m_store), plain);
    }

    // Every file under the data folder, the runtime folder and the temporary folder, read as bytes.
    void no_secret_is_left_in_the_clear()
    {
        write_plain_store(m_store);
        const Run encrypted = run({"encrypt", "--password-stdin"}, "the password\n");
        QCOMPARE(encrypted.exit_code, 0);
        int files = 0;
        for (const char *folder : {"data", "run", "tmp"}) {
            QDirIterator it(m_home.filePath(QString::fromLatin1(folder)), QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QByteArray bytes = read_file(path);
                ++files;
                for (const QString &secret : SECRETS) {
                    QVERIFY2(!bytes.contains(secret.toLatin1()), qPrintable(path));
                }
                QVERIFY2(!bytes.contains("the password"), qPrintable(path));
                QVERIFY2(!bytes.contains(encrypted.out.trimmed()), qPrintable(path));
            }
        }
        QVERIFY(files >= 1); // the store at least
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("store"); // plain, encrypted (password "right"), missing, folder, not json, damaged
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("encrypt, encrypted already")
            << "encrypt"
            << "encrypted" << QByteArray("new\n") << 6 << "The store is encrypted already";
        QTest::newRow("decrypt, plain") << "decrypt"
                                        << "plain" << QByteArray("right\n") << 7 << "The store is not encrypted";
        QTest::newRow("change-password, plain")
            << "change-password"
            << "plain" << QByteArray("right\nnew\n") << 7 << "The store is not encrypted";
        QTest::newRow("encrypt, missing") << "encrypt"
                                          << "missing" << QByteArray("new\n") << 4 << "There is no store: ";
        QTest::newRow("decrypt, missing") << "decrypt"
                                          << "missing" << QByteArray("right\n") << 4 << "There is no store: ";
        QTest::newRow("encrypt, a folder in its place")
            << "encrypt"
            << "folder" << QByteArray("new\n") << 5
            << "accounts.json could not be read and is kept untouched:\nvelmar: it is a folder, not a file";
        QTest::newRow("encrypt, no JSON") << "encrypt"
                                          << "not json" << QByteArray("new\n") << 5 << "it is not valid JSON";
        QTest::newRow("decrypt, damaged")
            << "decrypt"
            << "damaged" << QByteArray("right\n") << 5 << "the encrypted store is damaged";
        QTest::newRow("decrypt, wrong password")
            << "decrypt"
            << "encrypted" << QByteArray("wrong\n") << 8 << "Wrong password; nothing was changed.";
        QTest::newRow("change-password, wrong current password")
            << "change-password"
            << "encrypted" << QByteArray("wrong\nnew\n") << 8 << "Wrong password";
        QTest::newRow("encrypt, empty password") << "encrypt"
                                                 << "plain" << QByteArray("\n") << 9 << "The password is empty";
        QTest::newRow("encrypt, no input") << "encrypt"
                                           << "plain" << QByteArray() << 9 << "The input ended before the password";
        QTest::newRow("change-password, no new password")
            << "change-password"
            << "encrypted" << QByteArray("right\n") << 9 << "The input ended before the password";
        QTest::newRow("change-password, empty new password")
            << "change-password"
            << "encrypted" << QByteArray("right\n\n") << 9 << "The password is empty";
        QTest::newRow("encrypt, a password too long") << "encrypt"
                                                      << "plain" << QByteArray(2000, 'x') + '\n'
                                                      << 9 << "longer than 1024 bytes";
    }
    void refusals()
    {
        QFETCH(QString, command);
        QFETCH(QString, store);
        QFETCH(QByteArray, input);
        if (store == QLatin1String("plain")) {
            QVERIFY(!write_plain_store(m_store).isEmpty());
        } else if (store == QLatin1String("encrypted")) {
            QVERIFY(!write_encrypted_store("right").isEmpty());
        } else if (store == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(m_store));
        } else if (store == QLatin1String("not json")) {
            QFile file(m_store);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("{\"accounts\": ") > 0);
        } else if (store == QLatin1String("damaged")) {
            QByteArray bytes = write_encrypted_store("right");
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
            QFile file(m_store);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        const QByteArray before = read_file(m_store);
        const bool was_folder = QFileInfo(m_store).isDir();

        const Run refused = run({command, "--password-stdin"}, input);
        QTEST(refused.exit_code, "status");
        QCOMPARE(refused.out, QByteArray());
        QFETCH(QString, message);
        QVERIFY2(refused.err.startsWith(QLatin1String("velmar: ")) && refused.err.contains(message),
                 qPrintable(refused.err));
        for (const QByteArray &line : input.split('\n')) {
            QVERIFY2(line.isEmpty() || !refused.err.toUtf8().contains(line), qPrintable(refused.err));
        }
        QCOMPARE(read_file(m_store), before);
        QCOMPARE(QFileInfo(m_store).isDir(), was_folder);
        QCOMPARE(beside_the_store(), QStringList());
    }

    // Without --password-stdin the password is asked on the terminal, and there is none here.
    void no_terminal_no_password()
    {
        const QByteArray plain = write_plain_store(m_store);
        const Run refused = run({"encrypt"}, "a password\n");
        QCOMPARE(refused.exit_code, 9);
        QVERIFY2(refused.err.contains(QLatin1String("There is no terminal to type the password on")),
                 qPrintable(refused.err));
        QCOMPARE(read_file(m_store), plain);
    }

    // On a real terminal: the prompts, nothing typed echoed, the recovery key shown and asked back.
    void encrypt_on_a_terminal_data()
    {
        QTest::addColumn<QByteArray>("repeated");
        QTest::addColumn<QString>("typed_back"); // "right", "wrong", "lower case, blanks", or none: not asked
        QTest::addColumn<int>("status");
        QTest::newRow("the key typed back") << QByteArray("secret one") << "right" << 0;
        QTest::newRow("the key typed back in lower case, blanks for dashes")
            << QByteArray("secret one") << "lower case, blanks" << 0;
        QTest::newRow("the key typed back wrong") << QByteArray("secret one") << "wrong" << 9;
        QTest::newRow("the password repeated differently") << QByteArray("secret two") << QString() << 9;
    }
    void encrypt_on_a_terminal()
    {
        QFETCH(QByteArray, repeated);
        QFETCH(QString, typed_back);
        const QByteArray plain = write_plain_store(m_store);
        PseudoTerminal terminal;
        QVERIFY(terminal.is_open());
        QProcess velmar;
        velmar.setProcessEnvironment(environment());
        velmar.setChildProcessModifier(terminal.make_controlling());
        velmar.start(QStringLiteral(VELMAR_BINARY), {"encrypt"});
        velmar.closeWriteChannel();

        QVERIFY2(terminal.read_until("New password: "), terminal.shown().constData());
        terminal.type("secret one\n");
        QVERIFY2(terminal.read_until("Repeat the new password: "), terminal.shown().constData());
        terminal.type(repeated + '\n');
        QByteArray recovery_key;
        if (!typed_back.isEmpty()) {
            QVERIFY2(terminal.read_until("Type the recovery key again: "), terminal.shown().constData());
            const QRegularExpression shown_key(QStringLiteral("\\b([A-Z2-7]{4}-){7}[A-Z2-7]{4}\\b"));
            recovery_key = shown_key.match(QString::fromLatin1(terminal.shown())).captured().toLatin1();
            QVERIFY2(!recovery_key.isEmpty(), terminal.shown().constData());
            QByteArray typed = recovery_key;
            if (typed_back == QLatin1String("wrong")) {
                typed[0] = typed[0] == 'A' ? 'B' : 'A';
            } else if (typed_back == QLatin1String("lower case, blanks")) {
                typed = typed.toLower().replace('-', ' ');
            }
            terminal.type(typed + '\n');
        }
        QVERIFY(velmar.waitForFinished(30000));
        QTEST(velmar.exitCode(), "status");
        QVERIFY2(!terminal.shown().contains("secret"), terminal.shown().constData());
        QCOMPARE(velmar.readAllStandardOutput(), QByteArray());
        // Once shown on the terminal, the key is never printed where output may be kept.
        QVERIFY(recovery_key.isEmpty() || !velmar.readAllStandardError().contains(recovery_key));
        if (velmar.exitCode() == 0) {
            QCOMPARE(open_with(read_file(m_store), "secret one"), plain);
            QCOMPARE(open_with(read_file(m_store), recovery_key, true), plain);
        } else {
            QCOMPARE(read_file(m_store), plain);
        }
    }

    void mistakes_on_the_command_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a password as argument") << QStringList{"encrypt", "hunter2"};
        QTest::newRow("an unknown option") << QStringList{"decrypt", "--password-stdin", "--force"};
        QTest::newRow("the option twice") << QStringList{"change-password", "--password-stdin", "--password-stdin"};
        QTest::newRow("a store without its folder") << QStringList{"encrypt", "--password-stdin", "--store"};
        QTest::newRow("two stores") << QStringList{"decrypt", "--store=a", "--store", "b"};
    }

    void mistakes_on_the_command_line()
    {
        QFETCH(QStringList, arguments);
        const QByteArray plain = write_plain_store(m_store);
        const Run refused = run(arguments, "a password\n");
        QCOMPARE(refused.exit_code, 1);
        QCOMPARE(refused.err,
                 QStringLiteral("velmar: %1 takes no argument but --password-stdin and --store FOLDER (see velmar "
                                "--help)\n")
                     .arg(arguments.first()));
        QCOMPARE(read_file(m_store), plain);
    }

    // --store FOLDER, relative to where the command starts: that folder's store, and no other.
    void a_store_in_another_folder()
    {
        const QString synced = m_home.filePath(QStringLiteral("synced"));
        QVERIFY(QDir().mkpath(synced));
        const QString store = QDir(synced).filePath(QStringLiteral("accounts.json"));
        const QByteArray plain = write_plain_store(store);
        const Run encrypted = run({"encrypt", "--password-stdin", "--store", "synced"}, "correct horse\n");
        QCOMPARE(encrypted.exit_code, 0);
        QCOMPARE(open_with(read_file(store), "correct horse"), plain);
        QVERIFY(!QFile::exists(m_store));
        const Run decrypted = run({"decrypt", "--store=" + synced, "--password-stdin"}, "correct horse\n");
        QCOMPARE(decrypted.exit_code, 0);
        QCOMPARE(read_file(store), plain);
        QVERIFY(QDir(synced).removeRecursively());
    }
    void refused_while_a_window_is_open_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("encrypt") << "encrypt" << QByteArray("new\n");
        QTest::newRow("decrypt") << "decrypt" << QByteArray("right\n");
        QTest::newRow("change-password") << "change-password" << QByteArray("right\nnew\n");
    }
    void refused_while_a_window_is_open()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, input);
        const QByteArray before =
            command == QLatin1String("encrypt") ? write_plain_store(m_store) : write_encrypted_store("right");
        QVERIFY(!before.isEmpty());
        {
            // The window's own claim, on the same data folder and runtime folder as the command's.
            SingleInstance window(SingleInstance::place_for_current_user(m_data_dir));
            QCOMPARE(window.claim(QString()), SingleInstance::Role::Primary);
            QSignalSpy handed(&window, &SingleInstance::message_received);
            const Run refused = run({command, "--password-stdin"}, input);
            QCOMPARE(refused.exit_code, 3);
            QCOMPARE(refused.err, QStringLiteral("velmar: A Velmar window is open on this store: close the Velmar "
                                                 "window first.\n"));
            QCoreApplication::processEvents();
            QCOMPARE(handed.count(), 0);
            QCOMPARE(read_file(m_store), before);
        }
        // The window closed: the same command goes through.
        QCOMPARE(run({command, "--password-stdin"}, input).exit_code, 0);
        QVERIFY(read_file(m_store) != before);
    }

    // kill -9 at random moments during the real commands: half the rounds at a random instant of the run, half
    // as soon as a temporary file shows in the folder. The file is always the old store or the new one, opens with
    // its password, and the next open leaves nothing beside it.
    void a_kill_at_any_moment_leaves_the_old_or_the_new_store()
    {
        constexpr int ROUNDS = 30;
        const QByteArray plain = write_plain_store(m_store, 20000); // 2 MB: its write takes long enough to be caught
        QVERIFY(!plain.isEmpty());
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("seed %u", seed);

        QByteArray password;          // empty: the store is plain
        QHash<QString, int> run_time; // of the last whole run of each command, in milliseconds
        int killed = 0, killed_at_a_temporary = 0, finished = 0, with_temporaries = 0, new_kept = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            const QByteArray old_file = read_file(m_store);
            QByteArray new_password = password;
            QStringList arguments;
            QByteArray input;
            if (password.isEmpty()) {
                new_password = "password " + QByteArray::number(round);
                arguments = {"encrypt", "--password-stdin"};
                input = new_password + '\n';
            } else if (random.bounded(2) == 0) {
                new_password.clear();
                arguments = {"decrypt", "--password-stdin"};
                input = password + '\n';
            } else {
                new_password = "password " + QByteArray::number(round);
                arguments = {"change-password", "--password-stdin"};
                input = password + '\n' + new_password + '\n';
            }

            QProcess velmar;
            QFileSystemWatcher watcher({m_data_dir});
            const bool at_a_temporary = round % 2 == 1;
            bool killed_at_temporary = false;
            connect(&watcher, &QFileSystemWatcher::directoryChanged, &velmar, [&] {
                if (at_a_temporary && !killed_at_temporary && !beside_the_store().isEmpty()) {
                    killed_at_temporary = true;
                    velmar.kill();
                }
            });
            start(velmar, arguments, input);
            QVERIFY(velmar.waitForStarted());
            QElapsedTimer running;
            running.start();
            if (!at_a_temporary) {
                // Anywhere in the run, or past its end (a third of these rounds), so the store moves on too:
                // measured on the last whole run of the same command.
                const int last = run_time.value(arguments.first(), 1500);
                QTimer::singleShot(int(random.bounded(last + last / 2)), &velmar, [&velmar] { velmar.kill(); });
            }
            QTRY_VERIFY_WITH_TIMEOUT(velmar.state() == QProcess::NotRunning, 60000);
            const QString context = QStringLiteral("round %1, %2, seed %3").arg(round).arg(arguments.first()).arg(seed);
            if (velmar.exitStatus() == QProcess::CrashExit) {
                ++killed;
                killed_at_a_temporary += killed_at_temporary ? 1 : 0;
            } else {
                ++finished;
                run_time[arguments.first()] = int(running.elapsed());
                QVERIFY2(velmar.exitCode() == 0, qPrintable(context + velmar.readAllStandardError()));
            }
            with_temporaries += !beside_the_store().isEmpty() ? 1 : 0;

            const QByteArray now = read_file(m_store);
            if (now == old_file) {
                QVERIFY2(velmar.exitStatus() == QProcess::CrashExit, qPrintable(context));
            } else if (new_password.isEmpty()) {
                QCOMPARE(now, plain);
                password = new_password;
                ++new_kept;
            } else {
                QVERIFY2(open_with(now, new_password) == plain, qPrintable(context));
                password = new_password;
                ++new_kept;
            }
            // The next open: the store as it is, and nothing of the interrupted write beside it.
            JsonStore::Key key;
            if (!password.isEmpty()) {
                const std::optional<store_encryption::Envelope> envelope = store_encryption::read_envelope(now);
                QVERIFY2(envelope, qPrintable(context));
                key = store_encryption::StoreKey::unlock_with_password(
                    *envelope, SecureBytes(password.constData(), std::size_t(password.size())));
                QVERIFY2(key, qPrintable(context));
            }
            QString error;
            QVERIFY2(JsonStore::open(m_store, &error, key), qPrintable(context + error));
            QVERIFY2(beside_the_store().isEmpty(), qPrintable(context + beside_the_store().join(u' ')));
        }
        qInfo("%d rounds: %d killed (%d as a temporary showed), %d finished, %d left a temporary, %d left the new "
              "store",
              ROUNDS, killed, killed_at_a_temporary, finished, with_temporaries, new_kept);
        QVERIFY(killed > 0);
    }
};

QTEST_GUILESS_MAIN(tst_StoreCommands)
#include "tst_store_commands.moc"
