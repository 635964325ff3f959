#pragma once

#include "screens/account_list_model.h"
#include "store/account.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

class AccountOperations;
class AndroidBridge;
class Clipboard;
class ExportScreen;
class Notices;
class ScreenManager;
namespace translations {
class Table;
}

// The "main" screen: the account list and the selected account's live code with its countdown. The list and
// its store belong to the list model, the changes a person makes to it to the account operations; the export is
// a controller of its own, and the QR code popup and the support popup are asked for by signals. This screen
// keeps the selection and the one code it shows.
class MainScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")
    Q_PROPERTY(AccountListModel *accounts_list_box READ accounts_list_box CONSTANT FINAL)
    Q_PROPERTY(QString account_name_text READ account_name_text NOTIFY display_changed FINAL)
    Q_PROPERTY(QString issuer_text READ issuer_text NOTIFY display_changed FINAL)
    Q_PROPERTY(QString otp_text READ otp_text NOTIFY display_changed FINAL)
    Q_PROPERTY(QString time_left_text READ time_left_text NOTIFY countdown_changed FINAL)
    Q_PROPERTY(QColor time_left_color READ time_left_color NOTIFY countdown_changed FINAL)
    Q_PROPERTY(int time_left READ time_left NOTIFY countdown_changed FINAL)
    Q_PROPERTY(int time_max READ time_max NOTIFY display_changed FINAL)
    Q_PROPERTY(bool has_selection READ has_selection NOTIFY display_changed FINAL)
    // The selected account counts its codes (HOTP): the card shows no countdown, and a code only on request.
    Q_PROPERTY(bool counter_based READ counter_based NOTIFY display_changed FINAL)
    // The export's controller: the layout shows its question while it asks.
    Q_PROPERTY(ExportScreen *export_screen READ export_screen CONSTANT FINAL)
    Q_MOC_INCLUDE("screens/export_screen.h")

public:
    static inline const QString NO_SELECTION_TEXT = QStringLiteral("Selecciona una cuenta");
    static inline const QString PLACEHOLDER_CODE = QStringLiteral("--- ---");
    // A copied HOTP code stays on the clipboard this long: it holds until it is used, but not for ever.
    static constexpr std::chrono::seconds COUNTER_CODE_ON_CLIPBOARD{30};

    // What the screen uses of the app. The accounts are loaded by load_accounts(), which the app calls once the
    // layout is up (the store is meanwhile read on another thread).
    struct Services
    {
        AccountListModel *accounts = nullptr;
        AccountOperations *operations = nullptr;
        ExportScreen *export_screen = nullptr;
        ScreenManager *sm = nullptr;
        Clipboard *clipboard = nullptr;
        Notices *notices = nullptr;
        const translations::Table *texts = nullptr;
        AndroidBridge *android_bridge = nullptr;
        // Opens the store for load_accounts().
        std::function<std::optional<JsonStore>(QString *error)> open_store;
    };

    explicit MainScreen(Services services, QObject *parent = nullptr);

    // Tests pin the wall clock (Unix seconds); the default reads the system clock.
    void set_clock(std::function<qint64()> clock);

    const QList<Account> &accounts() const { return m_services.accounts->accounts(); }
    const std::optional<Account> &selected_account() const { return m_selected_account; }
    bool timer_running() const { return m_update_event.isActive(); }

    // The list as the store holds it; the first account is selected.
    void load_accounts();
    // Writes the changes made to the list in the background; a failure is told in the backup notice when the
    // write has failed. The selection is the operations' business, not the save's.
    void save_accounts();
    // The list shows what another program put in the store: the selection stays where its account still is.
    void on_read_from_file();

    void build_accounts_list();
    void select_account(const Account &account);
    Q_INVOKABLE void select_account(int row);
    // Deletes the first account equal to the given one, at once (the change is saved), and offers to undo it:
    // account_deleted asks the layout for a notice with an Undo control. A selected account leaves the selection
    // to the row after it, or the one before at the end.
    void delete_account(const Account &account);
    Q_INVOKABLE void delete_account(int row);
    // Puts a deleted account back at its old place, selected, and saves. False once its deletion was forgotten.
    Q_INVOKABLE bool undo_delete(int deletion);
    // Ctrl+Z: undoes the latest deletion that can still be undone.
    Q_INVOKABLE bool undo_last_delete();
    // The deletion's notice has closed: it can no longer be undone.
    Q_INVOKABLE void forget_delete(int deletion);
    bool can_undo() const;
    // Appends a new account from the editor, saves, selects it and returns to "main". The same account as one in
    // the list is not added again: that one is selected, and a notice says so.
    void add_account_callback(const Account &account);
    // The editor's save of an edited account: in place of the record at row, saved and selected.
    void edited_account_callback(int row, const Account &account);
    // Appends accounts after the last one (a restore), writes the store once and selects the first of them.
    void append_accounts(const QList<Account> &accounts);
    // Opens the editor on an account (edit_requested, which the app hands to the editor).
    void edit_account(const Account &account);
    Q_INVOKABLE void edit_account(int row);
    // The row's QR code control: the QR code popup on that account's key URI (qr_code_requested).
    Q_INVOKABLE void show_qr_code(int row);
    void start_timer();
    void update_otp_display();
    void update_otp_timer();
    void on_enter();

    AccountListModel *accounts_list_box() { return m_services.accounts; }
    QString account_name_text() const { return m_account_name_text; }
    // The selected account's issuer on one line, so two accounts of one name tell apart; empty without one.
    QString issuer_text() const
    {
        return m_selected_account ? one_line(m_selected_account->issuer().value_or(QString())) : QString();
    }
    // The grouped code, or why there is none in the interface language; a code is never looked up.
    QString otp_text() const { return m_otp_text; }
    QString time_left_text() const { return m_time_left_text; }
    QColor time_left_color() const { return m_time_left_color; }
    int time_left() const { return m_time_left; }
    int time_max() const { return m_time_max; }
    bool has_selection() const { return m_selected_account.has_value(); }

    // Forgets the selection and stops the countdown, showing the placeholder.
    void clear_selection();
    void stop_timer();
    // Puts a remembered selection back without touching the rows (used on resume).
    void restore_selected_account(const Account &account);

    // The export control and the single-file save, done by this screen's export controller.
    ExportScreen *export_screen() const { return m_services.export_screen; }
    Q_INVOKABLE void export_accounts();
    void _save_file_to_downloads(const QString &filename, const QString &content);
    void _on_permissions_GRANTED(const QStringList &permissions, const QList<bool> &grants, const QString &filename,
                                 const QString &content);

    // The copy control: the current code, without the blank, onto the clipboard. For a HOTP account the next
    // code, as show_next_code makes it, once it is shown.
    Q_INVOKABLE void copy_token_to_clipboard();
    // A HOTP account's next code: the counter one on is written to the store first, and only once the file holds
    // it does the card show the code (of the counter as it was before). A failed write shows none (the notice
    // of the failed save tells why). Nothing while the last request waits for its write.
    Q_INVOKABLE void show_next_code();
    bool counter_based() const;
    // The notice popups, shown by the layout.
    Q_INVOKABLE void show_copy_feedback(const QString &message);
    Q_INVOKABLE void show_export_feedback(const QString &message);


    // The support control: the support popup (donations_requested).
    Q_INVOKABLE void open_donations();

Q_SIGNALS:
    void display_changed();
    // Another account is selected, or none: the layout brings its row into view.
    void selection_changed();
    // The QR code popup is to show account's key URI.
    void qr_code_requested(const Account &account);
    // The support popup is to open.
    void donations_requested();
    // The seconds left, their text and colour: once a second, apart from the rest, so a tick re-evaluates only
    // what shows the countdown.
    void countdown_changed();
    // The editor is to open on account.
    void edit_requested(const Account &account);
    // An account was deleted: the layout offers Undo for it (deletion names it) until forget_delete.
    void account_deleted(int deletion, const QString &name);
    // The deletion was undone: its notice closes.
    void deletion_undone(int deletion);

private:
    // The selected account's code now, made in this one place for the card and the copy; none without a
    // selection or when the account's secret or parameters cannot make one.
    std::optional<QString> current_code() const;
    // Nothing selected and accounts in the list: the first is selected, as at start; an empty list has no selection.
    void keep_a_selection();
    void set_time_left(int time_left);
    bool _copy_for_android(const QString &text, QString *error);
    // The code onto the clipboard for the given time, or the reason it is not there told.
    void copy_code(const QString &code, std::chrono::seconds lifetime);
    // show_next_code, copying the code too when copy is set.
    void advance_counter(bool copy);
    // The store's outcome up to last_change: the code of a request it covers shows, if written.
    void on_save_reported(quint64 last_change);
    qint64 now() const { return m_clock(); }

    Services m_services;
    std::optional<Account> m_selected_account;
    // A HOTP request waiting for its write: the change that writes the counter, the record it makes, its code.
    struct CounterAdvance
    {
        quint64 change;
        Account advanced;
        QString code;
        bool copy;
    };
    std::optional<CounterAdvance> m_advance;
    // The selected HOTP account's code shown on request, until another account is selected.
    std::optional<QString> m_counter_code;
    QTimer m_update_event;
    std::function<qint64()> m_clock;

    QString m_account_name_text = NO_SELECTION_TEXT;
    QString m_otp_text = PLACEHOLDER_CODE;
    QString m_time_left_text = QStringLiteral("30s");
    QColor m_time_left_color;
    int m_time_left = 30;
    int m_time_max = 30;
};

// The colour table of the code display.
namespace colors {
QColor primary();
QColor accent(); // the countdown at 5 seconds or less
QColor text();   // the countdown otherwise
} // namespace colors

// Splits a code into two groups with one blank: 3 + 3, 4 + 4, otherwise at half the length rounded down.
QString group_code(const QString &code);
