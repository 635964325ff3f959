#include "screens/account_list_model.h"

#include "velmar_log.h"

#include <QColor>

#include <algorithm>

AccountListModel::AccountListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // The saver reports on its writer's thread; each outcome is shown here, on the list's.
    connect(&m_saver, &StoreSaver::reported, this, &AccountListModel::report_save_result, Qt::QueuedConnection);
    connect(&m_watcher, &StoreWatcher::changed, this, [this] {
        if (!m_path.isEmpty() && !m_forgotten) {
            m_saver.check(m_path);
        }
    });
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

// Lets every version go, each record wiped by its last holder; lists shared with another holder are left to it.
void wipe_histories(StoreSaver::Histories &history)
{
    if (history.isDetached()) {
        for (QList<account_sync::Version> &versions : history) {
            if (versions.isDetached()) {
                for (account_sync::Version &version : versions) {
                    version.record.wipe_if_last();
                }
            }
        }
    }
    history.clear();
}

// Makes change on list as apply_change does, and on history, the earlier versions by row of list (none, or one
// entry a row), in step: an account that goes in has none yet, an edited one keeps its own.
void apply_in_step(QList<Account> &list, StoreSaver::Histories &history, const AccountChange &change)
{
    if (!history.isEmpty()) {
        switch (change.kind) {
        case AccountChange::Kind::Insert:
            history.insert(std::clamp<qsizetype>(change.row, 0, list.size()), change.accounts.size(), {});
            break;
        case AccountChange::Kind::Append:
            history.resize(history.size() + change.accounts.size());
            break;
        case AccountChange::Kind::Replace:
            if (!change.accounts.isEmpty() && nearest_equal(list, change.before, change.row) < 0) {
                history.append(QList<account_sync::Version>());
            }
            break;
        case AccountChange::Kind::Remove:
            if (const qsizetype row = nearest_equal(list, change.before, change.row); row >= 0) {
                history.removeAt(row);
            }
            break;
        }
    }
    apply_change(list, change);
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

QList<account_sync::Version> AccountListModel::history(int row) const
{
    return row >= 0 && row < m_history.size() ? m_history.at(row) : QList<account_sync::Version>();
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
    wipe_history(); // the saver tells the new list's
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
    if (!m_history.isEmpty()) {
        m_history.resize(m_accounts.size());
    }
    for (qsizetype row = first; row < m_accounts.size(); ++row) {
        m_selected.append(marked(int(row)));
    }
    endInsertRows();
    record(AccountChange::append(accounts));
}

void AccountListModel::insert(int row, const Account &account)
{
    row = std::clamp(row, 0, int(m_accounts.size()));
    beginInsertRows({}, row, row);
    m_accounts.insert(row, account);
    if (!m_history.isEmpty()) {
        m_history.insert(row, {});
    }
    m_selected.insert(row, marked(row));
    endInsertRows();
    record(AccountChange::insert(row, account));
}

void AccountListModel::remove(int row)
{
    if (row < 0 || row >= m_accounts.size()) {
        return;
    }
    const Account removed = m_accounts.at(row);
    beginRemoveRows({}, row, row);
    m_accounts.removeAt(row);
    if (!m_history.isEmpty()) {
        m_history.removeAt(row);
    }
    m_selected.removeAt(row);
    endRemoveRows();
    record(AccountChange::remove(row, removed));
}

void AccountListModel::replace(int row, const Account &account)
{
    if (row < 0 || row >= m_accounts.size()) {
        return;
    }
    const Account before = std::exchange(m_accounts[row], account);
    m_selected[row] = marked(row);
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
    record(AccountChange::replace(row, before, account));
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

void AccountListModel::record(const AccountChange &change) { m_unsaved.append(change); }

void AccountListModel::watch(const QString &path)
{
    m_path = path;
    m_watcher.watch(path);
}

void AccountListModel::save(const QString &path)
{
    m_path = path;
    for (const AccountChange &change : std::exchange(m_unsaved, {})) {
        m_last_change = m_saver.save(path, change);
        m_unconfirmed.append({m_last_change, change});
    }
}

quint64 AccountListModel::save_under(const JsonStore::Key &key)
{
    save(m_path);
    m_last_change = m_saver.save_under(m_path, key);
    m_unconfirmed.append({m_last_change, AccountChange::append({})});
    return m_last_change;
}

void AccountListModel::forget()
{
    save(m_path);
    m_forgotten = true;
    m_unconfirmed.clear();
    m_selected_account.reset();
    // The saver's copies go first, so the list's are the last holders of the records and wipe them.
    m_saver.forget();
    beginResetModel();
    wipe_accounts(m_accounts);
    wipe_history();
    m_device.clear();
    m_selected.clear();
    endResetModel();
    Q_EMIT history_changed();
}

void AccountListModel::wipe_history() { wipe_histories(m_history); }

void AccountListModel::report_save_result(StoreSaver::Result result)
{
    if (m_forgotten) {
        // Told before the lock, arrived after it: nothing of it is shown, and its records are wiped.
        if (result.read_from_file) {
            wipe_accounts(*result.read_from_file);
        }
        if (result.history) {
            wipe_accounts(result.history->accounts);
            wipe_histories(result.history->versions);
        }
        m_reported_change = std::max(m_reported_change, result.last_change);
        Q_EMIT save_reported(result.last_change);
        return;
    }
    if (result.saved) {
        qCInfo(lc_store, "OTPApp: Guardadas %d cuentas en el archivo.", result.count);
        m_unconfirmed.removeIf([&result](const Sent &sent) { return sent.number <= result.last_change; });
        m_saved_change = std::max(m_saved_change, result.last_change);
    } else if (!result.error.isEmpty() && result.last_change == 0) {
        // Only looked at: the file became unreadable, and no change of the window's was waiting.
        qCCritical(lc_store).noquote() << "OTPApp: Error al cargar cuentas:" << result.error;
        Q_EMIT file_unreadable(result.error);
    } else if (!result.error.isEmpty()) {
        qCCritical(lc_store).noquote() << "OTPApp: Error al guardar cuentas:" << result.error;
        Q_EMIT save_failed(result.error);
    }
    if (result.history) {
        // By row of the saver's list; the rows are that list with what the window changed since and the saver has
        // not made yet on top, so the history is brought through the same changes.
        StoreSaver::Result::History &told = *result.history;
        for (const Sent &sent : std::as_const(m_unconfirmed)) {
            apply_in_step(told.accounts, told.versions, sent.change);
        }
        for (const AccountChange &change : std::as_const(m_unsaved)) {
            apply_in_step(told.accounts, told.versions, change);
        }
        wipe_history();
        m_history = std::move(told.versions);
        if (!m_history.isEmpty()) {
            m_device = told.device;
        }
        told.accounts = {};
    }
    if (result.read_from_file) {
        // What the file holds, with what the window changed since and the file does not hold yet on top.
        QList<Account> shown = std::move(*result.read_from_file);
        for (const Sent &sent : std::as_const(m_unconfirmed)) {
            apply_change(shown, sent.change);
        }
        for (const AccountChange &change : std::as_const(m_unsaved)) {
            apply_change(shown, change);
        }
        qCInfo(lc_store, "OTPApp: Otro programa cambió el archivo; %d cuentas en él.", int(shown.size()));
        show_list(std::move(shown));
        Q_EMIT read_from_file();
    }
    if (result.history) {
        Q_EMIT history_changed();
    }
    m_reported_change = std::max(m_reported_change, result.last_change);
    Q_EMIT save_reported(result.last_change);
}

void AccountListModel::show_list(QList<Account> accounts)
{
    // The rows alike at both ends stay as they are (with their delegates and the view's place); only the middle
    // is removed and inserted anew.
    const qsizetype old_size = m_accounts.size();
    const qsizetype new_size = accounts.size();
    qsizetype head = 0;
    while (head < old_size && head < new_size && m_accounts.at(head) == accounts.at(head)) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < old_size - head && tail < new_size - head &&
           m_accounts.at(old_size - 1 - tail) == accounts.at(new_size - 1 - tail)) {
        ++tail;
    }
    const qsizetype removed = old_size - head - tail;
    const qsizetype inserted = new_size - head - tail;
    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_accounts.remove(head, removed);
        m_selected.remove(head, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        m_accounts = std::move(accounts); // alike outside the middle, so the whole list can be taken
        m_selected.insert(head, inserted, false);
        for (qsizetype row = head; row < head + inserted; ++row) {
            m_selected[row] = marked(int(row));
        }
        endInsertRows();
    } else {
        m_accounts = std::move(accounts);
    }
}
