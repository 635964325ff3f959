#include "screens/account_list_model.h"

#include "velmar_log.h"

#include <QColor>

#include <algorithm>

AccountListModel::AccountListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(&m_saver, &StoreSaver::results_ready, this, &AccountListModel::report_save_results, Qt::QueuedConnection);
}

int AccountListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_accounts.size());
}

namespace {

bool is_line_break(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x0b: // vertical tab
    case 0x0c: // form feed
    case 0x85: // next line
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString one_line(const QString &text)
{
    // Far more than a row or the code card can show; laying out millions of characters would stall the window.
    constexpr qsizetype MAX_SHOWN = 500;
    const bool cut = text.size() > MAX_SHOWN;
    const QStringView kept =
        cut ? QStringView(text).first(text.at(MAX_SHOWN - 1).isHighSurrogate() ? MAX_SHOWN - 1 : MAX_SHOWN) : text;
    if (!cut && std::none_of(kept.begin(), kept.end(), is_line_break)) {
        return text;
    }
    // Each run of breaks shows as one blank.
    QString shown;
    shown.reserve(kept.size() + 1);
    bool in_break = false;
    for (const QChar c : kept) {
        const bool line_break = is_line_break(c);
        if (!line_break) {
            shown += c;
        } else if (!in_break) {
            shown += u' ';
        }
        in_break = line_break;
    }
    if (cut) {
        shown += u'\u2026';
    }
    return shown;
}

QVariant AccountListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const int row = index.row();
    const Account &account = m_accounts.at(row);
    switch (role) {
    case NameRole:
        return one_line(account.name().value_or(QString()));
    case IssuerRole:
        return one_line(account.issuer().value_or(QString()));
    case BackgroundColorRole:
        // Alternating white and light grey; a selected row stays white.
        return (m_selected.at(row) || row % 2 == 0) ? QColor::fromRgbF(1, 1, 1, 1)
                                                    : QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1);
    case SelectedRole:
        return m_selected.at(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const
{
    return {
        {NameRole, "name"},
        {IssuerRole, "issuer"},
        {BackgroundColorRole, "background_color"},
        {SelectedRole, "selected"},
    };
}

void AccountListModel::reset(QList<Account> accounts)
{
    beginResetModel();
    m_accounts = std::move(accounts);
    m_selected.resize(m_accounts.size());
    for (qsizetype row = 0; row < m_accounts.size(); ++row) {
        m_selected[row] = marked(int(row));
    }
    endResetModel();
}

void AccountListModel::append(const QList<Account> &accounts)
{
    if (accounts.isEmpty()) {
        return;
    }
    const int first = int(m_accounts.size());
    beginInsertRows({}, first, first + int(accounts.size()) - 1);
    m_accounts.append(accounts);
    for (qsizetype row = first; row < m_accounts.size(); ++row) {
        m_selected.append(marked(int(row)));
    }
    endInsertRows();
}

void AccountListModel::insert(int row, const Account &account)
{
    row = std::clamp(row, 0, int(m_accounts.size()));
    beginInsertRows({}, row, row);
    m_accounts.insert(row, account);
    m_selected.insert(row, marked(row));
    endInsertRows();
}

void AccountListModel::remove(int row)
{
    if (row < 0 || row >= m_accounts.size()) {
        return;
    }
    beginRemoveRows({}, row, row);
    m_accounts.removeAt(row);
    m_selected.removeAt(row);
    endRemoveRows();
}

void AccountListModel::replace(int row, const Account &account)
{
    if (row < 0 || row >= m_accounts.size()) {
        return;
    }
    m_accounts[row] = account;
    m_selected[row] = marked(row);
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
}

void AccountListModel::set_selected(const std::optional<Account> &account)
{
    m_selected_account = account;
    for (qsizetype row = 0; row < m_accounts.size(); ++row) {
        const bool mark = marked(int(row));
        if (m_selected[row] != mark) {
            m_selected[row] = mark;
            const QModelIndex changed = index(int(row));
            Q_EMIT dataChanged(changed, changed, {SelectedRole, BackgroundColorRole});
        }
    }
}

bool AccountListModel::marked(int row) const
{
    return m_selected_account.has_value() && m_accounts.at(row) == *m_selected_account;
}

void AccountListModel::save(const QString &path)
{
    // The list is shared with the writer, not copied: the write costs this thread nothing.
    m_saver.save(path, m_accounts);
}

void AccountListModel::wait_for_saves()
{
    m_saver.wait_until_idle();
    report_save_results();
}

void AccountListModel::report_save_results()
{
    for (const StoreSaver::Result &result : m_saver.take_results()) {
        if (result.saved) {
            qCInfo(lc_store, "OTPApp: Guardadas %d cuentas en el archivo.", result.count);
        } else {
            qCCritical(lc_store).noquote() << "OTPApp: Error al guardar cuentas:" << result.error;
            Q_EMIT save_failed(result.error);
        }
    }
}
