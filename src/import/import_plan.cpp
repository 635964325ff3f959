#include "import/import_plan.h"

#include "translations/tr_key.h"

#include <QSet>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace account_import {

namespace {

// The secret as its Base32 letters alone: ASCII upper case, no blanks, no padding.
QString secret_key(const QString &secret)
{
    QString key;
    key.reserve(secret.size());
    for (const QChar c : secret) {
        if (c.isSpace() || c == u'=') {
            continue;
        }
        key += (c >= u'a' && c <= u'z') ? QChar(c.unicode() - (u'a' - u'A')) : c;
    }
    return key;
}

// What makes two accounts the same; no value when the secret is no text.
std::optional<QStringList> identity(const Account &account)
{
    const std::optional<QString> secret = account.secret();
    if (!secret) {
        return std::nullopt;
    }
    return QStringList{secret_key(*secret), account.name().value_or(QString()), account.issuer().value_or(QString())};
}

} // namespace

ImportPlan::ImportPlan(const QList<Account> &existing, const BackupReading &reading)
    : m_format(reading.format)
{
    QSet<QStringList> known;
    for (const Account &account : existing) {
        if (std::optional<QStringList> key = identity(account)) {
            known.insert(std::move(*key));
        }
    }
    m_entries.reserve(reading.entries.size());
    for (const BackupEntry &entry : reading.entries) {
        PlannedEntry planned;
        planned.number = entry.number;
        if (!entry.account) {
            planned.reason = entry.reason;
            planned.name = entry.name;
            planned.issuer = entry.issuer;
            m_entries.append(std::move(planned));
            continue;
        }
        planned.account = entry.account;
        const std::optional<QStringList> key = identity(*entry.account);
        // Later copies of an account in the file itself are already in after the first one.
        const bool already = key && known.contains(*key);
        if (key && !already) {
            known.insert(*key);
        }
        planned.fate = already ? Fate::AlreadyInList : Fate::New;
        planned.ticked = !already;
        m_entries.append(std::move(planned));
    }
}

bool ImportPlan::set_ticked(qsizetype index, bool ticked)
{
    if (index < 0 || index >= m_entries.size()) {
        return false;
    }
    PlannedEntry &entry = m_entries[index];
    if (entry.fate == Fate::Refused) {
        return !ticked;
    }
    entry.ticked = ticked;
    return true;
}

bool same_account(const Account &a, const Account &b)
{
    const std::optional<QStringList> key = identity(a);
    return key && key == identity(b);
}

QList<Account> apply(const QList<Account> &existing, const ImportPlan &plan)
{
    QList<Account> accounts = existing;
    for (const PlannedEntry &entry : plan.entries()) {
        if (entry.ticked && entry.fate != Fate::Refused && entry.account) {
            accounts.append(*entry.account);
        }
    }
    return accounts;
}

QString report_text(const ImportPlan &plan)
{
    int added = 0, already = 0, refused = 0, left_out = 0;
    for (const PlannedEntry &entry : plan.entries()) {
        if (entry.fate == Fate::Refused) {
            ++refused;
        } else if (entry.ticked) {
            ++added;
        } else if (entry.fate == Fate::AlreadyInList) {
            ++already;
        } else {
            ++left_out;
        }
    }
    // Whole sentences, each one key for the interface language.
    if (left_out > 0) {
        return TR_KEY("%1 added, %2 already in the list, %3 refused, %4 left out")
            .arg(added)
            .arg(already)
            .arg(refused)
            .arg(left_out);
    }
    return TR_KEY("%1 added, %2 already in the list, %3 refused").arg(added).arg(already).arg(refused);
}

} // namespace account_import
