#include "import/twofas_export.h"

#include "import/account_fields.h"
#include "import/export_fields.h"
#include "store/store_encryption.h"
#include "translations/tr_key.h"

#include <optional>
#include <string>
#include <utility>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using store_encryption::wipe;

namespace account_import::twofas_export {

namespace {

using export_fields::integer_text_of;
using export_fields::text_of;

BackupReading refused(const QString &error) { return {BackupFormat::None, {}, error}; }

BackupEntry entry_of(int number, const Json &service)
{
    if (!service.is_object()) {
        return {number, std::nullopt, TR_KEY("This entry is not a JSON object")};
    }
    static const Json NO_SETTINGS = Json::object();
    const auto otp_at = service.find("otp");
    const bool no_otp = otp_at == service.end() || otp_at->is_null();
    const Json &otp = no_otp || !otp_at->is_object() ? NO_SETTINGS : *otp_at;
    FieldTexts texts;
    QString service_name;
    if (!text_of(service, "name", &service_name) || !text_of(otp, "account", &texts.name) ||
        !text_of(otp, "issuer", &texts.issuer)) {
        return {number, std::nullopt, TR_KEY("The entry's name or issuer is not text")};
    }
    // The service's name, which 2FAS shows first, stands in for a missing account name and a missing issuer, as a
    // link's label stands for both.
    if (texts.name.isEmpty()) {
        texts.name = service_name;
    }
    if (texts.issuer.isEmpty()) {
        texts.issuer = service_name;
    }
    auto refused_entry = [&](const QString &reason) {
        return BackupEntry{number, std::nullopt, reason, texts.name, texts.issuer};
    };
    if (!no_otp && !otp_at->is_object()) {
        return refused_entry(TR_KEY("The entry's code settings (\"otp\") are not a JSON object"));
    }
    if (!text_of(service, "secret", &texts.secret)) {
        return refused_entry(TR_KEY("The entry's secret is not text"));
    }
    // No kind written is the kind every 2FAS service had before it wrote one: TOTP.
    const auto token_type = otp.find("tokenType");
    const QString kind = token_type == otp.end() || token_type->is_null() ? u"totp"_s
                         : token_type->is_string()
                             ? QString::fromStdString(token_type->get_ref<const std::string &>()).toLower()
                             : QString();
    const bool hotp = kind == type_text(totp_logic::CodeKind::Hotp);
    const bool steam = kind == type_text(totp_logic::CodeKind::Steam);
    if (kind != type_text(totp_logic::CodeKind::Totp) && !hotp && !steam) {
        wipe(texts.secret);
        return refused_entry(TR_KEY("This kind of account is unknown to Velmar"));
    }
    // A HOTP account's period and a Steam account's digits mean nothing (Steam codes have five characters), nor a
    // counter but HOTP's.
    texts.digits = steam ? QString::number(totp_logic::STEAM_CODE_LENGTH) : integer_text_of(otp, "digits");
    texts.period = hotp ? QString() : integer_text_of(otp, "period");
    if (const auto algorithm = otp.find("algorithm"); algorithm != otp.end() && !algorithm->is_null()) {
        texts.algorithm = algorithm->is_string()
                              ? QString::fromStdString(algorithm->get_ref<const std::string &>()).toUpper()
                              : u"-"_s;
    }
    if (hotp) {
        texts.type = kind;
        // The editor's counter reads digits alone: a negative or fractional one is refused by it.
        const auto counter = otp.find("counter");
        texts.counter = counter == otp.end() || counter->is_null() ? QString()
                        : counter->is_number_unsigned()            ? QString::fromStdString(counter->dump())
                                                                   : u"-"_s;
    } else if (steam) {
        texts.type = kind;
    }
    AccountResult result = account_from_fields(texts);
    wipe(texts.secret);
    return {number, std::move(result.account), std::move(result.error), std::move(result.name),
            std::move(result.issuer)};
}

BackupReading read_services(const Json &services)
{
    if (!services.is_array()) {
        return refused(TR_KEY("The 2FAS file holds no list of services"));
    }
    if (qsizetype(services.size()) > MAX_IMPORT_ENTRIES) {
        return refused(TR_KEY("The file holds more than %1 accounts").arg(MAX_IMPORT_ENTRIES));
    }
    if (services.empty()) {
        return refused(TR_KEY("No accounts found in this file"));
    }
    BackupReading reading{BackupFormat::TwoFas, {}, {}};
    reading.entries.reserve(qsizetype(services.size()));
    int number = 0;
    for (const Json &service : services) {
        reading.entries.append(entry_of(++number, service));
    }
    return reading;
}

} // namespace

bool is_export(const Json &value)
{
    if (!value.is_object() || value.contains("secret") || value.contains("accounts")) {
        return false;
    }
    const auto services = value.find("services");
    const auto sealed = value.find("servicesEncrypted");
    return (services != value.end() && services->is_array()) || (sealed != value.end() && sealed->is_string());
}

BackupReading read_export(const Json &backup)
{
    const auto services = backup.find("services");
    const bool readable = services != backup.end() && services->is_array() && !services->empty();
    // The sealed services' layout is not published, so they are not guessed at: the file is refused with the way out.
    const auto sealed = backup.find("servicesEncrypted");
    if (!readable && sealed != backup.end() && sealed->is_string() && !sealed->get_ref<const std::string &>().empty()) {
        return refused(TR_KEY("This 2FAS backup is protected with a password, which Velmar cannot open. Export it "
                              "from 2FAS without a password."));
    }
    return read_services(services == backup.end() ? Json() : *services);
}

} // namespace account_import::twofas_export
