#pragma once

#include "store/account.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// A text as one line: each run of line breaks becomes one blank, and past 500 characters it is cut with "…".
// Names and issuers are stored as they were typed, but a row or the code card has room for one line only.
QString one_line(const QString &text);

// The rows of the account list over MainScreen's accounts. The screen tells it where accounts were inserted
// or removed; refresh() brings every row's texts and selection mark up to date without recreating the rows,
// so the list keeps its scroll position.
class AccountListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by MainScreen")

public:
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        IssuerRole,
        BackgroundColorRole,
        SelectedRole,
    };

    AccountListModel(const QList<Account> &accounts, const std::optional<Account> &selected,
                     QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Around a change of the accounts list: begin before it, end after it.
    void begin_insert(int row);
    void end_insert();
    // count rows after the last one.
    void begin_append(int count);
    void end_append();
    void begin_remove(int row);
    void end_remove();
    void reset();
    void refresh();

    bool is_selected(int row) const { return m_selected.value(row); }

private:
    void recompute_selection();

    const QList<Account> &m_accounts;
    const std::optional<Account> &m_selected_account;
    QList<bool> m_selected; // one mark per row, in step with m_accounts outside a change
    int m_changing_row = -1;
    int m_changing_count = 0;
};
