// The restore's reading of any bytes that may be Ente Auth's encrypted export, against what every reading must be:
// refused whole (a reason, no entries) or entries each an account the editor's rules accept or a reason, never
// both; an encrypted export has neither before its password, and after it a reading of the same shape, a wrong
// password's being the one message; a file asking Argon2id for more than the bounds never asks for a password.
//
// Input: the file's bytes. An encrypted export is opened with the password "test" only when it asks Argon2id for
// little (at most 64 KiB and 2 passes), so a run is not spent deriving keys; the seed corpus holds such a file
// (tests/data/ente/make_fixtures.py).
#include "fuzz_readings.h"

#include "import/account_fields.h"
#include "import/backup_reader.h"
#include "import/ente_export.h"
#include "store/json_document.h"
#include "store/store_encryption.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using Json = nlohmann::ordered_json;
using account_import::BackupFormat;
using account_import::BackupReading;

namespace {

quint64 limit_of(const Json &value, const char *key)
{
    const auto params = value.find("kdfParams");
    if (params == value.end() || !params->is_object() || !params->contains(key) ||
        !(*params)[key].is_number_unsigned()) {
        return 0;
    }
    return (*params)[key].get<quint64>();
}

void check_shape(const BackupReading &reading)
{
    fuzz::check_reading(reading, BackupFormat::Ente, fuzz::Numbering::Line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const BackupReading reading = account_import::read_backup(bytes);
    const std::optional<Json> value = json_document::parse(bytes);
    const bool sealed = value && account_import::ente_export::is_encrypted_export(*value);
    check_shape(reading);
    if (!sealed) {
        FUZZ_CHECK(reading.format != BackupFormat::Ente);
        return 0;
    }
    // The Aegis vault's shape is looked for first; a file of both is read as the vault.
    if (reading.format == BackupFormat::Aegis) {
        return 0;
    }
    FUZZ_CHECK(reading.needs_password() == reading.error.isEmpty());
    const quint64 memory = limit_of(*value, "memLimit");
    const quint64 passes = limit_of(*value, "opsLimit");
    if (reading.needs_password()) {
        FUZZ_CHECK(memory <= account_import::ente_export::MAX_MEMORY_BYTES && passes >= 1 &&
                   passes <= account_import::ente_export::MAX_WORK / memory);
    }
    if (!reading.needs_password() || memory > 64 * 1024 || passes > 2) {
        return 0;
    }
    const BackupReading opened = reading.unlock(store_encryption::SecureBytes::from(QStringLiteral("test")));
    FUZZ_CHECK(!opened.needs_password());
    FUZZ_CHECK(!opened.wrong_password || opened.error == QStringLiteral("Wrong password for this file."));
    check_shape(opened);
    return 0;
}
