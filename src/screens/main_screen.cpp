#include "screens/main_screen.h"

#include "import/import_plan.h"
#include "screens/account_operations.h"
#include "screens/export_screen.h"
#include "screens/notices.h"
#include "shell/screen_manager.h"
#include "totp_logic/totp.h"
#include "translations/tr_key.h"
#include "translations/translations.h"
#include "velmar_log.h"

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <utility>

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

MainScreen::MainScreen(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
    , m_time_left_color(colors::text())
{
    qCInfo(lc_screens, "Widgets hijos iniciales: %d", int(children().size()));
    m_update_event.setInterval(1000);
    connect(&m_update_event, &QTimer::timeout, this, &MainScreen::update_otp_timer);
    connect(m_services.accounts, &AccountListModel::read_from_file, this, &MainScreen::on_read_from_file);
    connect(m_services.operations, &AccountOperations::account_deleted, this, &MainScreen::account_deleted);
    connect(m_services.operations, &AccountOperations::deletion_undone, this, &MainScreen::deletion_undone);
    connect(m_services.accounts, &AccountListModel::save_reported, this, &MainScreen::on_save_reported);
}

void MainScreen::set_clock(std::function<qint64()> clock) { m_clock = std::move(clock); }

void MainScreen::load_accounts()
{
    m_services.operations->load(m_services.open_store);
    build_accounts_list();
    keep_a_selection();
}

void MainScreen::save_accounts()
{
    m_services.operations->save();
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
    if (m_selected_account && m_services.accounts->index_of(*m_selected_account) < 0) {
        clear_selection();
    }
    build_accounts_list();
    keep_a_selection();
}

void MainScreen::build_accounts_list() { m_services.accounts->set_selected(m_selected_account); }

void MainScreen::select_account(const Account &account)
{
    m_selected_account = account;
    m_counter_code.reset();
    m_account_name_text = one_line(account.name().value_or(QString()));
    start_timer();
    build_accounts_list();
    Q_EMIT selection_changed();
}

void MainScreen::select_account(int row)
{
    if (row >= 0 && row < accounts().size()) {
        select_account(accounts().at(row));
    }
}

void MainScreen::delete_account(const Account &account)
{
    const qsizetype row = m_services.accounts->index_of(account);
    const bool selected = m_selected_account && *m_selected_account == account;
    if (!m_services.operations->remove(account)) {
        return;
    }
    // The selection goes to the neighbour, as in a file manager: the row that took the deleted one's place, or
    // the one before it at the end. Deleting from the top again and again goes down the list, not back to it.
    if (selected && !accounts().isEmpty()) {
        select_account(accounts().at(std::min(row, accounts().size() - 1)));
    } else if (selected) {
        clear_selection();
    }
    build_accounts_list();
    keep_a_selection();
}

bool MainScreen::undo_delete(int deletion)
{
    const std::optional<Account> restored = m_services.operations->undo(deletion);
    if (restored) {
        select_account(*restored);
    }
    return restored.has_value();
}

bool MainScreen::undo_last_delete()
{
    const std::optional<Account> restored = m_services.operations->undo_last();
    if (restored) {
        select_account(*restored);
    }
    return restored.has_value();
}

void MainScreen::forget_delete(int deletion) { m_services.operations->forget(deletion); }

bool MainScreen::can_undo() const { return m_services.operations->can_undo(); }

void MainScreen::delete_account(int row)
{
    if (row >= 0 && row < accounts().size()) {
        delete_account(Account(accounts().at(row)));
    }
}

void MainScreen::add_account_callback(const Account &account)
{
    // The same account again (secret, name and issuer, as the restore tells them apart) is not added twice: the
    // one in the list is selected, and the user told.
    const auto existing = std::find_if(accounts().cbegin(), accounts().cend(),
                                       [&account](const Account &listed) { return account_import::same_account(listed, account); });
    if (existing != accounts().cend()) {
        select_account(*existing);
        show_copy_feedback(TR_KEY("%1 is already in the list").arg(one_line(account.name().value_or(QString()))));
    } else {
        m_services.operations->add(account);
        select_account(account);
    }
    m_services.sm->switch_to(ScreenManager::Screen::Main, ScreenManager::Direction::Right);
}

void MainScreen::append_accounts(const QList<Account> &accounts)
{
    if (accounts.isEmpty()) {
        return;
    }
    m_services.operations->append(accounts);
    // The first account restored is selected, and so shown, wherever the list was.
    select_account(accounts.first());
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
        Q_EMIT qr_code_requested(accounts().at(row));
    }
}

void MainScreen::export_accounts() { m_services.export_screen->export_accounts(); }

void MainScreen::_save_file_to_downloads(const QString &filename, const QString &content)
{
    m_services.export_screen->_save_file_to_downloads(filename, content);
}

void MainScreen::_on_permissions_GRANTED(const QStringList &permissions, const QList<bool> &grants,
                                         const QString &filename, const QString &content)
{
    m_services.export_screen->_on_permissions_GRANTED(permissions, grants, filename, content);
}

void MainScreen::open_donations() { Q_EMIT donations_requested(); }

void MainScreen::show_copy_feedback(const QString &message) { m_services.notices->show_copy_feedback(message); }

void MainScreen::show_export_feedback(const QString &message) { m_services.notices->show_export_feedback(message); }

void MainScreen::edited_account_callback(int row, const Account &account)
{
    m_services.operations->replace(row, account);
    select_account(account);
}

void MainScreen::clear_selection()
{
    m_selected_account.reset();
    m_counter_code.reset();
    m_account_name_text = NO_SELECTION_TEXT;
    stop_timer();
    update_otp_display();
    Q_EMIT selection_changed();
}

void MainScreen::restore_selected_account(const Account &account)
{
    m_selected_account = account;
    m_counter_code.reset();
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
    const std::optional<totp_logic::CodeKind> kind = account.kind();

    if (const std::optional<QString> code = current_code(); code && kind == totp_logic::CodeKind::Hotp) {
        // The stored counter's code is made only to know that one can be: it shows on request alone.
        m_otp_text = m_counter_code ? group_code(*m_counter_code) : PLACEHOLDER_CODE;
    } else if (code) {
        // Steam's five characters are read as one word; digits in two groups.
        m_otp_text = kind == totp_logic::CodeKind::Steam ? *code : group_code(*code);
    } else if (!period || *period < 1) {
        m_otp_text = m_services.texts->lookup(TR_KEY("Invalid period"));
    } else if (!kind) {
        m_otp_text = m_services.texts->lookup(TR_KEY("Invalid account type"));
    } else if (!account.algorithm()) {
        m_otp_text = m_services.texts->lookup(TR_KEY("Invalid algorithm"));
    } else if (kind == totp_logic::CodeKind::Hotp && !account.counter()) {
        m_otp_text = m_services.texts->lookup(TR_KEY("Invalid counter"));
    } else if (kind != totp_logic::CodeKind::Steam && (!digits || *digits < 1 || *digits > totp_logic::MAX_DIGITS)) {
        m_otp_text = m_services.texts->lookup(TR_KEY("Invalid digits"));
    } else {
        m_otp_text = m_services.texts->lookup(TR_KEY("Invalid secret"));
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

bool MainScreen::counter_based() const
{
    return m_selected_account && m_selected_account->kind() == totp_logic::CodeKind::Hotp;
}

void MainScreen::show_next_code() { advance_counter(false); }

void MainScreen::advance_counter(bool copy)
{
    const std::optional<totp_logic::CodeParameters> parameters =
        counter_based() ? m_selected_account->code_parameters() : std::nullopt;
    const qsizetype row = parameters ? m_services.accounts->index_of(*m_selected_account) : -1;
    if (m_advance || row < 0 || parameters->counter == std::numeric_limits<quint64>::max()) {
        return;
    }
    // As RFC 4226 apps do, the code is the stored counter's and the store then holds the next one: the code
    // shown was never shown before, and a failed write leaves it unshown, used up all the same (the server's
    // look-ahead window takes the one after it).
    const std::optional<QString> code = totp_logic::generate_code(*parameters, now());
    if (!code) {
        return;
    }
    nlohmann::ordered_json record = m_selected_account->json();
    record["counter"] = parameters->counter + 1;
    const Account advanced(std::move(record));
    m_services.operations->replace(int(row), advanced);
    m_advance = CounterAdvance{m_services.accounts->last_change(), advanced, *code, copy};
    m_selected_account = advanced;
    m_counter_code.reset();
    build_accounts_list();
    update_otp_display();
}

void MainScreen::on_save_reported(quint64 last_change)
{
    if (!m_advance || last_change < m_advance->change) {
        return;
    }
    const CounterAdvance advance = *std::exchange(m_advance, std::nullopt);
    if (m_services.accounts->saved_change() < advance.change || m_selected_account != advance.advanced) {
        return; // not written (the save's notice says so), or another account is shown by now
    }
    m_counter_code = advance.code;
    update_otp_display();
    if (advance.copy) {
        copy_code(advance.code, COUNTER_CODE_ON_CLIPBOARD);
    }
}

void MainScreen::update_otp_timer()
{
    if (!m_selected_account || counter_based()) {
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
