// The restore's reading of any bytes that may be an Aegis vault, plain or sealed, against what every reading
// must be: refused whole (a reason, no entries) or entries numbered 1, 2, ... in order, each an account the
// editor's rules accept or a reason, never both; a sealed vault has neither before its password, and after it a
// reading of the same shape, a wrong password's being the one message. No reason quotes an entry's secret.
//
// Input: the file's bytes. A sealed vault is opened with the password "test" only when its slots ask for little
// scrypt work, so a run is not spent deriving keys; the seed corpus holds such a vault (make_fixtures.py).
#include "fuzz_readings.h"

#include "import/account_fields.h"
#include "import/aegis_export.h"
#include "import/backup_reader.h"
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
using account_import::BackupReading;

namespace {

// The entries' secrets that no reason text could hold by chance: long runs of Base32 capitals and digits.
QStringList distinctive_secrets(const Json &vault)
{
    static const QRegularExpression distinctive(QStringLiteral("^[A-Z2-7]{12,}$"));
    QStringList secrets;
    const Json *db = vault.contains("db") ? &vault["db"] : nullptr;
    if (!db || !db->is_object() || !db->contains("entries") || !(*db)["entries"].is_array()) {
        return secrets;
    }
    for (const Json &entry : (*db)["entries"]) {
        if (entry.is_object() && entry.contains("info") && entry["info"].is_object() &&
            entry["info"].contains("secret") && entry["info"]["secret"].is_string()) {
            const QString secret = QString::fromStdString(entry["info"]["secret"].get<std::string>());
            if (distinctive.match(secret).hasMatch()) {
                secrets << secret;
            }
        }
    }
    return secrets;
}

// Whether every slot asks for at most a few thousand block mixings, so opening the vault here is quick.
bool cheap_to_open(const Json &vault)
{
    const Json *header = vault.contains("header") ? &vault["header"] : nullptr;
    if (!header || !header->is_object() || !header->contains("slots") || !(*header)["slots"].is_array()) {
        return true;
    }
    for (const Json &slot : (*header)["slots"]) {
        for (const char *key : {"n", "r", "p"}) {
            if (slot.is_object() && slot.contains(key) && slot[key].is_number_unsigned() &&
                slot[key].get<quint64>() > (key[0] == 'n' ? 1024u : 4u)) {
                return false;
            }
        }
    }
    return true;
}

void check_shape(const BackupReading &reading, const QStringList &secrets)
{
    fuzz::check_reading(reading, account_import::BackupFormat::Aegis, fuzz::Numbering::Place, secrets);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const BackupReading reading = account_import::read_backup(bytes);
    const std::optional<Json> value = json_document::parse(bytes);
    const bool vault = value && account_import::aegis_export::is_vault(*value);
    // Ente Auth's encrypted export asks for its password too (fuzz_ente_export opens it).
    FUZZ_CHECK(!reading.needs_password() || vault || reading.format == account_import::BackupFormat::Ente);
    FUZZ_CHECK((reading.format == account_import::BackupFormat::Aegis) == (vault && reading.error.isEmpty()));
    check_shape(reading, vault ? distinctive_secrets(*value) : QStringList());
    if (!reading.needs_password() || !vault || !cheap_to_open(*value)) {
        return 0;
    }
    const BackupReading opened = reading.unlock(store_encryption::SecureBytes::from(QStringLiteral("test")));
    FUZZ_CHECK(!opened.needs_password());
    FUZZ_CHECK(!opened.wrong_password || opened.error == QStringLiteral("Wrong password for this file."));
    // The secrets of the sealed contents are not known here; the shape is.
    check_shape(opened, QStringList());
    return 0;
}
