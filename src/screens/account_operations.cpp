#include "screens/account_operations.h"

#include "screens/account_list_model.h"
#include "screens/notices.h"
#include "translations/tr_key.h"
#include "velmar_config.h"
#include "velmar_log.h"

#include <algorithm>

namespace {

Account sample_account()
{
    nlohmann::ordered_json sample = nlohmann::ordered_json::object();
    sample["name"] = "Test Account [Default]";
    sample["secret"] = VELMAR_SAMPLE_SECRET;
    sample["issuer"] = "Mirrowdale";
    sample["digits"] = 6;
    sample["period"] = 30;
    return Account(std::move(sample));
}

} // namespace

AccountOperations::AccountOperations(AccountListModel *accounts, QString store_path, Notices *notices,
                                     QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_store_path(std::move(store_path))
    , m_notices(notices)
{
    connect(m_accounts, &AccountListModel::save_failed, this, [this](const QString &error) {
        m_notices->show_export_feedback(TR_KEY("The change was not saved:") + u'\n' + error);
    });
    connect(m_accounts, &AccountListModel::file_unreadable, m_notices, &Notices::show_export_feedback);
}

const QList<Account> &AccountOperations::accounts() const { return m_accounts->accounts(); }

void AccountOperations::load(const StoreOpener &open_store)
{
    qCInfo(lc_store) << "load_accounts: Intentando cargar las cuentas ";
    QString error;
    bool first_run = false;
    QList<Account> accounts;
    std::optional<JsonStore> store = open_store(&error);
    if (!store) {
        qCCritical(lc_store).noquote() << "OTPApp: Error al cargar cuentas:" << error;
        // The list shows empty; the user must know why, and that nothing was lost.
        m_notices->show_export_feedback(JsonStore::unreadable_message(m_store_path, error));
    } else {
        qCInfo(lc_store).noquote() << "Ruta de las cuentas:" << store->path();
        qCInfo(lc_store).noquote() << "OTPApp: Buscando archivo de cuentas en:" << store->path();
        qCInfo(lc_store).noquote() << "OTPApp: ¿Existe el archivo?:" << (store->file_exists() ? "True" : "False");
        StoredAccounts stored = take_accounts(*store);
        switch (stored.state) {
        case StoredAccounts::State::Read:
            // Moved, not copied: the records live in the list from now on, and the next save writes them anew.
            accounts = std::move(stored.accounts);
            qCInfo(lc_store, "OTPApp: Cargadas %d cuentas desde el archivo.", int(accounts.size()));
            break;
        case StoredAccounts::State::Malformed:
            qCWarning(lc_store) << "OTPApp: El archivo accounts.json existe pero tiene un formato inesperado.";
            break;
        case StoredAccounts::State::Absent:
            qCInfo(lc_store) << "OTPApp: No se encontró archivo de cuentas válido.";
            if (!store->file_exists()) {
                qCInfo(lc_store) << "OTPApp: Creando cuenta por defecto porque el archivo no existe.";
                first_run = true;
            } else {
                qCWarning(lc_store) << "OTPApp: El archivo existe pero store.exists('accounts') es False. No se "
                                       "creará cuenta por defecto.";
            }
            break;
        }
        // The writer keeps what was read: saves need not read the file again.
        m_accounts->adopt_store(std::move(*store), accounts);
    }
    // Announced before the data changes: a view already showing the old list is told first.
    m_accounts->reset(std::move(accounts));
    m_accounts->watch(m_store_path);
    if (first_run) {
        m_accounts->append({sample_account()});
        save();
    }
}

void AccountOperations::save() { m_accounts->save(m_store_path); }

void AccountOperations::add(const Account &account)
{
    m_accounts->append({account});
    save();
}

void AccountOperations::replace(int row, const Account &account)
{
    m_accounts->replace(row, account);
    save();
}

void AccountOperations::append(const QList<Account> &accounts)
{
    if (accounts.isEmpty()) {
        return;
    }
    m_accounts->append(accounts);
    save();
}

bool AccountOperations::remove(const Account &account)
{
    const qsizetype row = m_accounts->index_of(account);
    if (row < 0) {
        return false;
    }
    // A copy: the row's record goes with the row.
    const Account removed = account;
    m_accounts->remove(int(row));
    save();
    m_deletions.append({++m_last_deletion, int(row), removed});
    Q_EMIT account_deleted(m_last_deletion, one_line(removed.name().value_or(QString())));
    return true;
}

std::optional<Account> AccountOperations::undo(int deletion)
{
    const auto found = std::find_if(m_deletions.cbegin(), m_deletions.cend(),
                                    [deletion](const Deletion &entry) { return entry.id == deletion; });
    if (found == m_deletions.cend()) {
        return std::nullopt;
    }
    const Deletion restored = *found;
    m_deletions.erase(found);
    m_accounts->insert(std::min(restored.row, int(accounts().size())), restored.account);
    qCInfo(lc_screens) << "Cuenta restaurada tras deshacer el borrado";
    save();
    Q_EMIT deletion_undone(deletion);
    return restored.account;
}

std::optional<Account> AccountOperations::undo_last()
{
    return m_deletions.isEmpty() ? std::nullopt : undo(m_deletions.last().id);
}

void AccountOperations::forget(int deletion)
{
    m_deletions.removeIf([deletion](const Deletion &entry) { return entry.id == deletion; });
}
