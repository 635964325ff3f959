// How long a change stays only in memory: from StoreSaver::save() to the new file renamed into place, beside
// the earlier way of saving, which read and parsed the whole file again before every write (JsonStore::open,
// then put). Both write the same list to a file of their own in the same folder, in alternating rounds; every
// write syncs the file and then its folder to the disk, so the figures include two fsync calls.
//
//   bench_save_latency [ROUNDS] [ACCOUNTS...]
//
// The store is written in the system's temporary folder (TMPDIR moves it to another disk).
#include "../sample_accounts.h"
#include "store/account.h"
#include "store/file_writing.h"
#include "store/json_store.h"
#include "store/store_saver.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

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

void write_first(const QString &path, const QList<Account> &accounts)
{
    QString error;
    std::optional<JsonStore> store = JsonStore::open(path, &error);
    if (!store || !store->put("accounts", accounts_record(accounts), &error)) {
        fail(QStringLiteral("cannot write %1: %2").arg(path, error));
    }
}

// Each round changes the list, as a person's edit would: alternately drops the last account and appends one.
// Changes the list as an edit would; returns the change, for the saver.
AccountChange change(QList<Account> &accounts, long long &counter)
{
    AccountChange made;
    if (counter % 2 == 0) {
        made = AccountChange::remove(int(accounts.size() - 1), accounts.last());
        accounts.removeLast();
    } else {
        accounts.append(bench::store_account(1000000000LL + counter));
        made = AccountChange::append({accounts.last()});
    }
    ++counter;
    return made;
}

struct Row
{
    long long accounts = 0;
    qint64 bytes = 0;
    double renamed_ms = 0; // save() until the file's stamp changed
    double idle_ms = 0;    // save() until wait_until_idle() returned
    double old_ms = 0;     // open (read and parse) and put, as the saver did before
};

Row measure(const QString &folder, long long count, int rounds)
{
    Row row;
    row.accounts = count;
    QList<Account> accounts;
    accounts.reserve(qsizetype(count) + 1);
    for (long long i = 0; i < count; ++i) {
        accounts.append(bench::store_account(i));
    }
    const QString new_path = QDir(folder).filePath(QStringLiteral("new-%1/accounts.json").arg(count));
    const QString old_path = QDir(folder).filePath(QStringLiteral("old-%1/accounts.json").arg(count));
    QDir().mkpath(QFileInfo(new_path).absolutePath());
    QDir().mkpath(QFileInfo(old_path).absolutePath());
    write_first(new_path, accounts);
    write_first(old_path, accounts);
    row.bytes = QFileInfo(new_path).size();

    StoreSaver saver;
    // The outcomes come from the writer's thread; they are taken here, on this one, as the window takes them.
    QObject inbox;
    QList<StoreSaver::Result> outcomes;
    QObject::connect(
        &saver, &StoreSaver::reported, &inbox,
        [&outcomes](const StoreSaver::Result &result) { outcomes.append(result); }, Qt::QueuedConnection);
    {
        QString error;
        std::optional<JsonStore> store = JsonStore::open(new_path, &error);
        if (!store) {
            fail(error);
        }
        saver.adopt(std::move(*store), accounts);
    }

    std::vector<double> renamed;
    std::vector<double> idle;
    std::vector<double> old_way;
    long long counter = 0;
    // Round 0 warms up both ways and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        const AccountChange made = change(accounts, counter);

        const file_writing::FileStamp before = file_writing::stamp_of(new_path);
        const Clock::time_point start = Clock::now();
        saver.save(new_path, made);
        while (file_writing::stamp_of(new_path) == before) {
            QThread::usleep(50);
        }
        const double renamed_ms = ms_since(start);
        saver.wait_until_idle();
        const double idle_ms = ms_since(start);
        QCoreApplication::sendPostedEvents(&inbox, QEvent::MetaCall);
        for (const StoreSaver::Result &result : std::exchange(outcomes, {})) {
            if (!result.saved) {
                fail(result.error);
            }
        }

        const Clock::time_point old_start = Clock::now();
        {
            QString error;
            std::optional<JsonStore> store = JsonStore::open(old_path, &error);
            if (!store || !store->put("accounts", accounts_record(accounts), &error)) {
                fail(error);
            }
        }
        const double old_ms = ms_since(old_start);

        if (round > 0) {
            renamed.push_back(renamed_ms);
            idle.push_back(idle_ms);
            old_way.push_back(old_ms);
        }
    }
    row.renamed_ms = median(renamed);
    row.idle_ms = median(idle);
    row.old_ms = median(old_way);
    return row;
}

} // namespace

int main(int argc, char *argv[])
{
    velmar_log::switch_off_output();
    QCoreApplication application(argc, argv);

    int rounds = 20;
    // About 1 KB, 1 MB, 10,000 accounts and 10 MB: a record takes about 185 bytes in the file.
    std::vector<long long> counts = {5, 5400, 10000, 54000};
    if (argc > 1) {
        rounds = std::max(1, std::atoi(argv[1]));
    }
    if (argc > 2) {
        counts.clear();
        for (int i = 2; i < argc; ++i) {
            counts.push_back(std::max(2LL, std::atoll(argv[i])));
        }
    }

    QTemporaryDir folder;
    if (!folder.isValid()) {
        fail(QStringLiteral("cannot create a temporary folder"));
    }
    std::printf("save latency, median of %d saves each; every write is fsync'ed (the file, then its folder)\n"
                "new: StoreSaver::save() until the file is renamed into place (its stamp changed) / until "
                "wait_until_idle() returns (the folder synced too)\n"
                "old: JsonStore::open() (read and parse the whole file) then put(), as before\n\n",
                rounds);
    std::printf("%10s %9s %12s %12s %12s %10s %10s\n", "file", "accounts", "new ms", "new idle ms", "old ms", "new/old",
                "idle/old");
    for (const long long count : counts) {
        const Row row = measure(folder.path(), count, rounds);
        const QString size = row.bytes >= 1000000 ? QStringLiteral("%1 MB").arg(double(row.bytes) / 1e6, 0, 'f', 1)
                             : row.bytes >= 1000  ? QStringLiteral("%1 KB").arg(double(row.bytes) / 1e3, 0, 'f', 1)
                                                  : QStringLiteral("%1 B").arg(row.bytes);
        std::printf("%10s %9lld %12.2f %12.2f %12.2f %10.2f %10.2f\n", qPrintable(size), row.accounts, row.renamed_ms,
                    row.idle_ms, row.old_ms, row.renamed_ms / row.old_ms, row.idle_ms / row.old_ms);
        std::fflush(stdout);
    }
    return 0;
}
