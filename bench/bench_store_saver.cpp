// What a save costs the GUI thread: StoreSaver::save() as the main screen calls it, beside writing the same list
// on the GUI thread itself (the record built, then JsonStore::put: the whole file dumped, written through a
// temporary, fsync'ed, renamed, the folder fsync'ed), and that write without the fsync calls, so the share of
// the disk shows. The three alternate round by round on the same folder, on this machine's disk and, when a tmpfs
// can be mounted (root), in memory, where fsync costs nothing. A frame at 60 Hz lasts 16.7 ms.
//
//   bench_store_saver [ROUNDS]
//
// The disk is the system's temporary folder (TMPDIR moves it).
#include "sample_accounts.h"
#include "store/account.h"
#include "store/json_store.h"
#include "store/store_saver.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SIZES[] = {10, 1'000, 10'000};
constexpr double FRAME_MS = 1000.0 / 60;

template <typename Body>
double timed_ms(Body body)
{
    const Clock::time_point start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread
{
    double median = 0;
    double worst = 0;
};

Spread spread_of(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.back()};
}

// The record StoreSaver writes under "accounts".
nlohmann::ordered_json accounts_record(const QList<Account> &accounts)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Account &account : accounts) {
        list.push_back(account.json());
    }
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["list"] = std::move(list);
    return record;
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(message));
    std::exit(1);
}

// put's work without its fsync calls: the same text written to a temporary and renamed over the file.
void write_without_sync(const QString &path, const QList<Account> &accounts)
{
    nlohmann::ordered_json contents = nlohmann::ordered_json::object();
    contents["accounts"] = accounts_record(accounts);
    const std::string text = contents.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    const QString temporary = path + QStringLiteral(".unsynced");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        fail(QStringLiteral("cannot write %1: %2").arg(temporary, file.errorString()));
    }
    file.close();
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        fail(QStringLiteral("cannot rename %1").arg(temporary));
    }
}

// A tmpfs mounted on a temporary folder for as long as this lives; valid() is false without root.
class Tmpfs
{
public:
    Tmpfs()
    {
        if (!m_folder.isValid()) {
            m_reason = QStringLiteral("no temporary folder");
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=256m,mode=0700"), QStringLiteral("velmar-bench"), m_folder.path()});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            m_reason = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
            return;
        }
        m_mounted = true;
    }
    ~Tmpfs()
    {
        if (m_mounted) {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder.path()});
        }
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    bool valid() const { return m_mounted; }
    QString reason() const { return m_reason.isEmpty() ? QStringLiteral("mount failed") : m_reason; }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_reason;
};

struct Row
{
    int accounts = 0;
    qint64 bytes = 0;
    Spread save_us; // StoreSaver::save() on the GUI thread
    Spread put_ms;  // record built and JsonStore::put on the GUI thread, fsync'ed
    Spread unsynced_ms;
};

Row measure(const QString &folder, int count, int rounds)
{
    Row row;
    row.accounts = count;
    QList<Account> accounts;
    for (int i = 0; i < count; ++i) {
        accounts.append(bench::store_account(i));
    }
    const QString saver_path = QDir(folder).filePath(QStringLiteral("saver-%1/accounts.json").arg(count));
    const QString put_path = QDir(folder).filePath(QStringLiteral("put-%1/accounts.json").arg(count));
    const QString unsynced_path = QDir(folder).filePath(QStringLiteral("unsynced-%1/accounts.json").arg(count));
    for (const QString &path : {saver_path, put_path, unsynced_path}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
    }

    // Both stores are opened once and kept, as the app does; the saver adopts its own.
    QString error;
    std::optional<JsonStore> saver_store = JsonStore::open(saver_path, &error);
    std::optional<JsonStore> put_store = JsonStore::open(put_path, &error);
    if (!saver_store || !put_store) {
        fail(error);
    }
    StoreSaver saver;
    // The outcomes come from the writer's thread; they are taken here, on this one, as the window takes them.
    QObject inbox;
    QList<StoreSaver::Result> outcomes;
    QObject::connect(
        &saver, &StoreSaver::reported, &inbox,
        [&outcomes](const StoreSaver::Result &result) { outcomes.append(result); }, Qt::QueuedConnection);
    saver.adopt(std::move(*saver_store), accounts);

    std::vector<double> save_us;
    std::vector<double> put_ms;
    std::vector<double> unsynced_ms;
    // Round 0 warms every way up and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        // Each round changes the list as an edit would: drops the last account or appends one.
        AccountChange change;
        if (round % 2 == 0) {
            accounts.append(bench::store_account(1'000'000 + round));
            change = AccountChange::append({accounts.last()});
        } else {
            change = AccountChange::remove(int(accounts.size() - 1), accounts.last());
            accounts.removeLast();
        }

        // The writer is idle before the call and done before the next way runs, so none competes for the disk.
        saver.wait_until_idle();
        const double save = timed_ms([&] { saver.save(saver_path, change); });
        saver.wait_until_idle();
        QCoreApplication::sendPostedEvents(&inbox, QEvent::MetaCall);
        for (const StoreSaver::Result &result : std::exchange(outcomes, {})) {
            if (!result.saved) {
                fail(result.error);
            }
        }

        const double put = timed_ms([&] {
            if (!put_store->put("accounts", accounts_record(accounts), &error)) {
                fail(error);
            }
        });
        const double unsynced = timed_ms([&] { write_without_sync(unsynced_path, accounts); });

        if (round > 0) {
            save_us.push_back(save * 1000);
            put_ms.push_back(put);
            unsynced_ms.push_back(unsynced);
        }
    }
    row.bytes = QFileInfo(put_path).size();
    row.save_us = spread_of(save_us);
    row.put_ms = spread_of(put_ms);
    row.unsynced_ms = spread_of(unsynced_ms);
    return row;
}

void print_table(const char *name, const QString &folder, int rounds)
{
    std::printf("%s\n", name);
    std::printf("%9s %9s | %16s | %18s | %18s | %9s | %12s\n", "accounts", "file KB", "save() us median",
                "put ms median/max", "no fsync ms med/max", "put/save", "put frames");
    for (const int count : SIZES) {
        const Row row = measure(folder, count, count >= 10'000 ? rounds : rounds * 2);
        std::printf("%9d %9.1f | %16.1f | %8.2f /%8.2f | %8.2f /%8.2f | %8.0fx | %5.2f /%5.2f\n", row.accounts,
                    double(row.bytes) / 1e3, row.save_us.median, row.put_ms.median, row.put_ms.worst,
                    row.unsynced_ms.median, row.unsynced_ms.worst, row.put_ms.median * 1000 / row.save_us.median,
                    row.put_ms.median / FRAME_MS, row.put_ms.worst / FRAME_MS);
        std::fflush(stdout);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    velmar_log::switch_off_output();
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    std::printf("cost of one save to the GUI thread; medians and worst of %d rounds (%d below 10,000 accounts)\n"
                "save(): StoreSaver::save(), the writer idle; put: the record built and JsonStore::put on the GUI "
                "thread,\nthe file and its folder fsync'ed; no fsync: the same text written and renamed unsynced; "
                "put frames: put in 60 Hz frames (16.7 ms)\n\n",
                rounds, rounds * 2);

    QTemporaryDir disk;
    if (!disk.isValid()) {
        fail(QStringLiteral("cannot create a temporary folder"));
    }
    print_table("disk", disk.path(), rounds);

    const Tmpfs memory;
    if (memory.valid()) {
        print_table("tmpfs", memory.path(), rounds);
    } else {
        std::printf("tmpfs: skipped, %s\n", qPrintable(memory.reason()));
    }
    return 0;
}
