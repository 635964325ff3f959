#include "screens/import_screen.h"

#include "platform/background.h"
#include "platform/local_file.h"
#include "screens/account_list_model.h"
#include "screens/clipboard.h"
#include "screens/notices.h"
#include "velmar_log.h"
#include "translations/tr_key.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <memory>
#include <utility>

using account_import::Fate;
using account_import::ImportPlan;
using account_import::PlannedEntry;

namespace {

QString format_text(const account_import::BackupReading &reading, bool opened_with_password)
{
    if (reading.encrypted) {
        return TR_KEY("An encrypted Velmar backup");
    }
    switch (reading.format) {
    case account_import::BackupFormat::Store:
        return TR_KEY("A Velmar accounts file");
    case account_import::BackupFormat::Txt:
        return TR_KEY("A Velmar TXT backup");
    case account_import::BackupFormat::Html:
        return TR_KEY("A page of account links (such as the Velmar HTML backup)");
    case account_import::BackupFormat::LinkList:
        return TR_KEY("A list of account links");
    case account_import::BackupFormat::Migration:
        return TR_KEY("An authenticator's export (migration links)");
    case account_import::BackupFormat::Aegis:
        return opened_with_password ? TR_KEY("An Aegis export, opened with its password") : TR_KEY("An Aegis export");
    case account_import::BackupFormat::Bitwarden:
        return TR_KEY("A Bitwarden export (JSON)");
    case account_import::BackupFormat::BitwardenCsv:
        return TR_KEY("A Bitwarden export (CSV)");
    case account_import::BackupFormat::FreeOtpPlus:
        return TR_KEY("A FreeOTP+ export");
    case account_import::BackupFormat::AuthenticatorPro:
        return TR_KEY("An Authenticator Pro (Stratum) export");
    case account_import::BackupFormat::AndOtp:
        return TR_KEY("An andOTP export");
    case account_import::BackupFormat::KeePassXcCsv:
        return TR_KEY("A KeePassXC export (CSV)");
    case account_import::BackupFormat::Ente:
        return TR_KEY("An Ente Auth export, opened with its password");
    case account_import::BackupFormat::TwoFas:
        return TR_KEY("A 2FAS backup");
    case account_import::BackupFormat::None:
        break;
    }
    return {};
}

} // namespace

int ImportPreviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_plan.entries().size());
}

QVariant ImportPreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_plan.entries().size()) {
        return {};
    }
    const PlannedEntry &entry = m_plan.entries().at(index.row());
    switch (role) {
    case PlaceRole:
        return shown(place_text(m_plan, entry));
    case AccountRole:
        return account_text(entry);
    case FateRole:
        return shown(fate_text(entry));
    case TickedRole:
        return entry.ticked;
    case TickableRole:
    case RefusedRole:
        return (entry.fate == Fate::Refused) == (role == RefusedRole);
    default:
        return {};
    }
}

QString ImportPreviewModel::shown(const QString &text) const { return m_texts ? m_texts->translate(text) : text; }

QHash<int, QByteArray> ImportPreviewModel::roleNames() const
{
    return {
        {PlaceRole, "place"},   {AccountRole, "account"},   {FateRole, "fate"},
        {TickedRole, "ticked"}, {TickableRole, "tickable"}, {RefusedRole, "refused"},
    };
}

void ImportPreviewModel::set_plan(ImportPlan plan)
{
    beginResetModel();
    m_plan = std::move(plan);
    endResetModel();
}

bool ImportPreviewModel::set_ticked(int row, bool ticked)
{
    if (!m_plan.set_ticked(row, ticked)) {
        return false;
    }
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {TickedRole});
    return true;
}

QString ImportPreviewModel::place_text(const ImportPlan &plan, const PlannedEntry &entry)
{
    return (account_import::numbered_by_line(plan.format()) ? TR_KEY("Line %1") : TR_KEY("Entry %1"))
        .arg(entry.number);
}

QString ImportPreviewModel::account_text(const PlannedEntry &entry)
{
    // Names from a file may hold line breaks or run on for pages: one line, cut, as the list shows them. A refused
    // entry is named as read, where its name could be.
    const QString name = one_line(entry.account ? entry.account->name().value_or(QString()) : entry.name);
    const QString issuer = one_line(entry.account ? entry.account->issuer().value_or(QString()) : entry.issuer);
    return issuer.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, issuer);
}

QString ImportPreviewModel::fate_text(const PlannedEntry &entry)
{
    switch (entry.fate) {
    case Fate::New:
        return TR_KEY("new");
    case Fate::AlreadyInList:
        return TR_KEY("already in the list");
    case Fate::Refused:
        break;
    }
    return TR_KEY("refused: %1").arg(entry.reason);
}

ImportScreen::ImportScreen(const AccountListModel *accounts, Append append, Clipboard *clipboard, Notices *notices,
                           const translations::Table &texts, QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_append(std::move(append))
    , m_clipboard(clipboard)
    , m_notices(notices)
    , m_texts(texts)
    , m_entries(&texts)
{
    connect(&m_reading, &QFutureWatcherBase::finished, this, [this] {
        if ((m_stage == READING || m_unlocking) && m_reading.future().resultCount() > 0) {
            show_preview(m_reading.result());
        }
    });
    connect(&m_entries, &QAbstractItemModel::dataChanged, this, &ImportScreen::summary_changed);
    connect(&m_entries, &QAbstractItemModel::modelReset, this, &ImportScreen::summary_changed);
}

QUrl ImportScreen::start_folder() { return local_file::start_folder(QStandardPaths::DownloadLocation); }

void ImportScreen::open_file_url(const QUrl &url)
{
    if (!url.isEmpty()) {
        open_file(local_file::absolute_path(url, QDir::currentPath()));
    }
}

void ImportScreen::open_file(const QString &given_path)
{
    const QString path = local_file::absolute_path(given_path, QDir::currentPath());
    const QString name = QFileInfo(path).fileName();
    m_title = TR_KEY("Restore from %1").arg(name.isEmpty() ? path : name);
    m_message.clear();
    m_unlock = {};
    m_unlocking = false; // a password still being tried is for the file given up on
    m_opened_with_password = false;
    m_entries.set_plan({});
    set_stage(READING);
    qCInfo(lc_screens) << "IMPORT: reading a file";
    JsonStore::Key key = m_key_provider ? m_key_provider() : nullptr;
    read_in_background([path, key = std::move(key)] { return account_import::read_backup_file(path, key); });
}

void ImportScreen::read_in_background(std::function<account_import::BackupReading()> read)
{
    // A backup of thousands of accounts takes longer than a frame to read and to compare with the list, and a
    // password's key derivation far longer: a pool thread does it all, on a copy of the list (the records are
    // shared, not copied), and the result of a file that was given up on (closed, or another one opened) is
    // dropped with its future. The preview is modal, so the list does not change before it is confirmed.
    m_reading.setFuture(background::run(*QThreadPool::globalInstance(),
                                        [read = std::move(read), existing = m_accounts->accounts()] {
                                            return preview_of(read(), existing);
                                        }));
}

void ImportScreen::submit_password(const QString &password)
{
    if (m_stage != PASSWORD || m_unlocking || !m_unlock) {
        return;
    }
    qCInfo(lc_screens) << "IMPORT: trying the file's password";
    m_unlocking = true;
    Q_EMIT changed();
    auto secret = std::make_shared<const store_encryption::SecureBytes>(store_encryption::SecureBytes::from(password));
    read_in_background([unlock = m_unlock, secret] { return unlock(*secret); });
}

void ImportScreen::open_text(const QString &text, const QString &title)
{
    m_title = title;
    m_message.clear();
    m_unlock = {};
    m_unlocking = false; // a password still being tried is for the file given up on
    m_opened_with_password = false;
    m_reading.setFuture({});
    show_preview(preview_of(account_import::read_backup(text.toUtf8(), m_key_provider ? m_key_provider() : nullptr),
                            m_accounts->accounts()));
}

ImportScreen::Preview ImportScreen::preview_of(account_import::BackupReading reading, const QList<Account> &existing)
{
    ImportPlan plan = reading.error.isEmpty() ? ImportPlan(existing, reading) : ImportPlan();
    return {std::move(reading), std::move(plan)};
}

void ImportScreen::show_preview(Preview preview)
{
    const account_import::BackupReading &reading = preview.reading;
    const bool tried_password = std::exchange(m_unlocking, false);
    m_wrong_password = reading.wrong_password;
    if (reading.needs_password()) {
        qCInfo(lc_screens) << "IMPORT: the file asks for its password";
        m_unlock = reading.unlock;
        m_message = TR_KEY("This file is protected by a password. Enter it to see its accounts.");
        set_stage(PASSWORD);
        return;
    }
    if (reading.wrong_password) {
        qCInfo(lc_screens) << "IMPORT: wrong password for the file";
        m_message = reading.error;
        set_stage(PASSWORD);
        Q_EMIT password_refused();
        return;
    }
    m_unlock = {};
    m_opened_with_password = tried_password;
    if (!reading.error.isEmpty()) {
        qCInfo(lc_screens).noquote() << "IMPORT: the file was refused:" << reading.error;
        m_message = reading.error;
        m_entries.set_plan({});
        set_stage(REFUSED);
        return;
    }
    qCInfo(lc_screens) << "IMPORT:" << reading.entries.size() << "entries read";
    m_message = format_text(reading, m_opened_with_password);
    if (reading.left_out > 0) {
        // A password manager's logins that have no code key are not accounts, but the user should not wonder where
        // they went.
        m_message = TR_KEY("%1: %2 items without a one-time code key left out")
                        .arg(m_message, QString::number(reading.left_out));
    }
    m_entries.set_plan(std::move(preview.plan));
    set_stage(PREVIEW);
}

void ImportScreen::set_ticked(int row, bool ticked)
{
    if (m_stage == PREVIEW) {
        m_entries.set_ticked(row, ticked);
    }
}

void ImportScreen::toggle_ticked(int row)
{
    if (row >= 0 && row < m_entries.plan().entries().size()) {
        set_ticked(row, !m_entries.plan().entries().at(row).ticked);
    }
}

void ImportScreen::confirm()
{
    if (m_stage != PREVIEW) {
        return;
    }
    // Applied to no list, the plan gives the ticked entries alone; m_append puts them after the list's last one.
    const QList<Account> added = account_import::apply({}, m_entries.plan());
    qCInfo(lc_screens) << "IMPORT:" << added.size() << "accounts added";
    if (!added.isEmpty()) {
        m_append(added);
    }
    set_stage(REPORT);
}

void ImportScreen::close()
{
    if (m_stage == CLOSED) {
        return; // the popup reports its closing too
    }
    m_reading.setFuture({});
    m_unlock = {};
    m_unlocking = false;
    m_entries.set_plan({});
    set_stage(CLOSED);
}

void ImportScreen::copy_report()
{
    QString error;
    if (m_clipboard->set_text(report_text(), &error)) {
        m_notices->show_copy_feedback(QStringLiteral("¡Copiado!"));
    } else {
        velmar_log::print_diagnostic(QStringLiteral("Error al copiar al portapapeles: %1").arg(error));
        m_notices->show_copy_feedback(QStringLiteral("Error al copiar"));
    }
}

QString ImportScreen::summary_text() const
{
    const QString report = m_texts.translate(account_import::report_text(m_entries.plan()));
    if (m_stage == PREVIEW) {
        return m_texts.lookup(TR_KEY("Confirming gives: %1")).arg(report);
    }
    return m_stage == REPORT ? report : QString();
}

QString ImportScreen::report_text() const
{
    QStringList lines{title_text(), m_texts.translate(account_import::report_text(m_entries.plan()))};
    for (const PlannedEntry &entry : m_entries.plan().entries()) {
        if (entry.fate == Fate::Refused) {
            lines.append(QStringLiteral("%1: %2").arg(
                m_texts.translate(ImportPreviewModel::place_text(m_entries.plan(), entry)),
                m_texts.translate(ImportPreviewModel::fate_text(entry))));
        }
    }
    return lines.join(u'\n');
}

void ImportScreen::set_stage(Stage stage)
{
    m_stage = stage;
    Q_EMIT changed();
    Q_EMIT summary_changed(); // it depends on the stage too
}
