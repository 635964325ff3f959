// The editor's prefill from a link's account on any values: what the form and the status show, and that the
// secret never reaches the log.
//
// Input: JSON text, an object standing for the link's account: name, issuer and secret as texts, digits and
// period as integers from 1 up, given when present, each absent one empty or the default. Other input is skipped.
#include "fuzz_support.h"

#include "screens/add_account_screen.h"

#include <QByteArray>
#include <QColor>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

QString g_log;

void record_message(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    g_log += QString::fromLatin1(context.category ? context.category : "") + u": "_s + message + u'\n';
}

// The link's account the input stands for; none for input of another shape.
std::optional<links::LinkAccount> account_of(const Json &data)
{
    if (!data.is_object()) {
        return std::nullopt;
    }
    links::LinkAccount account;
    for (const auto &[key, text] : {std::pair{"name", &account.name}, std::pair{"issuer", &account.issuer},
                                    std::pair{"secret", &account.parameters.secret}}) {
        if (const auto it = data.find(key); it != data.end()) {
            if (!it->is_string()) {
                return std::nullopt;
            }
            *text = QString::fromStdString(it->get<std::string>());
        }
    }
    for (const auto &[key, number, given] : {std::tuple{"digits", &account.parameters.digits, &account.digits_given},
                                             std::tuple{"period", &account.parameters.period, &account.period_given}}) {
        if (const auto it = data.find(key); it != data.end()) {
            if (!it->is_number_integer() || *it < 1 || *it > std::numeric_limits<int>::max()) {
                return std::nullopt;
            }
            *number = it->get<int>();
            *given = true;
        }
    }
    return account;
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

// The log a fresh editor writes for account.
QString prefill(AddAccountScreen &screen, const links::LinkAccount &account)
{
    fill_leftovers(screen);
    g_log.clear();
    screen.populate_from_intent(account);
    return g_log;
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
    const Json input = Json::parse(data, data + size, nullptr, false);
    if (input.is_discarded() || fuzz::json_depth(input) > fuzz::HARNESS_MAX_DEPTH) {
        return 0;
    }
    const std::optional<links::LinkAccount> account = account_of(input);
    if (!account) {
        return 0;
    }
    const totp_logic::CodeParameters &code = account->parameters;

    // populate_from_intent needs no application and no account list: it fills the form and the status only.
    AddAccountScreen screen({}, nullptr);
    const QString log = prefill(screen, *account);
    FUZZ_CHECK(screen.from_intent());
    FUZZ_CHECK(!screen.editing());
    const QStringList shown = form(screen);
    FUZZ_CHECK(shown.mid(0, 5) == (QStringList{account->name, account->issuer, code.secret,
                                               QString::number(code.digits), QString::number(code.period)}));
    FUZZ_CHECK(screen.status_color() == QColor::fromRgbF(0, 0.5, 0, 1));
    const bool defaults = account->digits_given && code.digits == 6 && account->period_given && code.period == 30;
    FUZZ_CHECK(screen.status_text() ==
               (defaults ? u"Account loaded from link\nDefault values used (6 digits, 30 seconds)"_s
                         : u"Account loaded from link\nConfigured: %1 digits, %2 seconds"_s.arg(code.digits)
                               .arg(code.period)));

    // The same account again gives the same form and the same log.
    FUZZ_CHECK(prefill(screen, *account) == log);
    FUZZ_CHECK(form(screen) == shown);

    // The log cannot depend on the secret: another secret of the same length leaves it unchanged.
    links::LinkAccount other = *account;
    other.parameters.secret = QString(code.secret.size(), code.secret.contains(u'x') ? u'y' : u'x');
    AddAccountScreen second({}, nullptr);
    FUZZ_CHECK(prefill(second, other) == log);
    FUZZ_CHECK(second.status_text() == screen.status_text());

    screen.clear_fields();
    FUZZ_CHECK(!screen.from_intent());
    FUZZ_CHECK(screen.name_text().isEmpty() && screen.issuer_text().isEmpty() && screen.secret_text().isEmpty());
    return 0;
}
