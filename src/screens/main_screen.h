#pragma once

#include "export_utils/export_flow.h"
#include "screens/account_list_model.h"
#include "screens/qr_code_screen.h"
#include "store/account.h"
#include "store/json_store.h"
#include "store/store_saver.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class OTPApp;

// The "main" screen: the account list, the selected account's live code and its countdown.
class MainScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")
    Q_PROPERTY(AccountListModel *accounts_list_box READ accounts_list_box CONSTANT FINAL)
    Q_PROPERTY(QString account_name_text READ account_name_text NOTIFY display_changed FINAL)
    Q_PROPERTY(QString otp_text READ otp_text NOTIFY display_changed FINAL)
    Q_PROPERTY(QString time_left_text READ time_left_text NOTIFY display_changed FINAL)
    Q_PROPERTY(QColor time_left_color READ time_left_color NOTIFY display_changed FINAL)
    Q_PROPERTY(int time_left READ time_left NOTIFY display_changed FINAL)
    Q_PROPERTY(int time_max READ time_max NOTIFY display_changed FINAL)
    Q_PROPERTY(bool has_selection READ has_selection NOTIFY display_changed FINAL)
    Q_PROPERTY(QString support_url READ support_url CONSTANT FINAL)
    Q_PROPERTY(bool donations_open READ donations_open NOTIFY donations_changed FINAL)
    Q_PROPERTY(QString donations_button_text READ donations_button_text NOTIFY donations_changed FINAL)
    Q_PROPERTY(QrCodeScreen *qr_code_screen READ qr_code_screen CONSTANT FINAL)

public:
    static inline const QString NO_SELECTION_TEXT = QStringLiteral("Selecciona una cuenta");
    static inline const QString PLACEHOLDER_CODE = QStringLiteral("--- ---");

    explicit MainScreen(OTPApp *app, QObject *parent = nullptr);

    // Tests pin the wall clock (Unix seconds); the default reads the system clock.
    void set_clock(std::function<qint64()> clock);

    const QList<Account> &accounts() const { return m_list_model.accounts(); }
    const std::optional<Account> &selected_account() const { return m_selected_account; }
    bool timer_running() const { return m_update_event.isActive(); }

    std::optional<JsonStore> get_store(QString *error = nullptr) const;
    void load_accounts();
    // Writes the whole list in the background; a failure is logged and told through
    // export_feedback_requested when the write has failed.
    void save_accounts();
    // Waits for the background writes and reports their outcomes now.
    void wait_for_saves();

    void build_accounts_list();
    void select_account(const Account &account);
    Q_INVOKABLE void select_account(int row);
    // Deletes the first account equal to the given one, at once.
    void delete_account(const Account &account);
    Q_INVOKABLE void delete_account(int row);
    // Appends a new account from the editor, saves, selects it and returns to "main".
    void add_account_callback(const Account &account);
    // Appends accounts after the last one (a restore) and writes the store once; the selection stays.
    void append_accounts(const QList<Account> &accounts);
    // Opens the editor on an account.
    void edit_account(const Account &account);
    Q_INVOKABLE void edit_account(int row);
    // The row's QR code control: opens the QR code popup on that account's key URI.
    Q_INVOKABLE void show_qr_code(int row);
    QrCodeScreen *qr_code_screen() { return &m_qr_code_screen; }
    // Puts an edited record in place of the one at row; the caller saves.
    void replace_account(int row, const Account &account);
    // The editor's save of an edited account: in place of the record at row, saved, selected, and "main" again.
    void edited_account_callback(int row, const Account &account);
    void start_timer();
    void update_otp_display();
    void update_otp_timer();
    void on_enter();

    AccountListModel *accounts_list_box() { return &m_list_model; }
    QString account_name_text() const { return m_account_name_text; }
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

    // The export control: both backups into Downloads; the export shows its own notice.
    Q_INVOKABLE void export_accounts();
    // Tests give the exports a home folder and a registry of their own; the Android bridge is the app's.
    void set_export_environment(export_utils::ExportEnvironment env) { m_export_env = std::move(env); }

    // The single-file save: content as filename in a Downloads folder of the platform, with one notice.
    void _save_file_to_downloads(const QString &filename, const QString &content);
    // The reply to an Android storage permission request: saves only when every grant is true (none counts too).
    void _on_permissions_GRANTED(const QStringList &permissions, const QList<bool> &grants, const QString &filename,
                                 const QString &content);

    // The copy control: the current code, without the blank, onto the clipboard.
    Q_INVOKABLE void copy_token_to_clipboard();
    // Ctrl+V: an account link on the clipboard opens in the editor; without one, an image on the clipboard is
    // read for the account link in its QR code, which opens the same way. Otherwise a short notice says why.
    Q_INVOKABLE void paste_link_from_clipboard();
    Q_INVOKABLE void show_copy_feedback(const QString &message);
    Q_INVOKABLE void show_export_feedback(const QString &message);

    // The page item holding top_bar and main_scroll; the fit follows its size from then on.
    void attach_layout(QQuickItem *page);
    void on_size();
    void _adjust_layout_positions();

    // The support popup.
    Q_INVOKABLE void open_donations();
    Q_INVOKABLE void copy_and_close();
    Q_INVOKABLE void donations_closed();
    QString support_url() const;
    bool donations_open() const { return m_donations_open; }
    QString donations_button_text() const { return m_donations_button_text; }

    // Tests replace the system clipboard and the browser. The clipboard setter returns false, with the
    // reason, when the text did not arrive.
    using ClipboardSetter = std::function<bool(const QString &text, QString *error)>;
    using ClipboardGetter = std::function<std::optional<QString>(QString *error)>;
    // The clipboard's image; a null image when it holds none.
    using ClipboardImageGetter = std::function<QImage()>;
    void set_clipboard_setter(ClipboardSetter setter) { m_set_clipboard = std::move(setter); }
    void set_clipboard_getter(ClipboardGetter getter) { m_get_clipboard = std::move(getter); }
    void set_clipboard_image_getter(ClipboardImageGetter getter) { m_get_clipboard_image = std::move(getter); }
    bool set_clipboard_text(const QString &text, QString *error) { return m_set_clipboard(text, error); }
    std::optional<QString> clipboard_text(QString *error) { return m_get_clipboard(error); }
    QImage clipboard_image() const { return m_get_clipboard_image(); }
    void set_url_opener(std::function<void(const QUrl &)> opener) { m_open_url = std::move(opener); }

Q_SIGNALS:
    void display_changed();
    // A notice the layout shows in the backup popup ("Account Backup").
    void export_feedback_requested(const QString &message);
    // A short confirmation the layout shows in a small popup of its own.
    void copy_feedback_requested(const QString &message);
    void donations_changed();

private:
    void set_time_left(int time_left);
    void report_save_results();
    bool _copy_for_android(const QString &text, QString *error);
    void install_default_clipboard_and_browser();
    qint64 now() const { return m_clock(); }

    OTPApp *m_app;
    std::optional<Account> m_selected_account;
    AccountListModel m_list_model;
    QrCodeScreen m_qr_code_screen;
    QTimer m_update_event;
    StoreSaver m_saver;
    std::function<qint64()> m_clock;

    QString m_account_name_text = NO_SELECTION_TEXT;
    QString m_otp_text = PLACEHOLDER_CODE;
    QString m_time_left_text = QStringLiteral("30s");
    QColor m_time_left_color;

    export_utils::ExportEnvironment m_export_env;
    ClipboardSetter m_set_clipboard;
    ClipboardGetter m_get_clipboard;
    ClipboardImageGetter m_get_clipboard_image;
    std::function<void(const QUrl &)> m_open_url;
    QPointer<QQuickItem> m_page;
    QTimer m_fit_timer;
    QStringList m_early_notices;
    bool m_donations_open = false;
    QString m_donations_button_text;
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
