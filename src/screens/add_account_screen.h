#pragma once

#include "import/account_fields.h"
#include "links/key_uri_parser.h"
#include "store/account.h"
#include "store/account_sync.h"
#include "totp_logic/totp.h"

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

class AccountListModel;
class AndroidBridge;
class Clipboard;
class Notices;
class ScreenManager;
namespace translations {
class Table;
}

// The "add_account" screen: one form for a new account and for editing one, and its prefill from account
// links. The form's texts live here; the layout's fields show them and write every edit back.
class AddAccountScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")
    Q_PROPERTY(QString name_text READ name_text WRITE set_name_text NOTIFY name_text_changed FINAL)
    Q_PROPERTY(QString issuer_text READ issuer_text WRITE set_issuer_text NOTIFY issuer_text_changed FINAL)
    Q_PROPERTY(QString secret_text READ secret_text WRITE set_secret_text NOTIFY secret_text_changed FINAL)
    Q_PROPERTY(QString digits_text READ digits_text WRITE set_digits_text NOTIFY digits_text_changed FINAL)
    Q_PROPERTY(QString period_text READ period_text WRITE set_period_text NOTIFY period_text_changed FINAL)
    Q_PROPERTY(QString counter_text READ counter_text WRITE set_counter_text NOTIFY counter_text_changed FINAL)
    // The kind chosen: TOTP 0, HOTP 1, Steam 2 (as totp_logic::CodeKind counts them); -1 while the form holds a
    // type no record names (an odd record opened), which saves nothing until a kind is chosen.
    Q_PROPERTY(int kind_index READ kind_index WRITE set_kind_index NOTIFY kind_changed FINAL)
    // The algorithm chosen: SHA-1 0, SHA-256 1, SHA-512 2 (as totp_logic::Algorithm counts them); -1 likewise.
    Q_PROPERTY(int algorithm_index READ algorithm_index WRITE set_algorithm_index NOTIFY algorithm_changed FINAL)
    // Which of the kind's fields the form asks for: Steam's digits are fixed, HOTP's period is not read, and only
    // HOTP has a counter.
    Q_PROPERTY(bool digits_asked READ digits_asked NOTIFY kind_changed FINAL)
    Q_PROPERTY(bool period_asked READ period_asked NOTIFY kind_changed FINAL)
    Q_PROPERTY(bool counter_asked READ counter_asked NOTIFY kind_changed FINAL)
    Q_PROPERTY(QString status_text READ status_text NOTIFY status_changed FINAL)
    Q_PROPERTY(QColor status_color READ status_color NOTIFY status_changed FINAL)
    Q_PROPERTY(QString save_glyph READ save_glyph NOTIFY save_glyph_changed FINAL)
    Q_PROPERTY(bool editing READ editing NOTIFY editing_changed FINAL)
    Q_PROPERTY(bool asking_to_discard READ asking_to_discard NOTIFY asking_to_discard_changed FINAL)
    // The earlier versions of the account open for editing, newest first, as the layout lists them: each a map
    // of "name", "issuer", "changed" (when and on which device, in the interface language and the user's locale)
    // and "restore_name" (its Restore control's name for screen readers). Never the secret. None while adding.
    Q_PROPERTY(QVariantList versions READ versions NOTIFY versions_changed FINAL)

public:
    static inline const QString ADD_GLYPH = QStringLiteral("\uF12C");  // check mark
    static inline const QString EDIT_GLYPH = QStringLiteral("\uF3EB"); // pencil
    static constexpr int ESCAPE_KEY = 27;
    static constexpr int MIN_DIGITS = account_import::MIN_DIGITS;
    static constexpr int MAX_DIGITS = account_import::MAX_DIGITS;
    static constexpr int MIN_PERIOD = account_import::MIN_PERIOD;
    static constexpr int MAX_PERIOD = account_import::MAX_PERIOD;
    static inline const QString UNTITLED = account_import::UNTITLED;
    // A copied secret stays on the clipboard this long.
    static constexpr std::chrono::seconds SECRET_ON_CLIPBOARD{30};

    // The form's fields, which the layout shows as the inputs "name_input" to "counter_input". The layout passes
    // them as AddAccountScreen.NameInput and so on, so a misspelt field fails to load instead of doing nothing.
    enum class Field
    {
        NameInput,
        IssuerInput,
        SecretInput,
        DigitsInput,
        PeriodInput,
        CounterInput
    };
    Q_ENUM(Field)

    // What the editor uses of the app: the screens it switches between, the clipboard, the notices, the
    // interface language (none: English) and, on Android, the platform's clipboard.
    struct Services
    {
        ScreenManager *sm = nullptr;
        Clipboard *clipboard = nullptr;
        Notices *notices = nullptr;
        const translations::Table *texts = nullptr;
        AndroidBridge *android_bridge = nullptr;
    };

    // accounts: the list an edited record is looked up in when it is saved.
    AddAccountScreen(Services services, const AccountListModel *accounts, QObject *parent = nullptr);

    // Escape (27) while this screen shows cancels and is consumed; any other key, or Escape elsewhere, is not.
    Q_INVOKABLE bool on_keyboard(int key);
    void load_account_data(const Account &account_to_edit);
    // Opens the editor on account: the form filled, the editor shown.
    void edit(const Account &account);
    Q_INVOKABLE void on_save_account();
    // Fills the form with the earlier version at index of versions (the account open stays the one a save
    // replaces, by that version's record itself while the form shows it unchanged); an index out of range changes
    // nothing.
    Q_INVOKABLE void restore_version(int index);
    QVariantList versions() const;
    // Leaves the editor; a form the user changed asks first ("Discard changes?").
    Q_INVOKABLE void on_cancel();
    // The answers to "Discard changes?": the form goes (and a link that came in meanwhile opens), or stays.
    Q_INVOKABLE void discard_changes();
    Q_INVOKABLE void keep_editing();
    // Whether the form differs from what it was opened with (empty, the account edited, the link read).
    bool has_changes() const { return m_form != m_opened_form; }
    bool asking_to_discard() const { return m_asking_to_discard; }
    void on_enter();
    void on_leave();
    void clear_fields();
    // Locking: the form (a typed secret too), a question waiting and a link waiting go, and the editor leaves
    // for the main screen without asking.
    void drop_form();

    // Fills the form from an account link and enters link mode; what the link leaves out shows as 6 and 30.
    void populate_from_intent(const links::LinkAccount &account);
    // An account link from outside (the command line, a later start, the clipboard), read by the key URI
    // parser: the editor shows it as a new account, never saved by itself. A refused link shows the reason.
    void open_link(const QString &link);
    // The same for a link handed in from outside the editor (a later start, the command line, macOS): over a
    // form the user changed, "Discard changes?" is asked first.
    void offer_link(const QString &link);
    // The editor comes forward with message in red over the form as it was.
    void show_refusal(const QString &message);
    void _refresh_ui();
    // The account open for editing as a QR code, as its row shows it; nothing while adding.
    Q_INVOKABLE void show_qr_code();
    // A value outside Field (the layout may pass any number) copies or pastes nothing.
    Q_INVOKABLE void copy_text_to_clipboard(Field text_input_id);
    Q_INVOKABLE void paste_text_from_clipboard(Field text_input_id);
    void _paste_for_android(Field text_input_id);

    // The whole form at once, and one field, each announced as it changes; a value outside Field changes nothing.
    void set_form(const account_import::FieldTexts &form);
    void set_field(Field text_input_id, const QString &text);

    QString name_text() const { return m_form.name; }
    QString issuer_text() const { return m_form.issuer; }
    QString secret_text() const { return m_form.secret; }
    QString digits_text() const { return m_form.digits; }
    QString period_text() const { return m_form.period; }
    QString counter_text() const { return m_form.counter; }
    int kind_index() const;
    int algorithm_index() const;
    bool digits_asked() const { return account_import::kind_of_form(m_form) != totp_logic::CodeKind::Steam; }
    bool period_asked() const { return account_import::kind_of_form(m_form) != totp_logic::CodeKind::Hotp; }
    bool counter_asked() const { return account_import::kind_of_form(m_form) == totp_logic::CodeKind::Hotp; }
    void set_name_text(const QString &text) { set_field(Field::NameInput, text); }
    void set_issuer_text(const QString &text) { set_field(Field::IssuerInput, text); }
    void set_secret_text(const QString &text) { set_field(Field::SecretInput, text); }
    void set_digits_text(const QString &text) { set_field(Field::DigitsInput, text); }
    void set_period_text(const QString &text) { set_field(Field::PeriodInput, text); }
    void set_counter_text(const QString &text) { set_field(Field::CounterInput, text); }
    // A choice of the layout's; an index outside the choices changes nothing. Choosing Steam puts its five
    // characters in the digits, leaving it puts back the digits the form was opened with.
    void set_kind_index(int index);
    void set_algorithm_index(int index);
    // In the interface language.
    QString status_text() const;
    QColor status_color() const { return m_status_color; }
    QString save_glyph() const { return m_save_glyph; }
    bool editing() const { return m_editing_account_data.has_value(); }

    const std::optional<Account> &editing_account_data() const { return m_editing_account_data; }
    bool from_intent() const { return m_from_intent; }

    // The text of a field; no value for a value outside Field.
    std::optional<QString> field_text(Field text_input_id) const;

Q_SIGNALS:
    // One signal a property, and form_changed once for any change of the form.
    void name_text_changed();
    void issuer_text_changed();
    void secret_text_changed();
    void digits_text_changed();
    void period_text_changed();
    void counter_text_changed();
    void kind_changed();
    void algorithm_changed();
    void status_changed();
    void save_glyph_changed();
    void editing_changed();
    void asking_to_discard_changed();
    void form_changed();
    void versions_changed();
    // The layout puts the field's cursor at column after a paste.
    void cursor_requested(Field text_input_id, int column);
    // A link filled the form: the keyboard goes to its first field, so Enter saves it, whatever had the focus.
    void link_opened();
    // A save of the form: a new account (also an edit whose record is no longer in the list, so the typed
    // account is not lost), or the record now at row in place of the edited one.
    void account_added(const Account &account);
    void account_edited(int row, const Account &account);
    // The QR code control of the top bar: the account as stored, shown as a QR code.
    void qr_code_requested(const Account &account);

private:
    // Signals what changed since the last announcement.
    void announce_changes();
    // One text of the form, as in m_form.*text.
    using FormText = QString account_import::FieldTexts::*;
    // The form's text behind a field; none for a value outside Field.
    static FormText field_by_id(Field text_input_id);
    void show_error(const QString &message);
    void switch_to_main();
    // What on_cancel does once nothing is to be asked: the form emptied, back to "main".
    void leave_editor();
    void ask_to_discard();
    void mark_form_opened() { m_opened_form = m_form; }
    // The form filled from a link as read, or its refusal shown.
    void open_read_link(const links::LinkResult &result);
    void switch_to_editor();
    // The versions of the account open for editing, as the list now keeps them.
    void update_versions();
    QString text(const QString &key) const;

    Services m_services;
    const AccountListModel *m_accounts;
    account_import::FieldTexts m_form;
    QString m_status_text;
    QColor m_status_color = QColor::fromRgbF(1, 0, 0, 1);
    QString m_save_glyph = ADD_GLYPH;
    std::optional<Account> m_editing_account_data;
    QList<account_sync::Version> m_versions; // of m_editing_account_data
    // The version last restored into the form: saved as it is while the form still shows it, so that the store
    // tells it as that version put back (account_sync::reconcile), with whatever the form does not show.
    std::optional<Account> m_restored;
    bool m_from_intent = false;
    // The form as it was opened, what has_changes() compares with.
    account_import::FieldTexts m_opened_form;
    bool m_asking_to_discard = false;
    // A link that came in while the question was asked, as read: it opens if the user discards.
    std::optional<links::LinkResult> m_link_waiting;
    // The form as the layout was last told of it.
    struct Shown
    {
        account_import::FieldTexts form;
        QString status_text;
        QColor status_color;
        QString save_glyph;
        bool editing = false;
    };
    Shown m_shown;
};
