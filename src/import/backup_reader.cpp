#include "import/backup_reader.h"

#include "import/account_fields.h"
#include "import/aegis_export.h"
#include "import/app_exports.h"
#include "import/ente_export.h"
#include "import/html_links.h"
#include "import/json_stream.h"
#include "import/migration_payload.h"
#include "import/twofas_export.h"
#include "links/key_uri_parser.h"
#include "links/link_kind.h"
#include "platform/local_file.h"
#include "store/json_document.h"
#include "translations/tr_key.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace account_import {

namespace {

const QString NO_ACCOUNTS = TR_KEY("No accounts found in this file");
const QString TOO_MANY = TR_KEY("The file holds more than %1 accounts").arg(MAX_IMPORT_ENTRIES);
const QString NOT_A_BACKUP = TR_KEY("This JSON file is not a backup Velmar can read.");

BackupReading refused(const QString &error) { return {BackupFormat::None, {}, error}; }

BackupEntry entry_of(int number, AccountResult result)
{
    return {number, std::move(result.account), std::move(result.error), std::move(result.name),
            std::move(result.issuer)};
}

// A link's account through the editor's rules, as the editor shows it.
AccountResult account_from_link(const QString &link)
{
    const links::LinkResult result = links::parse_key_uri(link);
    if (!result.data) {
        const links::LinkLabel label = links::label_of(link);
        return {std::nullopt, result.error, label.name, label.issuer};
    }
    return account_from_fields(field_texts(result.data->name, result.data->issuer, result.data->parameters));
}

// Appends the accounts of a migration link, all numbered by number_of (called once per account), or one refused
// entry for a link that cannot be read at all.
template <class NumberOf>
void append_migration(QList<BackupEntry> *entries, const QString &link, NumberOf number_of)
{
    MigrationResult result = read_migration_link(link);
    if (!result.accounts) {
        entries->append({number_of(), std::nullopt, result.error});
        return;
    }
    for (AccountResult &account : *result.accounts) {
        entries->append(entry_of(number_of(), std::move(account)));
    }
}

bool is_key_uri(QStringView line) { return line.startsWith(u"otpauth://"_s, Qt::CaseInsensitive); }

BackupReading finished(BackupReading reading)
{
    if (reading.entries.size() > MAX_IMPORT_ENTRIES) {
        return refused(TOO_MANY);
    }
    if (reading.entries.isEmpty()) {
        return refused(NO_ACCOUNTS);
    }
    return reading;
}

// The store's records: under "accounts" as a list, or as the app writes it, under "accounts" / "list". No value
// when the value is no store at all.
std::optional<BackupReading> read_store(const Json &value)
{
    if (!value.is_object() || value.contains("secret")) {
        return std::nullopt;
    }
    const auto accounts = value.find("accounts");
    if (accounts == value.end()) {
        return std::nullopt;
    }
    const Json *list = accounts->is_array() ? &*accounts : nullptr;
    if (const auto inner = accounts->is_object() ? accounts->find("list") : accounts->end();
        inner != accounts->end() && inner->is_array()) {
        list = &*inner;
    }
    if (!list) {
        return refused(TR_KEY("The file's \"accounts\" hold no list of records"));
    }
    if (qsizetype(list->size()) > MAX_IMPORT_ENTRIES) {
        return refused(TOO_MANY);
    }
    BackupReading reading{BackupFormat::Store, {}, {}};
    int number = 0;
    for (const Json &record : *list) {
        reading.entries.append(entry_of(++number, accept_record(Account(record))));
    }
    return finished(std::move(reading));
}

BackupEntry txt_entry(json_stream::StreamValue value)
{
    if (!value.value) {
        return {value.line, std::nullopt, value.error};
    }
    if (!value.value->is_object()) {
        return {value.line, std::nullopt, TR_KEY("This JSON value is not an account record")};
    }
    return entry_of(value.line, accept_record(Account(std::move(*value.value))));
}

// A value that a TXT backup's record could be, if a broken one: an object with one of the keys the app writes
// first. Another app's JSON export has none of them at its top.
bool looks_like_record(const Json &value)
{
    return value.is_object() && (value.contains("secret") || value.contains("name") || value.contains("issuer"));
}

BackupReading read_json(const QByteArray &bytes)
{
    // One value read whole: the store, another app's export, or a TXT backup of one record. Only several values
    // need the stream.
    QString where;
    if (std::optional<Json> value = json_document::parse(bytes, &where)) {
        if (aegis_export::is_vault(*value)) {
            return aegis_export::read_vault(*value);
        }
        if (ente_export::is_encrypted_export(*value)) {
            return ente_export::read_encrypted_export(*value);
        }
        if (twofas_export::is_export(*value)) {
            return twofas_export::read_export(*value);
        }
        if (std::optional<BackupReading> store = read_store(*value)) {
            return std::move(*store);
        }
        if (std::optional<BackupReading> app = read_app_json(*value)) {
            return std::move(*app);
        }
        // One value that is no record is no TXT backup either: a row saying so would hide that the whole file
        // is of a kind not read here.
        if (!looks_like_record(*value)) {
            return refused(NOT_A_BACKUP);
        }
        int line = 1;
        for (const char c : bytes) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                break;
            }
            line += c == '\n' ? 1 : 0;
        }
        return finished({BackupFormat::Txt, {txt_entry({line, std::move(*value), {}})}, {}});
    }
    QList<json_stream::StreamValue> values = json_stream::read_values(bytes, MAX_IMPORT_ENTRIES + 1);
    const bool any_read = std::any_of(values.cbegin(), values.cend(),
                                      [](const json_stream::StreamValue &value) { return value.value.has_value(); });
    if (!any_read) {
        return refused(TR_KEY("The file's JSON is broken or cut short (%1)").arg(where));
    }
    const bool any_record = std::any_of(values.cbegin(), values.cend(), [](const json_stream::StreamValue &value) {
        return value.value && looks_like_record(*value.value);
    });
    if (!any_record && values.size() <= MAX_IMPORT_ENTRIES) {
        return refused(NOT_A_BACKUP);
    }
    BackupReading reading{BackupFormat::Txt, {}, {}};
    reading.entries.reserve(values.size());
    for (json_stream::StreamValue &value : values) {
        reading.entries.append(txt_entry(std::move(value)));
    }
    return finished(std::move(reading));
}

BackupReading read_html(const QString &text)
{
    BackupReading reading{BackupFormat::Html, {}, {}};
    int number = 0;
    html_links::for_each_href(text, [&](const QString &href) {
        if (is_key_uri(href)) {
            reading.entries.append(entry_of(++number, account_from_link(href)));
        }
        return reading.entries.size() <= MAX_IMPORT_ENTRIES;
    });
    return finished(std::move(reading));
}

struct Line
{
    int number;
    QStringView text; // trimmed
};

// The lines that hold something: blank ones and "#" comments are skipped.
QList<Line> content_lines(const QString &text)
{
    QList<Line> lines;
    int number = 0;
    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        ++number;
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#')) {
            lines.append({number, trimmed});
        }
    }
    return lines;
}

// Links one a line; only migration links makes the file a migration, whose entries are numbered in order.
std::optional<BackupReading> read_lines(const QString &text)
{
    const QList<Line> lines = content_lines(text);
    const bool any_link = std::any_of(lines.cbegin(), lines.cend(), [](const Line &line) {
        return links::kind_of(line.text) != links::LinkKind::None;
    });
    if (!any_link) {
        return std::nullopt;
    }
    const bool migration_only = std::all_of(lines.cbegin(), lines.cend(),
                                            [](const Line &line) { return links::is_migration_link(line.text); });
    BackupReading reading{migration_only ? BackupFormat::Migration : BackupFormat::LinkList, {}, {}};
    int entry_number = 0;
    for (const Line &line : lines) {
        if (reading.entries.size() > MAX_IMPORT_ENTRIES) {
            break;
        }
        const QString link = line.text.toString();
        if (migration_only) {
            append_migration(&reading.entries, link, [&entry_number] { return ++entry_number; });
        } else if (links::is_migration_link(link)) {
            append_migration(&reading.entries, link, [&line] { return line.number; });
        } else {
            reading.entries.append(entry_of(line.number, account_from_link(link)));
        }
    }
    return finished(std::move(reading));
}

// Strict UTF-8 (RFC 3629); a leading byte order mark is dropped.
std::optional<QString> utf8_text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// The store an encrypted file holds, opened with key.
BackupReading read_encrypted(const QByteArray &bytes, const JsonStore::Key &key)
{
    store_encryption::Refusal refusal = store_encryption::Refusal::None;
    const std::optional<store_encryption::Envelope> envelope = store_encryption::read_envelope(bytes, &refusal);
    if (!envelope) {
        return refused(refusal == store_encryption::Refusal::Damaged
                           ? TR_KEY("The encrypted file is damaged")
                           : TR_KEY("This encrypted file cannot be read: %1")
                                 .arg(store_encryption::refusal_message(refusal)));
    }
    // The envelope holds (its checksum too): a payload the key does not open was sealed under another data key.
    const std::optional<store_encryption::SecureBytes> plaintext = key ? key->open(*envelope) : std::nullopt;
    if (!plaintext) {
        return refused(TR_KEY("This backup is encrypted under another password"));
    }
    std::optional<Json> value = json_document::parse(plaintext->view());
    std::optional<BackupReading> store = value ? read_store(*value) : std::nullopt;
    if (value) {
        wipe_strings(*value);
    }
    if (!store) {
        return refused(TR_KEY("The encrypted file holds no accounts file"));
    }
    store->encrypted = store->error.isEmpty();
    return std::move(*store);
}

} // namespace

bool numbered_by_line(BackupFormat format)
{
    return format == BackupFormat::Txt || format == BackupFormat::LinkList || format == BackupFormat::BitwardenCsv ||
           format == BackupFormat::KeePassXcCsv || format == BackupFormat::Ente;
}

BackupReading read_backup(const QByteArray &bytes, const JsonStore::Key &key)
{
    if (bytes.isEmpty()) {
        return refused(TR_KEY("The file is empty"));
    }
    if (bytes.size() > MAX_IMPORT_BYTES) {
        return refused(TR_KEY("The file is larger than %1 MB").arg(MAX_IMPORT_BYTES / (1024 * 1024)));
    }
    if (store_encryption::looks_encrypted(bytes)) {
        return read_encrypted(bytes, key);
    }
    if (bytes.contains('\0')) {
        return refused(TR_KEY("The file is binary, not a backup"));
    }
    const std::optional<QString> text = utf8_text(bytes);
    if (!text) {
        return refused(TR_KEY("The file is not UTF-8 text"));
    }
    const QStringView content = QStringView(*text).trimmed();
    if (content.isEmpty()) {
        return refused(NO_ACCOUNTS);
    }
    if (content.front() == u'{' || content.front() == u'[') {
        // The parser steps over a byte order mark itself; the line numbers stay those of the file.
        return read_json(bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes);
    }
    if (content.front() == u'<') {
        return read_html(*text);
    }
    if (std::optional<BackupReading> csv = read_app_csv(*text)) {
        return std::move(*csv);
    }
    if (std::optional<BackupReading> lines = read_lines(*text)) {
        return std::move(*lines);
    }
    // Markup that does not start the file, as in a note with a link pasted into it.
    return read_html(*text);
}

BackupReading read_backup_file(const QString &path, const JsonStore::Key &key)
{
    // A pipe would block for good and a device (a link to /dev/zero) never ends: neither is opened.
    QFile file;
    QString error;
    if (!local_file::open_to_read(file, path, &error)) {
        return refused(TR_KEY("Cannot read the file: %1").arg(error));
    }
    if (file.size() > MAX_IMPORT_BYTES) {
        return refused(TR_KEY("The file is larger than %1 MB").arg(MAX_IMPORT_BYTES / (1024 * 1024)));
    }
    // One byte more than allowed: a file that grew since its size was taken is still refused, not cut.
    const QByteArray bytes = file.read(MAX_IMPORT_BYTES + 1);
    if (file.error() != QFileDevice::NoError) {
        return refused(TR_KEY("Cannot read the file: %1").arg(file.errorString()));
    }
    return read_backup(bytes, key);
}

std::optional<BackupReading> read_link_lines(const QString &text) { return read_lines(text); }

} // namespace account_import
