#include "import/app_exports.h"

#include "import/account_fields.h"
#include "import/export_fields.h"
#include "import/keepassxc_seeds.h"
#include "import/migration_payload.h"
#include "links/key_uri_parser.h"
#include "translations/tr_key.h"

#include <algorithm>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace account_import {

namespace {

const QString NO_ACCOUNTS = TR_KEY("No accounts found in this file");
const QString TOO_MANY = TR_KEY("The file holds more than %1 accounts").arg(MAX_IMPORT_ENTRIES);

BackupReading refused(const QString &error) { return {BackupFormat::None, {}, error}; }

BackupEntry entry_of(int number, AccountResult result)
{
    return {number, std::move(result.account), std::move(result.error), std::move(result.name),
            std::move(result.issuer)};
}

BackupEntry refused_entry(int number, const QString &reason, const QString &name = {}, const QString &issuer = {})
{
    return {number, std::nullopt, reason, name, issuer};
}

// A JSON object's text value; absent, null or any other kind as empty.
QString text_at(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string &>())
                                                 : QString();
}

// The last step of every reader: a reading with entries, or the file refused with empty when it has none.
BackupReading finished(BackupReading reading, const QString &empty)
{
    if (reading.entries.size() > MAX_IMPORT_ENTRIES) {
        return refused(TOO_MANY);
    }
    if (reading.entries.isEmpty()) {
        return refused(empty);
    }
    return reading;
}

// An authenticator app's entry through the editor's rules, its type ("totp", "hotp", "steam") and algorithm in any
// case: a HOTP account's period and a Steam account's digits mean nothing and are not read, nor a counter but
// HOTP's.
AccountResult authenticator_account(FieldTexts texts)
{
    texts.type = texts.type.toLower();
    texts.algorithm = texts.algorithm.toUpper();
    if (texts.type == type_text(totp_logic::CodeKind::Totp)) {
        texts.type.clear();
    }
    if (texts.type == type_text(totp_logic::CodeKind::Hotp)) {
        texts.period.clear();
    } else {
        texts.counter.clear();
    }
    if (texts.type == type_text(totp_logic::CodeKind::Steam)) {
        texts.digits = QString::number(totp_logic::STEAM_CODE_LENGTH);
    }
    return account_from_fields(texts);
}

// An export's list of entries, each object read by entry_at(number, entry), into a reading of format; refused as a
// whole when it is no JSON array.
template <class EntryAt>
BackupReading read_entry_list(const Json &list, BackupFormat format, EntryAt entry_at)
{
    if (!list.is_array()) {
        return refused(TR_KEY("The export's list of accounts is no JSON array"));
    }
    if (qsizetype(list.size()) > MAX_IMPORT_ENTRIES) {
        return refused(TOO_MANY);
    }
    BackupReading reading{format, {}, {}};
    int number = 0;
    for (const Json &entry : list) {
        ++number;
        reading.entries.append(entry.is_object() ? entry_at(number, entry)
                                                 : refused_entry(number, TR_KEY("This entry is not a JSON object")));
    }
    return finished(std::move(reading), NO_ACCOUNTS);
}

// ---- FreeOTP+: {"tokenOrder": [...], "tokens": [{"algo", "counter", "digits", "issuerExt", "issuerInt", "label",
// "period", "secret": [signed bytes], "type": "TOTP" | "HOTP"}]}.

BackupEntry freeotp_entry(int number, const Json &token)
{
    const QString name = text_at(token, "label");
    QString issuer = text_at(token, "issuerExt");
    if (issuer.isEmpty()) {
        issuer = text_at(token, "issuerInt");
    }
    QByteArray secret;
    const auto bytes = token.find("secret");
    const bool bytes_read =
        bytes != token.end() && bytes->is_array() &&
        std::all_of(bytes->begin(), bytes->end(), [&secret](const Json &byte) {
            // Java's bytes are signed; a writer of unsigned ones is read the same.
            if (!byte.is_number_integer() || byte.get<qint64>() < -128 || byte.get<qint64>() > 255) {
                return false;
            }
            secret.append(char(byte.get<qint64>() & 0xFF));
            return true;
        });
    if (!bytes_read) {
        return refused_entry(number, TR_KEY("The token's secret is not a list of bytes"), name, issuer);
    }
    const BackupEntry entry =
        entry_of(number, authenticator_account({name, issuer, base32_encode(secret), export_fields::integer_text_of(token, "digits"),
                                                export_fields::integer_text_of(token, "period"), text_at(token, "type"),
                                                text_at(token, "algo"), export_fields::integer_text_of(token, "counter")}));
    secret.fill('\0');
    return entry;
}

// ---- Authenticator Pro (Stratum): {"Authenticators": [{"Type", "Issuer", "Username", "Secret", "Algorithm",
// "Digits", "Period", "Counter", ...}], "Categories": [...], ...}, kinds and algorithms as numbers.

// Its "Type": 1 HOTP, 2 TOTP, 3 Mobile-OTP, 4 Steam, 5 Yandex; its "Algorithm": 0 SHA-1, 1 SHA-256, 2 SHA-512.
enum AuthenticatorProType
{
    PRO_HOTP = 1,
    PRO_TOTP = 2,
    PRO_MOBILE_OTP = 3,
    PRO_STEAM = 4,
    PRO_YANDEX = 5,
};

std::optional<qint64> integer_at(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? std::optional<qint64>(it->get<qint64>()) : std::nullopt;
}

BackupEntry authenticator_pro_entry(int number, const Json &entry)
{
    const QString name = text_at(entry, "Username");
    const QString issuer = text_at(entry, "Issuer");
    const auto secret = entry.find("Secret");
    if (secret == entry.end() || !secret->is_string()) {
        return refused_entry(number, TR_KEY("The entry's secret is not text"), name, issuer);
    }
    FieldTexts texts{name, issuer, QString::fromStdString(secret->get_ref<const std::string &>()),
                     export_fields::integer_text_of(entry, "Digits"), export_fields::integer_text_of(entry, "Period")};
    switch (integer_at(entry, "Type").value_or(0)) {
    case PRO_TOTP:
        break;
    case PRO_HOTP:
        texts.type = type_text(totp_logic::CodeKind::Hotp);
        texts.counter = export_fields::integer_text_of(entry, "Counter");
        break;
    case PRO_STEAM:
        texts.type = type_text(totp_logic::CodeKind::Steam);
        break;
    case PRO_MOBILE_OTP:
        return refused_entry(number, TR_KEY("Mobile-OTP accounts are not supported"), name, issuer);
    case PRO_YANDEX:
        return refused_entry(number, TR_KEY("Yandex accounts are not supported"), name, issuer);
    default:
        return refused_entry(number, TR_KEY("Error: Unknown account type."), name, issuer);
    }
    // The algorithm applies to HOTP and TOTP only; absent means SHA-1.
    static constexpr totp_logic::Algorithm ALGORITHMS[] = {totp_logic::Algorithm::Sha1, totp_logic::Algorithm::Sha256,
                                                           totp_logic::Algorithm::Sha512};
    const std::optional<qint64> algorithm = entry.contains("Algorithm") ? integer_at(entry, "Algorithm") : 0;
    if (texts.type != type_text(totp_logic::CodeKind::Steam)) {
        if (!algorithm || *algorithm < 0 || *algorithm >= qint64(std::size(ALGORITHMS))) {
            return refused_entry(number, TR_KEY("Error: Unknown algorithm."), name, issuer);
        }
        texts.algorithm = algorithm_text(ALGORITHMS[*algorithm]);
    }
    return entry_of(number, authenticator_account(texts));
}

// ---- andOTP: [{"secret", "issuer", "label", "digits", "type": "TOTP" | "HOTP" | "STEAM", "algorithm", "period",
// "counter", "thumbnail", "tags", ...}].

BackupEntry andotp_entry(int number, const Json &entry)
{
    const QString name = text_at(entry, "label");
    const QString issuer = text_at(entry, "issuer");
    const auto secret = entry.find("secret");
    if (secret == entry.end() || !secret->is_string()) {
        return refused_entry(number, TR_KEY("The entry's secret is not text"), name, issuer);
    }
    return entry_of(
        number, authenticator_account({name, issuer, QString::fromStdString(secret->get_ref<const std::string &>()),
                                       export_fields::integer_text_of(entry, "digits"), export_fields::integer_text_of(entry, "period"), text_at(entry, "type"),
                                       text_at(entry, "algorithm"), export_fields::integer_text_of(entry, "counter")}));
}

// andOTP's list: an array whose first element is an entry with a secret. The app's own TXT backup is never an
// array, so nothing of ours is taken for it.
bool is_andotp(const Json &value)
{
    return value.is_array() && !value.empty() && value.front().is_object() && value.front().contains("secret");
}

// ---- Bitwarden: a login's "totp" is an otpauth:// link, a steam:// secret or a bare Base32 secret.

constexpr QLatin1StringView STEAM_PREFIX("steam://");

bool is_key_uri(const QString &value) { return value.startsWith(u"otpauth://"_s, Qt::CaseInsensitive); }

// A password manager's otpauth:// link, read as any link; one without a label or an issuer is named by its item
// (title and username), as the password manager shows it.
AccountResult link_account(const QString &item_name, const QString &username, const QString &link)
{
    const links::LinkResult result = links::parse_key_uri(link);
    if (!result.data) {
        const links::LinkLabel label = links::label_of(link);
        return {std::nullopt, result.error, label.name.isEmpty() ? username : label.name,
                label.issuer.isEmpty() ? item_name : label.issuer};
    }
    return account_from_fields(field_texts(result.data->name.isEmpty() ? username : result.data->name,
                                           result.data->issuer.isEmpty() ? item_name : result.data->issuer,
                                           result.data->parameters));
}

AccountResult bitwarden_account(const QString &item_name, const QString &username, const QString &totp)
{
    const QString value = totp.trimmed();
    if (is_key_uri(value)) {
        return link_account(item_name, username, value);
    }
    FieldTexts texts{username.isEmpty() ? item_name : username, username.isEmpty() ? QString() : item_name, value,
                     QString(), QString()};
    if (value.startsWith(STEAM_PREFIX, Qt::CaseInsensitive)) {
        texts.secret = value.sliced(STEAM_PREFIX.size());
        texts.digits = QString::number(totp_logic::STEAM_CODE_LENGTH);
        texts.type = type_text(totp_logic::CodeKind::Steam);
    }
    return account_from_fields(texts);
}

const QString BITWARDEN_EMPTY = TR_KEY("This Bitwarden export holds no login with a one-time code key");

// {"encrypted": false, "folders": [...], "items": [{"name", "login": {"username", "totp"}}]}; the export of an
// organisation has "collections" in place of "folders".
BackupReading read_bitwarden(const Json &value)
{
    if (const auto encrypted = value.find("encrypted");
        encrypted != value.end() && encrypted->is_boolean() && encrypted->get<bool>()) {
        return refused(TR_KEY("This Bitwarden export is encrypted: export the vault again as plain JSON"));
    }
    const Json &items = value.at("items");
    if (!items.is_array()) {
        return refused(TR_KEY("The Bitwarden export's \"items\" hold no list"));
    }
    if (qsizetype(items.size()) > MAX_IMPORT_ENTRIES) {
        return refused(TOO_MANY);
    }
    BackupReading reading{BackupFormat::Bitwarden, {}, {}};
    int number = 0;
    for (const Json &item : items) {
        ++number;
        if (!item.is_object()) {
            reading.entries.append(refused_entry(number, TR_KEY("This item is not a JSON object")));
            continue;
        }
        const auto login = item.find("login");
        const Json *totp = nullptr;
        if (login != item.end() && login->is_object()) {
            const auto found = login->find("totp");
            totp = found != login->end() ? &*found : nullptr;
        }
        const QString name = text_at(item, "name");
        if (!totp || totp->is_null() || (totp->is_string() && totp->get_ref<const std::string &>().empty())) {
            ++reading.left_out; // a login, a note or a card: no account
            continue;
        }
        if (!totp->is_string()) {
            reading.entries.append(refused_entry(number, TR_KEY("The item's one-time code key is not text"), name));
            continue;
        }
        reading.entries.append(entry_of(number, bitwarden_account(name, text_at(*login, "username"),
                                                                  QString::fromStdString(totp->get<std::string>()))));
    }
    return finished(std::move(reading), BITWARDEN_EMPTY);
}

// ---- CSV (RFC 4180), as Bitwarden and KeePassXC write it.

struct CsvRow
{
    int line = 0; // where the row starts, from 1
    QStringList fields;
};

struct CsvTable
{
    QList<CsvRow> rows;     // the header first
    bool cut_short = false; // the text ends inside a quoted field
};

// Rows up to max_rows; a line break inside quotes belongs to the field, CRLF and LF end a row, blank lines are
// skipped. Linear in the length of text.
CsvTable read_csv(QStringView text, qsizetype max_rows)
{
    CsvTable table;
    CsvRow row{1, {}};
    QString field;
    bool quoted = false;
    bool row_started = false;
    int line = 1;
    const auto end_row = [&] {
        if (row_started) {
            row.fields.append(field);
            table.rows.append(std::move(row));
        }
        row = CsvRow{line, {}};
        field.clear();
        row_started = false;
    };
    for (qsizetype i = 0; i < text.size() && table.rows.size() <= max_rows; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                line += c == u'\n' ? 1 : 0;
                field += c;
            }
            continue;
        }
        if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            ++line;
            end_row();
            continue;
        }
        if (!row_started) {
            row = CsvRow{line, {}};
            row_started = true;
        }
        if (c == u',') {
            row.fields.append(std::exchange(field, QString()));
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else {
            field += c;
        }
    }
    table.cut_short = quoted;
    end_row();
    return table;
}

// The first line of text, as a CSV header: its field names.
QStringList csv_header(QStringView text)
{
    const qsizetype end = text.indexOf(u'\n');
    const CsvTable table = read_csv(end < 0 ? text : text.first(end), 1);
    QStringList names = table.rows.isEmpty() ? QStringList() : table.rows.first().fields;
    for (QString &name : names) {
        name = name.trimmed();
    }
    return names;
}

// A row's field by the header's column; missing fields are empty.
QString field_of(const CsvRow &row, qsizetype column)
{
    return column >= 0 && column < row.fields.size() ? row.fields.at(column) : QString();
}

const QString KEEPASSXC_EMPTY = TR_KEY("This KeePassXC export holds no entry with a TOTP link or seed");
const QString CSV_CUT_SHORT = TR_KEY("The CSV file is cut short: its last row is not complete");

BackupReading read_csv_export(QStringView text, const QStringList &header, BackupFormat format)
{
    const CsvTable table = read_csv(text, MAX_IMPORT_ENTRIES + 1);
    if (table.rows.size() > MAX_IMPORT_ENTRIES + 1) {
        return refused(TOO_MANY);
    }
    if (table.rows.isEmpty()) {
        return refused(NO_ACCOUNTS);
    }
    if (table.cut_short || (table.rows.size() > 1 && table.rows.last().fields.size() < header.size())) {
        return refused(CSV_CUT_SHORT);
    }
    BackupReading reading{format, {}, {}};
    const bool bitwarden = format == BackupFormat::BitwardenCsv;
    const qsizetype totp_column = header.indexOf(bitwarden ? u"login_totp"_s : u"TOTP"_s);
    const qsizetype name_column = header.indexOf(bitwarden ? u"name"_s : u"Title"_s);
    const qsizetype user_column = header.indexOf(bitwarden ? u"login_username"_s : u"Username"_s);
    // An entry's "TOTP Seed" and "TOTP Settings" attributes, where the file has them as columns.
    const qsizetype seed_column = bitwarden ? -1 : header.indexOf(u"TOTP Seed"_s);
    const qsizetype settings_column = bitwarden ? -1 : header.indexOf(u"TOTP Settings"_s);
    for (const CsvRow &row : table.rows.sliced(1)) {
        const QString totp = field_of(row, totp_column);
        const QString seed = field_of(row, seed_column);
        if (totp.trimmed().isEmpty() && seed.trimmed().isEmpty()) {
            ++reading.left_out;
            continue;
        }
        const QString item_name = field_of(row, name_column);
        const QString username = field_of(row, user_column);
        if (bitwarden) {
            reading.entries.append(entry_of(row.line, bitwarden_account(item_name, username, totp)));
        } else if (totp.trimmed().isEmpty()) {
            reading.entries.append(
                entry_of(row.line, seed_settings_account(username, item_name, seed, field_of(row, settings_column))));
        } else if (is_key_uri(totp.trimmed())) {
            reading.entries.append(entry_of(row.line, link_account(item_name, username, totp.trimmed())));
        } else if (is_legacy_seed(totp)) {
            reading.entries.append(entry_of(row.line, legacy_seed_account(username, item_name, totp)));
        } else {
            // Neither form: a bare secret, say, whose settings are unknown. Named, never read as a secret.
            reading.entries.append(
                refused_entry(row.line, TR_KEY("The TOTP column holds neither an otpauth:// link nor a key=... seed"),
                              username, item_name));
        }
    }
    return finished(std::move(reading), bitwarden ? BITWARDEN_EMPTY : KEEPASSXC_EMPTY);
}

} // namespace

std::optional<BackupReading> read_app_json(const Json &value)
{
    if (is_andotp(value)) {
        return read_entry_list(value, BackupFormat::AndOtp, andotp_entry);
    }
    // An object with a secret is an account record (the TXT backup of one, whose extra keys may be anything), and
    // one with "accounts" the app's own store.
    if (!value.is_object() || value.contains("secret") || value.contains("accounts")) {
        return std::nullopt;
    }
    if (value.contains("items") || (value.contains("encrypted") && value.contains("data"))) {
        return read_bitwarden(value);
    }
    if (value.contains("tokens")) {
        return read_entry_list(value.at("tokens"), BackupFormat::FreeOtpPlus, freeotp_entry);
    }
    if (value.contains("Authenticators")) {
        return read_entry_list(value.at("Authenticators"), BackupFormat::AuthenticatorPro, authenticator_pro_entry);
    }
    return std::nullopt;
}

std::optional<BackupReading> read_app_csv(const QString &text)
{
    const QStringList header = csv_header(text);
    if (header.contains(u"login_totp"_s)) {
        return read_csv_export(text, header, BackupFormat::BitwardenCsv);
    }
    // KeePassXC: "Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created"; or
    // with the "TOTP Seed" attribute's column.
    if (header.contains(u"Title"_s) && (header.contains(u"TOTP"_s) || header.contains(u"TOTP Seed"_s))) {
        return read_csv_export(text, header, BackupFormat::KeePassXcCsv);
    }
    return std::nullopt;
}

} // namespace account_import
