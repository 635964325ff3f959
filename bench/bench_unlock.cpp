// How long unlocking an encrypted store takes on two cores, at the Argon2id cost the app picks for this machine:
// the whole unlock as the window does it, beside Argon2id alone at the same cost (the floor no unlock goes
// below), the same unlock with two threads busy on the two cores, and the unlock with the recovery key (all of
// the unlock but Argon2id). The four alternate round by round; medians and extremes in seconds. The goal is an
// unlock within one second on a two-core machine. With both cores busy, three threads share two cores: the
// scheduler gives the key derivation a core of its own or half of one, so the loaded figures spread that wide.
//
//   bench_unlock [ROUNDS]
//
// The process runs on the first two CPUs it may use. The stores are made in the system's temporary folder
// (TMPDIR moves it) with the app's own code; their accounts' secrets are never printed.
#include "sample_accounts.h"
#include "screens/account_list_model.h"
#include "screens/account_operations.h"
#include "screens/lock_screen.h"
#include "screens/notices.h"
#include "store/json_store.h"
#include "store/store_encryption.h"
#include "translations/translations.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <sodium.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using store_encryption::SecureBytes;

constexpr int SIZES[] = {1, 1'000, 10'000};
constexpr double GOAL_SECONDS = 1.0;
constexpr char PASSWORD[] = "correct horse battery staple";

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(message));
    std::exit(1);
}

template <typename Body>
double timed_seconds(Body body)
{
    const Clock::time_point start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Spread
{
    double median = 0;
    double least = 0;
    double most = 0;
};

Spread spread_of(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front(), samples.back()};
}

// Restricts the process to the first two CPUs it may use, before any thread starts (threads inherit it), and
// says which.
QString keep_to_two_cpus()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        fail(QStringLiteral("cannot read the CPUs this process may use"));
    }
    const int count = CPU_COUNT(&allowed);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    QStringList names;
    for (int cpu = 0; cpu < CPU_SETSIZE && names.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            names.append(QString::number(cpu));
        }
    }
    if (names.size() < 2) {
        return QStringLiteral("only CPU %1 is allowed: measured on one core, not two").arg(names.join(u' '));
    }
    if (sched_setaffinity(0, sizeof(chosen), &chosen) != 0) {
        fail(QStringLiteral("cannot restrict the process to CPUs %1").arg(names.join(QStringLiteral(" and "))));
    }
    return QStringLiteral("restricted to CPUs %1, the first two of the %2 allowed")
        .arg(names.join(QStringLiteral(" and ")))
        .arg(count);
}

// Threads that keep both cores busy for as long as this lives, running once the constructor returns.
class BusyCores
{
public:
    explicit BusyCores(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] {
                m_running.fetch_add(1);
                unsigned value = 1;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    value = value * 1664525u + 1013904223u;
                }
                m_sink.store(value, std::memory_order_relaxed);
            });
        }
        while (m_running.load() < threads) {
            std::this_thread::yield();
        }
    }
    ~BusyCores()
    {
        m_stop.store(true);
        for (std::thread &thread : m_threads) {
            thread.join();
        }
    }
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_running{0};
    std::atomic<unsigned> m_sink{0};
    std::vector<std::thread> m_threads;
};

// The store of count accounts at path, written as the app writes it: the accounts' record put into a JsonStore
// that holds key.
void write_store(const QString &path, int count, const JsonStore::Key &key)
{
    QString error;
    std::optional<JsonStore> store = JsonStore::open(path, &error, key);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(bench::store_account(i).json());
    }
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["list"] = std::move(list);
    if (!store || !store->put("accounts", std::move(record), &error)) {
        fail(QStringLiteral("cannot write the store: %1").arg(error));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !store_encryption::looks_encrypted(file.read(64))) {
        fail(QStringLiteral("the store was not written encrypted"));
    }
}

// The window's parts an unlock goes through: the lock, and the list the accounts are loaded into on unlocked, as
// the window loads them (its main screen's load_accounts). Locking lets the list go, as the window does.
struct UnlockingWindow
{
    explicit UnlockingWindow(const QString &path)
        : m_path(path)
        , m_lock(path, m_texts, {})
        , m_operations(&m_accounts, path, &m_notices)
    {
        QObject::connect(&m_lock, &LockScreen::locking, &m_accounts, &AccountListModel::forget);
        m_lock.start_locked();
    }

    // From the file read to the accounts in the list, through try(secret) with the lock's key derivation on its
    // own thread; the lock is locked again afterwards, untimed.
    template <typename Try>
    double unlock(int expected_accounts, Try try_secret)
    {
        const double seconds = timed_seconds([&] {
            m_lock.start_locked();
            QEventLoop loop;
            QObject::connect(&m_lock, &LockScreen::unlocked, &loop, &QEventLoop::quit);
            QObject::connect(&m_lock, &LockScreen::message_changed, &loop, &QEventLoop::quit); // only on refusal
            try_secret(m_lock);
            if (!m_lock.busy()) {
                fail(QStringLiteral("the lock did not start unlocking: %1").arg(m_lock.message()));
            }
            loop.exec();
            if (m_lock.locked()) {
                fail(QStringLiteral("the store did not unlock: %1").arg(m_lock.message()));
            }
            m_operations.load([this](QString *error) { return JsonStore::open(m_path, error, m_lock.key()); });
        });
        const QList<Account> &accounts = m_accounts.accounts();
        if (accounts.size() != expected_accounts || accounts.first().name() != QStringLiteral("user0@example.com")) {
            fail(QStringLiteral("the unlocked list holds %1 accounts, not %2")
                     .arg(accounts.size())
                     .arg(expected_accounts));
        }
        m_lock.lock();
        return seconds;
    }

    QString m_path;
    translations::Table m_texts{QString()};
    Notices m_notices;
    AccountListModel m_accounts;
    LockScreen m_lock;
    AccountOperations m_operations;
};

// Argon2id alone, as the password's slot asks for it.
double argon2_alone(const store_encryption::Slot &slot, const SecureBytes &password)
{
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    const double seconds = timed_seconds([&] {
        if (crypto_pwhash(key, sizeof(key), password.chars(), password.size(),
                          reinterpret_cast<const unsigned char *>(slot.salt.constData()), slot.cost.passes,
                          std::size_t(slot.cost.memory_bytes), crypto_pwhash_ALG_ARGON2ID13) != 0) {
            fail(QStringLiteral("Argon2id ran out of memory"));
        }
    });
    sodium_memzero(key, sizeof(key));
    return seconds;
}

struct Row
{
    int accounts = 0;
    qint64 bytes = 0;
    Spread unlock;
    Spread loaded; // the unlock with both cores busy
    Spread argon2;
    Spread recovery;
};

Row measure(const QString &folder, int count, int rounds, const JsonStore::Key &key, const QString &recovery_key)
{
    const QString path = QDir(folder).filePath(QStringLiteral("%1/accounts.json").arg(count));
    QDir().mkpath(QFileInfo(path).absolutePath());
    write_store(path, count, key);
    const SecureBytes password = SecureBytes::from(QString::fromLatin1(PASSWORD));
    const store_encryption::Slot &slot = *key->slot(store_encryption::Slot::Kind::Password);

    UnlockingWindow window(path);
    const auto with_password = [](LockScreen &lock) { lock.unlock(QString::fromLatin1(PASSWORD)); };
    const auto with_recovery_key = [&recovery_key](LockScreen &lock) { lock.unlock_with_recovery_key(recovery_key); };
    std::vector<double> unlock, loaded, argon2, recovery;
    // Round 0 warms every way up and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        const double plain = window.unlock(count, with_password);
        double busy = 0;
        {
            const BusyCores cores(2);
            busy = window.unlock(count, with_password);
        }
        const double alone = argon2_alone(slot, password);
        const double recovered = window.unlock(count, with_recovery_key);
        if (round > 0) {
            unlock.push_back(plain);
            loaded.push_back(busy);
            argon2.push_back(alone);
            recovery.push_back(recovered);
        }
    }
    return {
        count, QFileInfo(path).size(), spread_of(unlock), spread_of(loaded), spread_of(argon2), spread_of(recovery)};
}

} // namespace

int main(int argc, char *argv[])
{
    const QString cpus = keep_to_two_cpus();
    velmar_log::switch_off_output();
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!store_encryption::initialize()) {
        fail(QStringLiteral("libsodium cannot start"));
    }

    const store_encryption::KdfCost cost = store_encryption::cost_for_this_machine();
    std::printf("unlocking an encrypted store; medians and min/max in seconds of %d rounds, the ways alternating\n"
                "CPUs: %s\n"
                "Argon2id cost chosen for this machine: %llu MiB, %u passes\n"
                "unlock: the file and its envelope read, the password's slot opened on the lock's thread, the "
                "store opened\nand its accounts loaded into the list; loaded: the same with 2 threads busy on the "
                "2 cores;\nargon2id: crypto_pwhash alone at the same cost; recovery: the unlock with the recovery "
                "key (all but Argon2id)\n\n",
                rounds, qPrintable(cpus), static_cast<unsigned long long>(cost.memory_bytes >> 20), cost.passes);

    QTemporaryDir folder;
    if (!folder.isValid()) {
        fail(QStringLiteral("cannot create a temporary folder"));
    }
    SecureBytes recovery_key;
    const JsonStore::Key key =
        store_encryption::StoreKey::create(SecureBytes::from(QString::fromLatin1(PASSWORD)), cost, &recovery_key);
    if (!key) {
        fail(QStringLiteral("cannot create the store's key"));
    }
    const QString recovery_text = QString::fromUtf8(recovery_key.chars(), qsizetype(recovery_key.size()));

    std::printf("%9s %8s | %19s | %19s | %19s | %9s | %13s | %13s\n", "accounts", "file KB", "unlock med min/max",
                "loaded med min/max", "argon2id med min/max", "recovery", "unlock/argon2", "loaded/argon2");
    double slowest = 0;
    int slowest_count = 0;
    double slowest_loaded = 0;
    for (const int count : SIZES) {
        const Row row = measure(folder.path(), count, rounds, key, recovery_text);
        std::printf("%9d %8.1f | %5.3f %6.3f %6.3f | %5.3f %6.3f %6.3f | %5.3f %6.3f %6.3f | %9.4f | %12.2fx | "
                    "%12.2fx\n",
                    row.accounts, double(row.bytes) / 1e3, row.unlock.median, row.unlock.least, row.unlock.most,
                    row.loaded.median, row.loaded.least, row.loaded.most, row.argon2.median, row.argon2.least,
                    row.argon2.most, row.recovery.median, row.unlock.median / row.argon2.median,
                    row.loaded.median / row.argon2.median);
        std::fflush(stdout);
        if (row.unlock.median > slowest) {
            slowest = row.unlock.median;
            slowest_count = row.accounts;
        }
        slowest_loaded = std::max(slowest_loaded, row.loaded.median);
    }
    std::printf("\nunlock within 1 s on 2 cores: %s (slowest median %.3f s, at %d account%s)\n",
                slowest <= GOAL_SECONDS ? "yes" : "no", slowest, slowest_count, slowest_count == 1 ? "" : "s");
    std::printf("with both cores busy beside it: %s (slowest median %.3f s)\n",
                slowest_loaded <= GOAL_SECONDS ? "yes" : "no", slowest_loaded);
    return 0;
}
