// Drives the real account saves so that kill_loop.sh can kill them at any instant, and checks what is left.
//
//   store_kill_driver write DIR N   opens DIR/accounts.json (creating it with N accounts when missing), then
//                                   changes the list and saves it forever, printing each generation number
//                                   before asking for its save.
//   store_kill_driver check DIR [N] opens the store as the app does (which removes the temporaries of
//                                   interrupted saves) and verifies it; with N, that the list is exactly the
//                                   list of one generation.
//
// Generation g changes the list of generation g - 1: an odd g removes the first account, an even g appends
// "gen-{g}@example.com" at the end. Generation 0 is the N seed accounts. The list of every generation is thus
// known from N and g alone, and a file is either exactly one of them or wrong.
#include "store/account.h"
#include "store/json_store.h"
#include "store/store_saver.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr char SECRET[] = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

Account make_account(const std::string &name, long long number)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["name"] = name + "@example.com";
    record["issuer"] = "Example " + std::to_string(number % 50);
    record["secret"] = SECRET;
    record["digits"] = 6;
    record["period"] = 30;
    return Account(std::move(record));
}

Account seed(long long i) { return make_account("seed-" + std::to_string(i), i); }
Account appended(long long generation) { return make_account("gen-" + std::to_string(generation), generation); }

// The list of generation g: the seeds and the appended accounts, less the first ceil(g / 2).
QList<Account> list_of_generation(long long seeds, long long generation)
{
    const long long removed = (generation + 1) / 2;
    const long long appended_count = generation / 2;
    QList<Account> list;
    list.reserve(qsizetype(seeds + appended_count - removed));
    for (long long i = removed; i < seeds; ++i) {
        list.append(seed(i));
    }
    for (long long k = std::max(1LL, removed - seeds + 1); k <= appended_count; ++k) {
        list.append(appended(2 * k));
    }
    return list;
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(message));
    std::fflush(stderr);
    std::exit(1);
}

// The number in "gen-{n}@example.com"; -1 for any other name.
long long generation_in_name(const std::string &name)
{
    static const std::string prefix = "gen-";
    static const std::string suffix = "@example.com";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return -1;
    }
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(digits);
}

// A record is whole when it holds the five fields with their types.
QString record_problem(const nlohmann::ordered_json &record)
{
    if (!record.is_object()) {
        return QStringLiteral("is no JSON object");
    }
    for (const char *key : {"name", "issuer", "secret"}) {
        const auto it = record.find(key);
        if (it == record.end() || !it->is_string()) {
            return QStringLiteral("has no text \"%1\"").arg(QLatin1String(key));
        }
    }
    for (const char *key : {"digits", "period"}) {
        const auto it = record.find(key);
        if (it == record.end() || !it->is_number_integer()) {
            return QStringLiteral("has no integer \"%1\"").arg(QLatin1String(key));
        }
    }
    return {};
}

// The list under "accounts" / "list", each record checked; fails when the store holds anything else.
const nlohmann::ordered_json &checked_list(const JsonStore &store)
{
    if (!store.file_exists()) {
        fail(QStringLiteral("%1 does not exist").arg(store.path()));
    }
    const nlohmann::ordered_json &accounts = store.get("accounts");
    if (!accounts.is_object()) {
        fail(QStringLiteral("no object under \"accounts\""));
    }
    const auto list = accounts.find("list");
    if (list == accounts.end() || !list->is_array()) {
        fail(QStringLiteral("no array under \"accounts\" / \"list\""));
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const QString problem = record_problem((*list)[i]);
        if (!problem.isEmpty()) {
            fail(QStringLiteral("record %1 of %2 %3").arg(i).arg(list->size()).arg(problem));
        }
    }
    return *list;
}

// The generation a list of the write mode belongs to: the highest appended number, plus one after a removal.
long long generation_of(const nlohmann::ordered_json &list, long long seeds)
{
    long long highest = 0;
    for (const auto &record : list) {
        highest = std::max(highest, generation_in_name(record.at("name").get<std::string>()));
    }
    return qsizetype(list.size()) == seeds - 1 ? highest + 1 : highest;
}

long long highest_generation_name(const nlohmann::ordered_json &list)
{
    long long highest = -1;
    for (const auto &record : list) {
        highest = std::max(highest, generation_in_name(record.at("name").get<std::string>()));
    }
    return highest;
}

JsonStore open_store(const QString &path)
{
    QString reason;
    std::optional<JsonStore> store = JsonStore::open(path, &reason);
    if (!store) {
        fail(QStringLiteral("the store cannot be opened: %1").arg(reason));
    }
    return std::move(*store);
}

long long count_argument(const char *text)
{
    char *end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (!end || *end != '\0' || value < 2) {
        fail(QStringLiteral("the number of accounts must be 2 or more, not %1").arg(QLatin1String(text)));
    }
    return value;
}

int write_forever(const QString &path, long long seeds)
{
    JsonStore store = open_store(path);
    long long generation = 0;
    QList<Account> list;
    if (!store.exists("accounts")) {
        list = list_of_generation(seeds, 0);
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (const Account &account : list) {
            records.push_back(account.json());
        }
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        record["list"] = std::move(records);
        QString error;
        if (!store.put("accounts", std::move(record), &error)) {
            fail(QStringLiteral("the first store cannot be written: %1").arg(error));
        }
    } else {
        const nlohmann::ordered_json &records = checked_list(store);
        generation = generation_of(records, seeds);
        for (const auto &record : records) {
            list.append(Account(record));
        }
    }

    StoreSaver saver;
    // The outcomes come from the writer's thread; they are taken here, on this one, as the window takes them.
    QObject inbox;
    QList<StoreSaver::Result> outcomes;
    QObject::connect(
        &saver, &StoreSaver::reported, &inbox,
        [&outcomes](const StoreSaver::Result &result) { outcomes.append(result); }, Qt::QueuedConnection);
    saver.adopt(std::move(store), list);
    for (;;) {
        ++generation;
        AccountChange change;
        if (generation % 2 == 1) {
            change = AccountChange::remove(0, list.first());
            list.removeFirst();
        } else {
            list.append(appended(generation));
            change = AccountChange::append({list.last()});
        }
        std::printf("%lld\n", generation);
        std::fflush(stdout);
        saver.save(path, change);
        saver.wait_until_idle();
        QCoreApplication::sendPostedEvents(&inbox, QEvent::MetaCall);
        for (const StoreSaver::Result &result : std::exchange(outcomes, {})) {
            if (!result.saved) {
                fail(QStringLiteral("generation %1 was not saved: %2").arg(generation).arg(result.error));
            }
        }
    }
}

int check(const QString &path, std::optional<long long> seeds)
{
    const JsonStore store = open_store(path);
    const nlohmann::ordered_json &list = checked_list(store);
    long long generation = highest_generation_name(list);
    if (seeds) {
        if (qsizetype(list.size()) != *seeds && qsizetype(list.size()) != *seeds - 1) {
            fail(QStringLiteral("%1 accounts, where every save holds %2 or %3")
                     .arg(list.size())
                     .arg(*seeds)
                     .arg(*seeds - 1));
        }
        generation = generation_of(list, *seeds);
        nlohmann::ordered_json expected = nlohmann::ordered_json::array();
        for (const Account &account : list_of_generation(*seeds, generation)) {
            expected.push_back(account.json());
        }
        if (expected != list) {
            fail(QStringLiteral("the list is not the list of generation %1 (nor of any other)").arg(generation));
        }
    }
    std::printf("ok size %zu generation %lld\n", list.size(), generation);
    return 0;
}

void usage()
{
    std::fputs("usage: store_kill_driver write DIR N | check DIR [N]\n", stderr);
    std::exit(2);
}

} // namespace

int main(int argc, char *argv[])
{
    velmar_log::switch_off_output();
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        usage();
    }
    const std::string mode = argv[1];
    const QString path = QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("accounts.json"));
    if (mode == "write" && argc == 4) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return write_forever(path, count_argument(argv[3]));
    }
    if (mode == "check" && (argc == 3 || argc == 4)) {
        return check(path, argc == 4 ? std::optional<long long>(count_argument(argv[3])) : std::nullopt);
    }
    usage();
}
