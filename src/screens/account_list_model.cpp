#include "screens/account_list_model.h"

#include <QColor>
#include <QRegularExpression>

AccountListModel::AccountListModel(const QList<Account> &accounts, const std::optional<Account> &selected,
                                   QObject *parent)
    : QAbstractListModel(parent)
    , m_accounts(accounts)
    , m_selected_account(selected)
{
    recompute_selection();
}

int AccountListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_selected.size());
}

QString one_line(const QString &text)
{
    // Far more than a row or the code card can show; laying out millions of characters would stall the window.
    constexpr qsizetype MAX_SHOWN = 500;
    static const QRegularExpression line_breaks(QStringLiteral("[\\r\\n\\x{0b}\\x{0c}\\x{85}\\x{2028}\\x{2029}]+"));
    QString shown = text;
    if (shown.size() > MAX_SHOWN) {
        const qsizetype cut = shown.at(MAX_SHOWN - 1).isHighSurrogate() ? MAX_SHOWN - 1 : MAX_SHOWN;
        shown = shown.first(cut) + u'\u2026';
    }
    if (shown.contains(line_breaks)) {
        shown.replace(line_breaks, QStringLiteral(" "));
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

void AccountListModel::begin_insert(int row)
{
    m_changing_row = row;
    beginInsertRows({}, row, row);
}

void AccountListModel::end_insert()
{
    m_selected.insert(m_changing_row, false);
    endInsertRows();
}

void AccountListModel::begin_append(int count)
{
    m_changing_row = int(m_selected.size());
    m_changing_count = count;
    beginInsertRows({}, m_changing_row, m_changing_row + count - 1);
}

void AccountListModel::end_append()
{
    m_selected.insert(m_changing_row, m_changing_count, false);
    endInsertRows();
}

void AccountListModel::begin_remove(int row)
{
    m_changing_row = row;
    beginRemoveRows({}, row, row);
}

void AccountListModel::end_remove()
{
    m_selected.removeAt(m_changing_row);
    endRemoveRows();
}

void AccountListModel::reset()
{
    beginResetModel();
    recompute_selection();
    endResetModel();
}

void AccountListModel::refresh()
{
    Q_ASSERT(m_selected.size() == m_accounts.size());
    recompute_selection();
    if (!m_selected.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(int(m_selected.size()) - 1));
    }
}

void AccountListModel::recompute_selection()
{
    m_selected.resize(m_accounts.size());
    for (qsizetype row = 0; row < m_accounts.size(); ++row) {
        m_selected[row] = m_selected_account.has_value() && m_accounts.at(row) == *m_selected_account;
    }
}
