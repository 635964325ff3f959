#include "import/keepassxc_seeds.h"

#include "links/uri_text.h"
#include "translations/tr_key.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace account_import {

namespace {

using links::ascii_lower;

constexpr int DEFAULT_PERIOD = 30;
constexpr int DEFAULT_DIGITS = 6;

AccountResult refused(const QString &error, const QString &name, const QString &issuer)
{
    return {std::nullopt, error, name, issuer};
}

// The name of a "name=value" pair, lower-cased; empty for a pair without "=".
QString pair_name(QStringView pair)
{
    const qsizetype equals = pair.indexOf(u'=');
    return equals < 0 ? QString() : ascii_lower(pair.first(equals).toString());
}

} // namespace

bool is_legacy_seed(const QString &text)
{
    const QStringList pairs = text.trimmed().split(u'&');
    return std::any_of(pairs.cbegin(), pairs.cend(), [](const QString &pair) { return pair_name(pair) == "key"_L1; });
}

AccountResult legacy_seed_account(const QString &name, const QString &issuer, const QString &seed)
{
    FieldTexts texts{name, issuer, {}, QString::number(DEFAULT_DIGITS), QString::number(DEFAULT_PERIOD)};
    QStringList seen;
    for (const QString &pair : seed.trimmed().split(u'&')) {
        const QString key = pair_name(pair);
        if (key.isEmpty()) {
            return refused(TR_KEY("The KeePassXC seed holds a part that is no \"name=value\" pair"), name, issuer);
        }
        if (seen.contains(key)) {
            return refused(TR_KEY("The KeePassXC seed gives one of its settings twice"), name, issuer);
        }
        seen.append(key);
        const std::optional<QByteArray> value = links::percent_decode(pair.sliced(pair.indexOf(u'=') + 1).toUtf8());
        if (!value) {
            return refused(TR_KEY("Bad percent escape in the KeePassXC seed"), name, issuer);
        }
        if (key == "key"_L1) {
            texts.secret = QString::fromUtf8(*value);
        } else if (key == "step"_L1) {
            texts.period = QString::fromUtf8(*value);
        } else if (key == "size"_L1) {
            texts.digits = QString::fromUtf8(*value);
        } else {
            // Another hash or kind, say: codes made without it would be wrong ones.
            return refused(TR_KEY("The KeePassXC seed holds a setting Velmar does not read"), name, issuer);
        }
    }
    return account_from_fields(texts);
}

AccountResult seed_settings_account(const QString &name, const QString &issuer, const QString &seed,
                                    const QString &settings)
{
    FieldTexts texts{name, issuer, seed, QString::number(DEFAULT_DIGITS), QString::number(DEFAULT_PERIOD)};
    const QString trimmed = settings.trimmed();
    if (!trimmed.isEmpty()) {
        const QStringList parts = trimmed.split(u';');
        if (parts.size() != 2 || parts.at(0).trimmed().isEmpty() || parts.at(1).trimmed().isEmpty()) {
            return refused(TR_KEY("The TOTP Settings column is neither \"period;digits\" nor \"period;S\""), name,
                           issuer);
        }
        texts.period = parts.at(0).trimmed();
        texts.digits = parts.at(1).trimmed();
        if (texts.digits.compare("S"_L1, Qt::CaseInsensitive) == 0) {
            texts.type = type_text(totp_logic::CodeKind::Steam);
            texts.digits = QString::number(totp_logic::STEAM_CODE_LENGTH);
        }
    }
    return account_from_fields(texts);
}

} // namespace account_import
