// Opening the account store on a file of any content, and reading the accounts from it as the main screen
// does: every field reader and the record equality on every list element.
//
// Input: the bytes of accounts.json.
#include "fuzz_support.h"

#include "store/account.h"
#include "store/json_document.h"
#include "store/json_store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace {

// One folder for the whole run, in memory when the system has /dev/shm; removed at exit.
const QString &store_path()
{
    static const QString path = [] {
        const QByteArray base =
            QDir(QStringLiteral("/dev/shm")).exists() ? QByteArray("/dev/shm") : QDir::tempPath().toLocal8Bit();
        QByteArray folder = base + "/velmar-fuzz-store-XXXXXX";
        if (!::mkdtemp(folder.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        static const QString created = QString::fromLocal8Bit(folder);
        std::atexit([] { QDir(created).removeRecursively(); });
        return created + QStringLiteral("/accounts.json");
    }();
    return path;
}

void write_file(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
}

// The longest run of ASCII letters and digits in the bytes: a secret would be one.
QByteArray longest_word(const QByteArray &bytes)
{
    qsizetype best_start = 0, best_length = 0, start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const char c = i < bytes.size() ? bytes[i] : ' ';
        const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!word) {
            if (i - start > best_length) {
                best_start = start;
                best_length = i - start;
            }
            start = i + 1;
        }
    }
    return bytes.mid(best_start, best_length);
}

std::optional<QString> expected_text(const Json &record, const char *key)
{
    if (!record.is_object()) {
        return std::nullopt;
    }
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<int> expected_integer(const Json &record, const char *key, int fallback)
{
    if (!record.is_object() || !record.contains(key)) {
        return fallback;
    }
    const Json &value = record.at(key);
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n <= std::uint64_t(std::numeric_limits<int>::max()) ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? std::optional<int>(int(n))
                                                                                            : std::nullopt;
    }
    return std::nullopt;
}

// The same value with the keys of every object in reverse order.
Json reversed_keys(const Json &value)
{
    if (value.is_object()) {
        Json reversed = Json::object();
        std::vector<std::pair<std::string, const Json *>> items;
        for (auto it = value.begin(); it != value.end(); ++it) {
            items.emplace_back(it.key(), &it.value());
        }
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            reversed[it->first] = reversed_keys(*it->second);
        }
        return reversed;
    }
    if (value.is_array()) {
        Json array = Json::array();
        for (const Json &element : value) {
            array.push_back(reversed_keys(element));
        }
        return array;
    }
    return value;
}

// Order-insensitive equality as the unordered JSON type sees it: objects as sorted maps.
bool unordered_equal(const Json &a, const Json &b)
{
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

void check_account(const Json &record)
{
    const Account account{Json(record)};
    FUZZ_CHECK(account.json() == record);
    FUZZ_CHECK(account.name() == expected_text(record, "name"));
    FUZZ_CHECK(account.issuer() == expected_text(record, "issuer"));
    FUZZ_CHECK(account.secret() == expected_text(record, "secret"));
    FUZZ_CHECK(account.digits() == expected_integer(record, "digits", Account::DEFAULT_DIGITS));
    FUZZ_CHECK(account.period() == expected_integer(record, "period", Account::DEFAULT_PERIOD));

    const Account copy = account;
    FUZZ_CHECK(account == account);
    FUZZ_CHECK(copy == account);
    FUZZ_CHECK(Account(Json(record)) == account);
    FUZZ_CHECK(Account(reversed_keys(record)) == account);
    FUZZ_CHECK(json_values_equal(record, record));
    // One key more is another record.
    if (record.is_object() && !record.contains("\x01velmar-fuzz")) {
        Json extended = record;
        extended["\x01velmar-fuzz"] = true;
        FUZZ_CHECK(!(Account(extended) == account));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString &path = store_path();
    write_file(path, data, size);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    QString error;
    const std::optional<JsonStore> store = JsonStore::open(path, &error);

    // What the file holds, as the JSON library reads it without limits. That library takes a NUL byte for the end
    // of the input; the store refuses any, as no JSON text holds one.
    const Json reference = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    const bool readable = !reference.is_discarded() && reference.is_object() &&
                          fuzz::json_depth(reference) <= json_document::MAX_DEPTH && !bytes.contains('\0');
    if (!store) {
        FUZZ_CHECK(!error.isEmpty());
        // The reason never quotes the file, which may hold secrets.
        const QByteArray word = longest_word(bytes);
        if (word.size() >= 16) {
            FUZZ_CHECK(!QString(error).remove(path).contains(QString::fromLatin1(word)));
        }
        FUZZ_CHECK(!readable);
        return 0;
    }
    FUZZ_CHECK(readable);
    FUZZ_CHECK(store->file_exists());
    FUZZ_CHECK(store->path() == path);
    for (auto it = reference.begin(); it != reference.end(); ++it) {
        FUZZ_CHECK(store->exists(it.key()));
        FUZZ_CHECK(store->get(it.key()) == it.value());
    }
    if (!store->exists("accounts")) {
        FUZZ_CHECK(store->get("accounts").is_null());
        return 0;
    }

    // As the main screen reads them.
    const Json &record = store->get("accounts");
    const auto list = record.is_object() ? record.find("list") : record.end();
    if (!record.is_object() || list == record.end() || !list->is_array()) {
        return 0;
    }
    for (const Json &element : *list) {
        check_account(element);
    }
    // Equality of two records is that of the unordered JSON values.
    for (size_t i = 0; i + 1 < list->size(); ++i) {
        const Json &a = (*list)[i];
        const Json &b = (*list)[i + 1];
        FUZZ_CHECK((Account(a) == Account(b)) == unordered_equal(a, b));
        FUZZ_CHECK((Account(a) == Account(b)) == (Account(b) == Account(a)));
    }
    return 0;
}
