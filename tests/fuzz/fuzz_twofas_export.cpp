// The restore's reading of any bytes that may be a 2FAS backup against what every reading must be: refused whole (a
// reason, no entries) or entries numbered 1, 2, ... in order, each an account the editor's rules accept or a
// reason, never both. A 2FAS backup never asks for a password: a password-protected one is refused whole. No reason
// quotes a service's secret.
//
// Input: the file's bytes. The seed corpus holds a plain backup and a password-protected one's shape.
#include "fuzz_readings.h"

#include "import/account_fields.h"
#include "import/backup_reader.h"
#include "import/twofas_export.h"
#include "store/json_document.h"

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
    fuzz::check_reading(reading, BackupFormat::TwoFas, fuzz::Numbering::Place, secrets);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const BackupReading reading = account_import::read_backup(bytes);
    const std::optional<Json> value = json_document::parse(bytes);
    const bool backup = value && account_import::twofas_export::is_export(*value);
    FUZZ_CHECK(reading.format != BackupFormat::TwoFas || backup);
    // Another reader may take the bytes first (an Aegis vault can carry "services" too); 2FAS's never asks.
    FUZZ_CHECK(!backup || !account_import::twofas_export::read_export(*value).needs_password());
    check_shape(reading, backup ? distinctive_secrets(*value) : QStringList());
    return 0;
}
