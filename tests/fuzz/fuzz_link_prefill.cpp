// The editor's prefill from account-link data on any JSON value: what the form and the status show, and
// that the secret never reaches the log.
//
// Input: JSON text, the link's data.
#include "fuzz_support.h"

#include "screens/add_account_screen.h"
#include "store/json_document.h"

#include <QByteArray>
#include <QColor>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

QString g_log;

void record_message(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    g_log += QString::fromLatin1(context.category ? context.category : "") + u": "_s + message + u'\n';
}

// Whether the link supplies a field: present and not null, "", 0 or false.
bool supplied(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) {
        return false;
    }
    if (it->is_string()) {
        return !it->get<std::string>().empty();
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    if (it->is_number()) {
        return *it != 0;
    }
    return true;
}

QStringList form(const AddAccountScreen &screen)
{
    return {screen.name_text(),
            screen.issuer_text(),
            screen.secret_text(),
            screen.digits_text(),
            screen.period_text(),
            screen.status_text(),
            screen.status_color().name(QColor::HexArgb)};
}

// A form left behind by an earlier edit; the link replaces it.
void fill_leftovers(AddAccountScreen &screen)
{
    screen.set_name_text(u"old"_s);
    screen.set_issuer_text(u"Old Inc."_s);
    screen.set_secret_text(u"MFRA===="_s);
    screen.set_digits_text(u"9"_s);
    screen.set_period_text(u"99"_s);
}

// The log a fresh editor writes for data.
QString prefill(AddAccountScreen &screen, const Json &data)
{
    fill_leftovers(screen);
    g_log.clear();
    screen.populate_from_intent(data);
    return g_log;
}

void check_text_field(const Json &data, const char *key, const QString &shown)
{
    if (supplied(data, key)) {
        FUZZ_CHECK(shown == QString::fromStdString(data.at(key).get<std::string>()));
    } else {
        FUZZ_CHECK(shown.isEmpty());
    }
}

void check_number_field(const Json &data, const char *key, const QString &fallback, const QString &shown)
{
    if (!supplied(data, key)) {
        FUZZ_CHECK(shown == fallback);
        return;
    }
    const Json &value = data.at(key);
    if (value.is_string()) {
        FUZZ_CHECK(shown == QString::fromStdString(value.get<std::string>()));
    } else if (value.is_number_integer()) {
        FUZZ_CHECK(shown == QString::fromStdString(value.dump()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(u"velmar.*=true"_s);
    qInstallMessageHandler(record_message);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Json link = Json::parse(data, data + size, nullptr, false);
    if (link.is_discarded()) {
        return 0;
    }
    const int depth = fuzz::json_depth(link);

    // populate_from_intent needs no application and no account list: it fills the form and the status only.
    AddAccountScreen screen({}, nullptr);
    const QString log = prefill(screen, link);
    FUZZ_CHECK(screen.from_intent());
    FUZZ_CHECK(!screen.editing());
    const QStringList shown = form(screen);
    const bool loaded = screen.status_text().startsWith(u"Account loaded from link\n"_s);
    if (loaded) {
        FUZZ_CHECK(screen.status_color() == QColor::fromRgbF(0, 0.5, 0, 1));
    } else {
        FUZZ_CHECK(screen.status_text() == u"Error loading link data"_s);
        FUZZ_CHECK(screen.status_color() == QColor::fromRgbF(1, 0, 0, 1));
    }
    if (!link.is_object()) {
        FUZZ_CHECK(!loaded);
        FUZZ_CHECK(shown.mid(0, 5) == (QStringList{{}, {}, {}, u"6"_s, u"30"_s}));
    } else if (depth <= json_document::MAX_DEPTH) {
        bool texts = true;
        for (const char *key : {"name", "issuer", "secret"}) {
            texts = texts && (!supplied(link, key) || link.at(key).is_string());
        }
        FUZZ_CHECK(loaded == texts);
        if (loaded) {
            check_text_field(link, "name", screen.name_text());
            check_text_field(link, "issuer", screen.issuer_text());
            check_text_field(link, "secret", screen.secret_text());
            check_number_field(link, "digits", u"6"_s, screen.digits_text());
            check_number_field(link, "period", u"30"_s, screen.period_text());
        }
    }

    // The same data again gives the same form and the same log.
    FUZZ_CHECK(prefill(screen, link) == log);
    FUZZ_CHECK(form(screen) == shown);

    // The log cannot depend on the secret: another secret of the same length leaves it unchanged.
    if (link.is_object() && depth <= fuzz::HARNESS_MAX_DEPTH && link.contains("secret") &&
        link.at("secret").is_string()) {
        const std::string secret = link.at("secret").get<std::string>();
        Json other = link;
        other["secret"] = std::string(secret.size(), secret.find_first_not_of('x') == std::string::npos ? 'y' : 'x');
        AddAccountScreen second({}, nullptr);
        FUZZ_CHECK(prefill(second, other) == log);
        FUZZ_CHECK(second.status_text() == screen.status_text());
    }

    screen.clear_fields();
    FUZZ_CHECK(!screen.from_intent());
    FUZZ_CHECK(screen.name_text().isEmpty() && screen.issuer_text().isEmpty() && screen.secret_text().isEmpty());
    return 0;
}
