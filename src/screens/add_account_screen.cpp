#include "screens/add_account_screen.h"

#include "import/account_fields.h"
#include "links/key_uri_parser.h"
#include "links/link_kind.h"
#include "platform/android_bridge.h"
#include "screens/account_list_model.h"
#include "screens/clipboard.h"
#include "screens/notices.h"
#include "shell/screen_manager.h"
#include "totp_logic/base32.h"
#include "translations/tr_key.h"
#include "translations/translations.h"
#include "velmar_log.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>

namespace {

const QColor ERROR_COLOR = QColor::fromRgbF(1, 0, 0, 1);
const QColor LINK_COLOR = QColor::fromRgbF(0, 0.5, 0, 1);

// A stored value in text form, as the editor shows it.
QString value_text(const nlohmann::ordered_json &value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get_ref<const std::string &>());
    }
    if (value.is_null()) {
        return QStringLiteral("None");
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return QString::fromStdString(value.dump());
}

// The form as it shows record.
account_import::FieldTexts form_of(const Account &record)
{
    const auto &json = record.json();
    const auto text_of = [&json](const char *key, int fallback) {
        const auto it = json.is_object() ? json.find(key) : json.end();
        return it == json.end() ? QString::number(fallback) : value_text(*it);
    };
    // As the record has them, so the record saved keeps them; a kind or algorithm the choices do not name shows
    // none chosen and is not saved as another.
    const auto carried_text_of = [&json](const char *key) {
        const auto it = json.is_object() ? json.find(key) : json.end();
        return it == json.end() ? QString() : value_text(*it);
    };
    return {record.name().value_or(QString()),
            record.issuer().value_or(QString()),
            record.secret().value_or(QString()),
            text_of("digits", Account::DEFAULT_DIGITS),
            text_of("period", Account::DEFAULT_PERIOD),
            carried_text_of("type"),
            carried_text_of("algorithm"),
            carried_text_of("counter")};
}

} // namespace

QString AddAccountScreen::text(const QString &key) const
{
    return m_services.texts ? m_services.texts->lookup(key) : key;
}

QString AddAccountScreen::status_text() const { return m_services.texts ? m_services.texts->translate(m_status_text) : m_status_text; }

AddAccountScreen::AddAccountScreen(Services services, const AccountListModel *accounts, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_accounts(accounts)
{
    announce_changes(); // the form as it starts, before anyone listens
    // A merge or a save while the editor is open may bring the account more earlier versions.
    connect(m_accounts, &AccountListModel::history_changed, this, &AddAccountScreen::update_versions);
}

bool AddAccountScreen::on_keyboard(int key)
{
    if (key == ESCAPE_KEY && m_services.sm->is_current(ScreenManager::Screen::AddAccount)) {
        on_cancel();
        return true;
    }
    return false;
}

void AddAccountScreen::edit(const Account &account)
{
    load_account_data(account);
    switch_to_editor();
}

void AddAccountScreen::load_account_data(const Account &account_to_edit)
{
    m_editing_account_data = account_to_edit;
    m_restored.reset();
    m_from_intent = false;
    m_form = form_of(account_to_edit);
    m_save_glyph = EDIT_GLYPH;
    mark_form_opened();
    announce_changes();
    update_versions();
}

void AddAccountScreen::update_versions()
{
    if (!m_editing_account_data && m_restored) {
        m_restored->wipe_if_last();
        m_restored.reset();
    }
    const qsizetype row = m_editing_account_data ? m_accounts->index_of(*m_editing_account_data) : -1;
    QList<account_sync::Version> versions = m_accounts->history(int(row));
    if (versions != m_versions) {
        // Their last holder wipes them (on locking, the list lets go of them before or after the form goes).
        if (m_versions.isDetached()) {
            for (account_sync::Version &version : m_versions) {
                version.record.wipe_if_last();
            }
        }
        m_versions = std::move(versions);
        Q_EMIT versions_changed();
    }
}

QVariantList AddAccountScreen::versions() const
{
    QVariantList shown;
    shown.reserve(m_versions.size());
    for (const account_sync::Version &version : m_versions) {
        const QString name = one_line(version.record.name().value_or(QString()));
        const QString issuer = one_line(version.record.issuer().value_or(QString()));
        const QString when = QLocale().toString(QDateTime::fromMSecsSinceEpoch(version.changed.time_ms).toLocalTime(),
                                                QLocale::ShortFormat);
        const bool here = !version.changed.device.isEmpty() && version.changed.device == m_accounts->device();
        const QString changed =
            text(here ? TR_KEY("Changed %1 on this device") : TR_KEY("Changed %1 on another device")).arg(when);
        shown.append(QVariantMap{
            {QStringLiteral("name"), name},
            {QStringLiteral("issuer"), issuer},
            {QStringLiteral("changed"), changed},
            {QStringLiteral("restore_name"), text(TR_KEY("Restore %1")).arg(name.isEmpty() ? issuer : name)},
        });
    }
    return shown;
}

void AddAccountScreen::restore_version(int index)
{
    if (index < 0 || index >= m_versions.size()) {
        return;
    }
    // A save then replaces the account open, as any edit does, and the history keeps what it replaced.
    m_restored = m_versions.at(index).record;
    m_form = form_of(*m_restored);
    m_status_text.clear();
    announce_changes();
}

void AddAccountScreen::on_save_account()
{
    // The same rules hold every account that comes in from a file (account_import).
    const account_import::AccountResult result = account_import::account_from_fields(m_form);
    if (!result.account) {
        return show_error(result.error);
    }
    const Account &account = m_restored && form_of(*m_restored) == m_form ? *m_restored : *result.account;

    const qsizetype row = m_editing_account_data ? m_accounts->index_of(*m_editing_account_data) : -1;
    if (row >= 0) {
        Q_EMIT account_edited(int(row), account);
        leave_editor();
    } else {
        Q_EMIT account_added(account);
    }
    m_from_intent = false;
}

void AddAccountScreen::on_cancel()
{
    if (has_changes()) {
        ask_to_discard();
        return;
    }
    leave_editor();
}

void AddAccountScreen::ask_to_discard()
{
    if (!std::exchange(m_asking_to_discard, true)) {
        Q_EMIT asking_to_discard_changed();
    }
}

void AddAccountScreen::discard_changes()
{
    if (!std::exchange(m_asking_to_discard, false)) {
        return;
    }
    Q_EMIT asking_to_discard_changed();
    if (const std::optional<links::LinkResult> link = std::exchange(m_link_waiting, std::nullopt)) {
        mark_form_opened();
        open_read_link(*link);
    } else {
        leave_editor();
    }
}

void AddAccountScreen::keep_editing()
{
    m_link_waiting.reset();
    if (std::exchange(m_asking_to_discard, false)) {
        Q_EMIT asking_to_discard_changed();
    }
}

void AddAccountScreen::leave_editor()
{
    if (m_from_intent) {
        clear_fields();
    } else {
        m_editing_account_data.reset();
        m_save_glyph = ADD_GLYPH;
        m_form = {};
        m_status_text.clear();
        announce_changes();
    }
    update_versions();
    mark_form_opened();
    switch_to_main();
}

void AddAccountScreen::drop_form()
{
    keep_editing();
    m_from_intent = true; // leave_editor() then clears everything
    if (m_services.sm->is_current(ScreenManager::Screen::AddAccount)) {
        leave_editor();
    } else {
        clear_fields();
    }
}

void AddAccountScreen::on_enter()
{
    if (!m_editing_account_data && !m_from_intent) {
        m_form = {};
        m_status_text.clear();
        m_save_glyph = ADD_GLYPH;
        mark_form_opened();
        announce_changes();
    } else if (m_from_intent) {
        m_save_glyph = ADD_GLYPH;
        qCInfo(lc_screens) << "ADDSCREEN: on_enter - Manteniendo datos del intent";
        announce_changes();
    }
}

void AddAccountScreen::on_leave()
{
    m_status_text.clear();
    m_from_intent = false;
    qCInfo(lc_screens) << "ADDSCREEN: on_leave - Reset flags";
    announce_changes();
}

void AddAccountScreen::clear_fields()
{
    m_form = {};
    m_status_text.clear();
    m_from_intent = false;
    m_editing_account_data.reset();
    qCInfo(lc_screens) << "ADDSCREEN: clear_fields - Todos los campos reseteados";
    mark_form_opened();
    announce_changes();
    update_versions();
}

void AddAccountScreen::populate_from_intent(const links::LinkAccount &account)
{
    const totp_logic::CodeParameters &code = account.parameters;
    // The secret never reaches a log.
    qCInfo(lc_screens) << "ADDSCREEN: populate_from_intent called with name" << account.name << "issuer"
                       << account.issuer << "digits" << code.digits << "period" << code.period
                       << "(given by the link:" << account.digits_given << account.period_given << ")";
    m_from_intent = true;
    m_form = account_import::field_texts(account.name, account.issuer, code);
    mark_form_opened();
    m_status_text = TR_KEY("Account loaded from link");
    m_status_color = LINK_COLOR;
    // The default line only for a link that gives 6 and 30 itself; any other names the values the form took.
    const bool defaults = account.digits_given && code.digits == Account::DEFAULT_DIGITS && account.period_given &&
                          code.period == Account::DEFAULT_PERIOD;
    if (defaults) {
        m_status_text += u'\n' + TR_KEY("Default values used (6 digits, 30 seconds)");
    } else {
        m_status_text += u'\n' + TR_KEY("Configured: %1 digits, %2 seconds")
                             .arg(QString::number(code.digits), QString::number(code.period));
    }
    announce_changes();
}

void AddAccountScreen::offer_link(const QString &link)
{
    // A link that would replace a form the user is changing waits for the answer to "Discard changes?"; one the
    // parser refuses replaces nothing and says why over the form at once.
    links::LinkResult result = links::parse_key_uri(link);
    if (m_services.sm->is_current(ScreenManager::Screen::AddAccount) && has_changes() && result.data) {
        m_link_waiting = std::move(result);
        ask_to_discard();
        return;
    }
    open_read_link(result);
}

void AddAccountScreen::open_link(const QString &link) { open_read_link(links::parse_key_uri(link)); }

void AddAccountScreen::open_read_link(const links::LinkResult &result)
{
    if (!result.data) {
        return show_refusal(result.error);
    }
    // A new account: saving it must not replace an account that was open for editing.
    m_editing_account_data.reset();
    update_versions();
    m_save_glyph = ADD_GLYPH;
    populate_from_intent(*result.data);
    switch_to_editor();
    // A link whose account cannot be saved (a secret that is no Base32, a period of 300) says why as it comes in,
    // over the form it filled, not only once Enter is pressed.
    if (const QString error = account_import::account_from_fields(m_form).error; !error.isEmpty()) {
        show_error(error);
    }
    Q_EMIT link_opened();
}

void AddAccountScreen::show_refusal(const QString &message)
{
    switch_to_editor(); // first: entering the editor in add mode empties the status
    show_error(message);
}

void AddAccountScreen::show_qr_code()
{
    // The stored record, not the form: the code must be one the phone can trust, not unsaved typing.
    if (m_editing_account_data) {
        Q_EMIT qr_code_requested(*m_editing_account_data);
    }
}

void AddAccountScreen::_refresh_ui()
{
    announce_changes();
    qCInfo(lc_screens) << "ADDSCREEN: UI refreshed forcefully";
}

void AddAccountScreen::copy_text_to_clipboard(Field text_input_id)
{
    const std::optional<QString> text = field_text(text_input_id);
    QString error;
    if (!text) {
        error = QStringLiteral("no field %1").arg(int(text_input_id));
    } else if (text->isEmpty()) {
        return;
    } else if (text_input_id == Field::SecretInput
                   ? m_services.clipboard->set_secret(*text, SECRET_ON_CLIPBOARD, &error)
                   : m_services.clipboard->set_text(*text, &error)) {
        m_services.notices->show_copy_feedback(QStringLiteral("¡Copiado!"));
        return;
    }
    velmar_log::print_diagnostic(QStringLiteral("Error al copiar texto: %1").arg(error));
    m_services.notices->show_copy_feedback(TR_KEY("Error while copying"));
}

void AddAccountScreen::paste_text_from_clipboard(Field text_input_id)
{
    QString error;
    const std::optional<QString> text = m_services.clipboard->text(&error);
    if (text && text->isEmpty()) {
        return;
    }
    // A whole account link pasted as the secret fills the whole form instead.
    if (text && text_input_id == Field::SecretInput && links::is_account_link(*text)) {
        return open_link(*text);
    }
    const FormText field = text ? field_by_id(text_input_id) : nullptr;
    if (text && !field) {
        error = QStringLiteral("no field %1").arg(int(text_input_id));
    }
    if (!field) {
        velmar_log::print_diagnostic(QStringLiteral("Error al pegar texto: %1").arg(error));
        m_services.notices->show_copy_feedback(TR_KEY("Error pasting"));
        return;
    }
    m_form.*field = *text;
    announce_changes();
    Q_EMIT cursor_requested(text_input_id, int(text->size()));
}

void AddAccountScreen::_paste_for_android(Field text_input_id)
{
    QString error;
    const std::optional<QString> text = m_services.android_bridge->primary_clip_text(&error);
    const FormText field = text && !text->isEmpty() ? field_by_id(text_input_id) : nullptr;
    if (!field) {
        return;
    }
    m_form.*field = *text;
    announce_changes();
    Q_EMIT cursor_requested(text_input_id, int(text->size()));
}

std::optional<QString> AddAccountScreen::field_text(Field text_input_id) const
{
    const FormText field = field_by_id(text_input_id);
    return field ? std::optional<QString>(m_form.*field) : std::nullopt;
}

AddAccountScreen::FormText AddAccountScreen::field_by_id(Field text_input_id)
{
    using account_import::FieldTexts;
    switch (text_input_id) {
    case Field::NameInput:
        return &FieldTexts::name;
    case Field::IssuerInput:
        return &FieldTexts::issuer;
    case Field::SecretInput:
        return &FieldTexts::secret;
    case Field::DigitsInput:
        return &FieldTexts::digits;
    case Field::PeriodInput:
        return &FieldTexts::period;
    case Field::CounterInput:
        return &FieldTexts::counter;
    }
    return nullptr; // a number from the layout that names no field
}

int AddAccountScreen::kind_index() const
{
    const std::optional<totp_logic::CodeKind> kind = account_import::kind_of_form(m_form);
    return kind ? int(*kind) : -1;
}

int AddAccountScreen::algorithm_index() const
{
    const std::optional<totp_logic::Algorithm> algorithm = account_import::algorithm_of_form(m_form);
    return algorithm ? int(*algorithm) : -1;
}

void AddAccountScreen::set_kind_index(int index)
{
    using totp_logic::CodeKind;
    const std::optional<CodeKind> was = account_import::kind_of_form(m_form);
    if (index < int(CodeKind::Totp) || index > int(CodeKind::Steam) || was == CodeKind(index)) {
        return;
    }
    const CodeKind kind = CodeKind(index);
    const std::optional<CodeKind> opened = account_import::kind_of_form(m_opened_form);
    // Back to the kind the form was opened with, its text comes back as it was: the form then shows no change.
    m_form.type = opened == kind ? m_opened_form.type : kind == CodeKind::Totp ? QString() : QString(type_text(kind));
    if (kind == CodeKind::Steam) {
        // Steam's codes have five characters whatever the digits say: the record holds them as a Steam link's does.
        m_form.digits = opened == kind ? m_opened_form.digits : QString::number(totp_logic::STEAM_CODE_LENGTH);
    } else if (was == CodeKind::Steam) {
        m_form.digits = opened == CodeKind::Steam ? QString() : m_opened_form.digits;
    }
    announce_changes();
}

void AddAccountScreen::set_algorithm_index(int index)
{
    using totp_logic::Algorithm;
    if (index < int(Algorithm::Sha1) || index > int(Algorithm::Sha512)) {
        return;
    }
    const Algorithm algorithm = Algorithm(index);
    if (account_import::algorithm_of_form(m_opened_form) == algorithm) {
        m_form.algorithm = m_opened_form.algorithm;
    } else {
        m_form.algorithm = algorithm == Algorithm::Sha1 ? QString() : QString(algorithm_text(algorithm));
    }
    announce_changes();
}

void AddAccountScreen::set_form(const account_import::FieldTexts &form)
{
    m_form = form;
    announce_changes();
}

void AddAccountScreen::set_field(Field text_input_id, const QString &text)
{
    if (const FormText field = field_by_id(text_input_id)) {
        m_form.*field = text;
        announce_changes();
    }
}

void AddAccountScreen::announce_changes()
{
    const Shown now{m_form, m_status_text, m_status_color, m_save_glyph, editing()};
    const Shown before = std::exchange(m_shown, now);
    bool changed = false;
    const auto announce = [&changed, this](bool differs, void (AddAccountScreen::*signal)()) {
        if (differs) {
            changed = true;
            Q_EMIT(this->*signal)();
        }
    };
    announce(now.form.name != before.form.name, &AddAccountScreen::name_text_changed);
    announce(now.form.issuer != before.form.issuer, &AddAccountScreen::issuer_text_changed);
    announce(now.form.secret != before.form.secret, &AddAccountScreen::secret_text_changed);
    announce(now.form.digits != before.form.digits, &AddAccountScreen::digits_text_changed);
    announce(now.form.period != before.form.period, &AddAccountScreen::period_text_changed);
    announce(now.form.counter != before.form.counter, &AddAccountScreen::counter_text_changed);
    announce(now.form.type != before.form.type, &AddAccountScreen::kind_changed);
    announce(now.form.algorithm != before.form.algorithm, &AddAccountScreen::algorithm_changed);
    announce(now.status_text != before.status_text || now.status_color != before.status_color,
             &AddAccountScreen::status_changed);
    announce(now.save_glyph != before.save_glyph, &AddAccountScreen::save_glyph_changed);
    announce(now.editing != before.editing, &AddAccountScreen::editing_changed);
    if (changed) {
        Q_EMIT form_changed();
    }
}

void AddAccountScreen::show_error(const QString &message)
{
    m_status_text = message;
    m_status_color = ERROR_COLOR;
    announce_changes();
}

void AddAccountScreen::switch_to_main()
{
    m_services.sm->switch_to(ScreenManager::Screen::Main, ScreenManager::Direction::Right);
}

void AddAccountScreen::switch_to_editor()
{
    // As the add control does; already showing, nothing moves.
    m_services.sm->switch_to(ScreenManager::Screen::AddAccount, ScreenManager::Direction::Left);
}
