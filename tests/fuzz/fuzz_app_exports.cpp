// Other apps' exports through the restore's reader: every entry accepted or refused, never both; every accepted
// one a record the editor's rules keep as it is and that makes a code; places in file order; no reason or
// whole-file message quoting the input; the JSON and CSV readers taking no input the others read.
//
// Input: the bytes of a file to restore (the seeds: small exports of each app, written by hand).
#include "fuzz_support.h"

#include "import/account_fields.h"
#include "import/app_exports.h"
#include "import/backup_reader.h"
#include "store/json_document.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

bool is_app_export(account_import::BackupFormat format)
{
    using account_import::BackupFormat;
    switch (format) {
    case BackupFormat::Bitwarden:
    case BackupFormat::BitwardenCsv:
    case BackupFormat::FreeOtpPlus:
    case BackupFormat::AuthenticatorPro:
    case BackupFormat::AndOtp:
    case BackupFormat::KeePassXcCsv:
        return true;
    default:
        return false;
    }
}

// The longest run of Base32 letters and digits in the bytes: a secret would be one.
QByteArray longest_base32_run(const QByteArray &bytes)
{
    qsizetype best_start = 0, best_length = 0, start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const char c = i < bytes.size() ? bytes[i] : ' ';
        if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'))) {
            if (i - start > best_length) {
                best_start = start;
                best_length = i - start;
            }
            start = i + 1;
        }
    }
    return bytes.mid(best_start, best_length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const account_import::BackupReading reading = account_import::read_backup(bytes);
    const QString secret = QString::fromLatin1(longest_base32_run(bytes));
    const bool may_be_quoted = secret.size() >= 16;

    if (!reading.error.isEmpty()) {
        FUZZ_CHECK(reading.format == account_import::BackupFormat::None);
        FUZZ_CHECK(reading.entries.isEmpty());
        FUZZ_CHECK(!may_be_quoted || !reading.error.contains(secret));
        return 0;
    }
    // A file sealed under its own password (Aegis's, Ente Auth's) holds nothing before it.
    FUZZ_CHECK(!reading.entries.isEmpty() || reading.needs_password());
    FUZZ_CHECK(reading.entries.size() <= account_import::MAX_IMPORT_ENTRIES);
    if (!is_app_export(reading.format)) {
        FUZZ_CHECK(reading.left_out == 0);
        return 0;
    }
    FUZZ_CHECK(reading.left_out >= 0);
    int last_number = 0;
    for (const account_import::BackupEntry &entry : reading.entries) {
        // Each entry has its own place: an item of the list, or the line a CSV row starts on.
        FUZZ_CHECK(entry.number > last_number);
        last_number = entry.number;
        FUZZ_CHECK(entry.account.has_value() == entry.reason.isEmpty());
        if (!entry.account) {
            FUZZ_CHECK(!may_be_quoted || !entry.reason.contains(secret));
            continue;
        }
        // Built by the editor's rules, so the same rules keep it whole, and it makes a code.
        const account_import::AccountResult again = account_import::accept_record(*entry.account);
        FUZZ_CHECK(again.account.has_value() && *again.account == *entry.account);
        FUZZ_CHECK(entry.account->code_parameters().has_value());
        FUZZ_CHECK(!entry.account->secret().value_or(QString()).isEmpty());
    }

    // The JSON formats come from a whole JSON value and the CSV ones from text that is none.
    const std::optional<nlohmann::ordered_json> value = json_document::parse(bytes);
    const bool csv = reading.format == account_import::BackupFormat::BitwardenCsv ||
                     reading.format == account_import::BackupFormat::KeePassXcCsv;
    FUZZ_CHECK(value.has_value() != csv);
    if (value) {
        const std::optional<account_import::BackupReading> direct = account_import::read_app_json(*value);
        FUZZ_CHECK(direct && direct->format == reading.format && direct->entries.size() == reading.entries.size());
    }
    return 0;
}
