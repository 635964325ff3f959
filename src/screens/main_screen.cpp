#include "screens/main_screen.h"

#include "screens/export_screen.h"
#include "screens/notices.h"
#include "screens/qr_code_screen.h"
#include "screens/support_screen.h"
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "totp_logic/totp.h"
#include "velmar_config.h"
#include "velmar_log.h"
#include "translations/tr_key.h"

#include <QDateTime>

#include <algorithm>

namespace colors {
QColor primary() { return QColor(QStringLiteral("#29A670")); }
QColor accent() { return QColor(QStringLiteral("#F54336")); }
QColor text() { return QColor(QStringLiteral("#333333")); }
} // namespace colors

QString group_code(const QString &code)
{
    const qsizetype half = code.size() == 6 ? 3 : code.size() == 8 ? 4 : code.size() / 2;
    return code.left(half) + u' ' + code.mid(half);
}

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


MainScreen::MainScreen(OTPApp *app, QObject *parent, Accounts accounts)
    : QObject(parent)
    , m_app(app)
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
    , m_time_left_color(colors::text())
{
    qCInfo(lc_screens, "Widgets hijos iniciales: %d", int(children().size()));
    m_update_event.setInterval(1000);
    connect(&m_update_event, &QTimer::timeout, this, &MainScreen::update_otp_timer);
    // Every screen's notices show through this screen's signals, which the layout listens to.
    connect(m_app->notices(), &Notices::copy_feedback_requested, this, &MainScreen::copy_feedback_requested);
    connect(m_app->notices(), &Notices::export_feedback_requested, this, &MainScreen::export_feedback_requested);
    connect(&m_list_model, &AccountListModel::save_failed, this, [this](const QString &error) {
        show_export_feedback(TR_KEY("The change was not saved:") + u'\n' + error);
    });
    connect(&m_list_model, &AccountListModel::file_unreadable, this, &MainScreen::show_export_feedback);
    connect(&m_list_model, &AccountListModel::read_from_file, this, &MainScreen::on_read_from_file);
    m_export_screen = new ExportScreen(&m_list_model, m_app->notices(),
                                       {m_app->platform_id(), m_app->user_data_dir(), m_app->android_bridge()}, this);
    if (accounts == Accounts::LoadNow) {
        load_accounts();
        build_accounts_list();
    }
}

void MainScreen::set_clock(std::function<qint64()> clock) { m_clock = std::move(clock); }

std::optional<JsonStore> MainScreen::get_store(QString *error) const { return m_app->get_accounts_store(error); }

void MainScreen::load_accounts()
{
    qCInfo(lc_store) << "load_accounts: Intentando cargar las cuentas ";
    QString error;
    bool first_run = false;
    QList<Account> accounts;
    std::optional<JsonStore> store = get_store(&error);
    if (!store) {
        qCCritical(lc_store).noquote() << "OTPApp: Error al cargar cuentas:" << error;
        // The list shows empty; the user must know why, and that nothing was lost.
        show_export_feedback(JsonStore::unreadable_message(m_app->accounts_file_path(), error));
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
        m_list_model.adopt_store(std::move(*store), accounts);
    }
    // Announced before the data changes: a view already showing the old list is told first.
    m_list_model.reset(std::move(accounts));
    m_list_model.watch(m_app->accounts_file_path());
    if (first_run) {
        m_list_model.append({sample_account()});
        save_accounts();
    }
    keep_a_selection();
}

void MainScreen::save_accounts()
{
    m_list_model.save(m_app->accounts_file_path());
    build_accounts_list();
}

void MainScreen::keep_a_selection()
{
    if (!accounts().isEmpty() && !m_selected_account) {
        select_account(accounts().first());
    } else if (accounts().isEmpty() && m_selected_account) {
        clear_selection();
    }
}

void MainScreen::on_read_from_file()
{
    // The selection stays on its account while the file still holds it.
    if (m_selected_account && m_list_model.index_of(*m_selected_account) < 0) {
        clear_selection();
    }
    build_accounts_list();
    keep_a_selection();
}

void MainScreen::build_accounts_list() { m_list_model.set_selected(m_selected_account); }

void MainScreen::select_account(const Account &account)
{
    m_selected_account = account;
    m_account_name_text = one_line(account.name().value_or(QString()));
    start_timer();
    build_accounts_list();
}

void MainScreen::select_account(int row)
{
    if (row >= 0 && row < accounts().size()) {
        select_account(accounts().at(row));
    }
}

void MainScreen::delete_account(const Account &account)
{
    const qsizetype row = m_list_model.index_of(account);
    if (row < 0) {
        return;
    }
    m_list_model.remove(int(row));
    if (m_selected_account && *m_selected_account == account) {
        clear_selection();
    }
    save_accounts();
    keep_a_selection();
    m_deletions.append({++m_last_deletion, int(row), account});
    Q_EMIT account_deleted(m_last_deletion, one_line(account.name().value_or(QString())));
}

bool MainScreen::undo_delete(int deletion)
{
    const auto found = std::find_if(m_deletions.cbegin(), m_deletions.cend(),
                                    [deletion](const Deletion &entry) { return entry.id == deletion; });
    if (found == m_deletions.cend()) {
        return false;
    }
    const Deletion restored = *found;
    m_deletions.erase(found);
    // Its old place, or the end when later deletions have shortened the list.
    m_list_model.insert(std::min(restored.row, int(accounts().size())), restored.account);
    qCInfo(lc_screens) << "Cuenta restaurada tras deshacer el borrado";
    save_accounts();
    select_account(restored.account);
    Q_EMIT deletion_undone(deletion);
    return true;
}

bool MainScreen::undo_last_delete() { return !m_deletions.isEmpty() && undo_delete(m_deletions.last().id); }

void MainScreen::forget_delete(int deletion)
{
    m_deletions.removeIf([deletion](const Deletion &entry) { return entry.id == deletion; });
}

void MainScreen::delete_account(int row)
{
    if (row >= 0 && row < accounts().size()) {
        delete_account(Account(accounts().at(row)));
    }
}

void MainScreen::add_account_callback(const Account &account)
{
    m_list_model.append({account});
    save_accounts();
    select_account(account);
    m_app->sm()->switch_to(ScreenManager::Screen::Main, ScreenManager::Direction::Right);
}

void MainScreen::append_accounts(const QList<Account> &accounts)
{
    if (accounts.isEmpty()) {
        return;
    }
    m_list_model.append(accounts);
    save_accounts();
    keep_a_selection(); // a restore into an empty list selects its first account
}

void MainScreen::edit_account(const Account &account) { Q_EMIT edit_requested(account); }

void MainScreen::edit_account(int row)
{
    if (row >= 0 && row < accounts().size()) {
        edit_account(Account(accounts().at(row)));
    }
}

void MainScreen::show_qr_code(int row)
{
    if (row >= 0 && row < accounts().size()) {
        m_app->qr_code_screen()->show_for(accounts().at(row));
    }
}

void MainScreen::export_accounts() { m_export_screen->export_accounts(); }

void MainScreen::_save_file_to_downloads(const QString &filename, const QString &content)
{
    m_export_screen->_save_file_to_downloads(filename, content);
}

void MainScreen::_on_permissions_GRANTED(const QStringList &permissions, const QList<bool> &grants,
                                         const QString &filename, const QString &content)
{
    m_export_screen->_on_permissions_GRANTED(permissions, grants, filename, content);
}

void MainScreen::open_donations() { m_app->support_screen()->open_donations(); }

void MainScreen::show_copy_feedback(const QString &message) { m_app->notices()->show_copy_feedback(message); }

void MainScreen::show_export_feedback(const QString &message) { m_app->notices()->show_export_feedback(message); }

void MainScreen::replace_account(int row, const Account &account) { m_list_model.replace(row, account); }

void MainScreen::edited_account_callback(int row, const Account &account)
{
    replace_account(row, account);
    save_accounts();
    select_account(account);
}

void MainScreen::clear_selection()
{
    m_selected_account.reset();
    m_account_name_text = NO_SELECTION_TEXT;
    stop_timer();
    update_otp_display();
}

void MainScreen::restore_selected_account(const Account &account)
{
    m_selected_account = account;
    m_account_name_text = one_line(account.name().value_or(QString()));
    Q_EMIT display_changed();
}

void MainScreen::stop_timer() { m_update_event.stop(); }

void MainScreen::start_timer()
{
    m_update_event.stop();
    update_otp_display();
    m_update_event.start();
}

void MainScreen::update_otp_display()
{
    if (!m_selected_account) {
        m_otp_text = PLACEHOLDER_CODE;
        m_time_left_text = QStringLiteral("30s");
        m_time_left = 30;
        m_time_max = 30;
        Q_EMIT display_changed();
        Q_EMIT countdown_changed();
        return;
    }
    const Account &account = *m_selected_account;
    const std::optional<int> digits = account.digits();
    const std::optional<int> period = account.period();

    if (const std::optional<QString> code = current_code()) {
        m_otp_text = group_code(*code);
    } else if (!period || *period < 1) {
        m_otp_text = m_app->translations().lookup(TR_KEY("Invalid period"));
    } else if (!digits || *digits < 1 || *digits > totp_logic::MAX_DIGITS) {
        m_otp_text = m_app->translations().lookup(TR_KEY("Invalid digits"));
    } else {
        m_otp_text = m_app->translations().lookup(TR_KEY("Invalid secret"));
    }

    const int step = period && *period >= 1 ? *period : 0;
    m_time_max = step;
    set_time_left(totp_logic::seconds_left_in_step(now(), step));
    Q_EMIT display_changed();
    Q_EMIT countdown_changed();
}

std::optional<QString> MainScreen::current_code() const
{
    const std::optional<totp_logic::CodeParameters> parameters =
        m_selected_account ? m_selected_account->code_parameters() : std::nullopt;
    return parameters ? totp_logic::generate_code(*parameters, now()) : std::nullopt;
}

void MainScreen::update_otp_timer()
{
    if (!m_selected_account) {
        return;
    }
    const std::optional<int> period = m_selected_account->period();
    const int step = period && *period >= 1 ? *period : 0;
    set_time_left(totp_logic::seconds_left_in_step(now(), step));
    Q_EMIT countdown_changed();
    if (step > 0 && m_time_left == step) {
        update_otp_display();
    }
}

void MainScreen::set_time_left(int time_left)
{
    m_time_left = time_left;
    m_time_left_text = QString::number(time_left) + u's';
    m_time_left_color = time_left <= 5 ? colors::accent() : colors::text();
}

void MainScreen::on_enter()
{
    if (!m_selected_account && !accounts().isEmpty()) {
        select_account(accounts().first());
    }
}
