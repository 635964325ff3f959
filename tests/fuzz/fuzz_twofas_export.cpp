// The restore's reading of any bytes that may be a 2FAS backup, plain or sealed, against what every reading must
// be: refused whole (a reason, no entries) or entries numbered 1, 2, ... in order, each an account the editor's
// rules accept or a reason, never both; a sealed backup has neither before its password, and after it a reading
// of the same shape, a wrong password's being the one message. No reason quotes a service's secret.
//
// Input: the file's bytes. A sealed backup is opened with the password "test" (its 10,000 rounds of PBKDF2 take a
// few milliseconds); the seed corpus holds one that opens with it (make_fixtures.py).
#include "fuzz_support.h"

#include "import/account_fields.h"
#include "import/backup_reader.h"
#include "import/twofas_export.h"
#include "store/json_document.h"
#include "store/store_encryption.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using Json = nlohmann::ordered_json;
using account_import::BackupFormat;
using account_import::BackupReading;

namespace {

// The services' secrets that no reason text could hold by chance: long runs of Base32 capitals and digits.
QStringList distinctive_secrets(const Json &backup)
{
    static const QRegularExpression distinctive(QStringLiteral("^[A-Z2-7]{12,}$"));
    QStringList secrets;
    const auto services = backup.find("services");
    if (services == backup.end() || !services->is_array()) {
        return secrets;
    }
    for (const Json &service : *services) {
        if (service.is_object() && service.contains("secret") && service["secret"].is_string()) {
            const QString secret = QString::fromStdString(service["secret"].get<std::string>());
            if (distinctive.match(secret).hasMatch()) {
                secrets << secret;
            }
        }
    }
    return secrets;
}

void check_shape(const BackupReading &reading, const QStringList &secrets)
{
    FUZZ_CHECK(!reading.needs_password() || (reading.entries.isEmpty() && reading.error.isEmpty()));
    if (!reading.error.isEmpty()) {
        FUZZ_CHECK(reading.entries.isEmpty() && reading.format == BackupFormat::None);
        return;
    }
    FUZZ_CHECK(reading.needs_password() || !reading.entries.isEmpty());
    int number = 0;
    for (const account_import::BackupEntry &entry : reading.entries) {
        // The backup's services are numbered by their place; another format found in mutated bytes numbers its own.
        ++number;
        FUZZ_CHECK(reading.format != BackupFormat::TwoFas || entry.number == number);
        FUZZ_CHECK(entry.account.has_value() == entry.reason.isEmpty());
        if (entry.account) {
            FUZZ_CHECK(account_import::accept_record(*entry.account).account.has_value());
        }
        for (const QString &secret : secrets) {
            FUZZ_CHECK(!entry.reason.contains(secret));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const BackupReading reading = account_import::read_backup(bytes);
    const std::optional<Json> value = json_document::parse(bytes);
    const bool backup = value && account_import::twofas_export::is_export(*value);
    FUZZ_CHECK(reading.format != BackupFormat::TwoFas || backup);
    check_shape(reading, backup ? distinctive_secrets(*value) : QStringList());
    if (!reading.needs_password() || reading.format != BackupFormat::TwoFas) {
        return 0;
    }
    const BackupReading opened = reading.unlock(store_encryption::SecureBytes::from(QStringLiteral("test")));
    FUZZ_CHECK(!opened.needs_password());
    FUZZ_CHECK(!opened.wrong_password || opened.error == QStringLiteral("Wrong password for this file."));
    FUZZ_CHECK(opened.format == BackupFormat::None || opened.format == BackupFormat::TwoFas);
    // The secrets of the sealed contents are not known here; the shape is.
    check_shape(opened, QStringList());
    return 0;
}
