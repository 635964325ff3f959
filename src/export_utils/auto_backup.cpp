#include "export_utils/auto_backup.h"

#include "export_utils/backup_formats.h"
#include "platform/background.h"
#include "store/file_writing.h"
#include "store/json_document.h"
#include "store/store_encryption.h"
#include "translations/tr_key.h"
#include "velmar_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString PREFIX = u"Velmar-AUTO-"_s;
const QString STAMP_FORMAT = u"yyyyMMdd-HHmmss"_s;

// Whether the file at path holds accounts, sealed under key when there is one. The reason in *reason when not.
bool holds(const QString &path, const QList<Account> &accounts, const JsonStore::Key &key, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = TR_KEY("cannot read it: %1").arg(file.errorString());
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();
    std::optional<store_encryption::SecureBytes> plaintext;
    if (key) {
        // A plain file where a sealed one was written would open too, as a store does; it is no backup of this one.
        store_encryption::Refusal refusal = store_encryption::Refusal::None;
        if (!store_encryption::looks_encrypted(bytes) || !(plaintext = key->open(bytes, &refusal))) {
            *reason = TR_KEY("it does not open with the store's key");
            return false;
        }
    }
    QString where;
    std::optional<nlohmann::ordered_json> data = json_document::parse(plaintext ? plaintext->view() : bytes, &where);
    store_encryption::wipe(bytes);
    bool same = false;
    if (data && data->is_object()) {
        const auto record = data->find("accounts");
        if (record != data->end() && record->is_object() && record->contains("list") &&
            (*record)["list"].is_array()) {
            const nlohmann::ordered_json &list = (*record)["list"];
            same = qsizetype(list.size()) == accounts.size() &&
                   std::equal(list.begin(), list.end(), accounts.begin(),
                              [](const nlohmann::ordered_json &read, const Account &written) {
                                  return json_values_equal(read, written.json());
                              });
        }
    }
    if (data) {
        wipe_strings(*data);
    }
    if (!same) {
        *reason = data ? TR_KEY("it does not hold the accounts written")
                       : TR_KEY("it is not valid JSON (%1)").arg(where);
    }
    return same;
}

struct Found
{
    QString path;
    QDateTime time;
    int number = 0;
};

// The backups of this naming in folder, newest first; folders and anything else of that name are no backup.
QList<Found> backups_in(const QString &folder)
{
    QList<Found> found;
    const QFileInfoList entries = QDir(folder).entryInfoList({PREFIX + u"*.json"_s}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (const auto named = AutoBackup::parse_file_name(entry.fileName())) {
            found.append({entry.filePath(), named->first, named->second});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.time != b.time ? a.time > b.time : a.number > b.number;
    });
    return found;
}

} // namespace

AutoBackup::AutoBackup(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_worker.setObjectName(u"velmar-backup"_s);
    m_worker.setMaxThreadCount(1);
    m_settle.setSingleShot(true);
    m_settle.setInterval(DEFAULT_SETTLE);
    connect(&m_settle, &QTimer::timeout, this, &AutoBackup::start_backup);
    m_reminder_timer.setInterval(std::chrono::hours(1));
    connect(&m_reminder_timer, &QTimer::timeout, this, &AutoBackup::update_reminder);
    m_reminder_timer.start();
}

AutoBackup::~AutoBackup()
{
    flush();
    wait_until_idle();
}

void AutoBackup::set_folder(const QString &folder)
{
    if (folder == m_folder) {
        return;
    }
    m_folder = folder;
    m_folder_read = false;
    m_last_checked.reset();
    const quint64 generation = ++m_folder_generation;
    if (folder.isEmpty()) {
        m_settle.stop();
        m_pending.reset();
        update_reminder();
        return;
    }
    background::when_done(this, background::run(m_worker, [folder] {
                              const QList<Found> found = backups_in(folder);
                              return found.isEmpty() ? std::optional<QDateTime>() : found.first().time;
                          }),
                          [this, generation](const QFuture<std::optional<QDateTime>> &future) {
                              if (generation != m_folder_generation) {
                                  return;
                              }
                              m_folder_read = true;
                              if (const std::optional<QDateTime> newest = future.result()) {
                                  note_checked(*newest);
                              }
                              update_reminder();
                              Q_EMIT folder_read();
                          });
}

void AutoBackup::set_keep(int count) { m_keep = std::max(count, 1); }

void AutoBackup::set_settle_time(std::chrono::milliseconds settle) { m_settle.setInterval(settle); }

void AutoBackup::set_clock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

void AutoBackup::set_before_check(std::function<void(const QString &)> hook) { m_before_check = std::move(hook); }

void AutoBackup::changed(const QList<Account> &accounts, JsonStore::Key key)
{
    if (!enabled()) {
        return;
    }
    // The list's records are shared, not copied; only the newest list of a burst is kept.
    m_pending = Snapshot{accounts, std::move(key)};
    m_settle.start();
}

void AutoBackup::flush()
{
    if (m_settle.isActive()) {
        m_settle.stop();
        start_backup();
    }
}

void AutoBackup::forget()
{
    flush();
    wait_until_idle();
    m_pending.reset();
}

void AutoBackup::wait_until_idle() { m_worker.waitForDone(); }

void AutoBackup::start_backup()
{
    if (!m_pending || !enabled()) {
        return;
    }
    Snapshot snapshot = std::move(*m_pending);
    m_pending.reset();
    background::when_done(this,
                          background::run(m_worker,
                                          [folder = m_folder, keep = m_keep, snapshot = std::move(snapshot),
                                           time = m_clock(), hook = m_before_check] {
                                              return make_backup(folder, keep, snapshot.accounts, snapshot.key, time,
                                                                 hook);
                                          }),
                          [this](const QFuture<Outcome> &future) { take_outcome(future.result()); });
}

void AutoBackup::take_outcome(const Outcome &outcome)
{
    if (outcome.checked) {
        qCInfo(lc_export).noquote() << u"Automatic backup written and checked: %1"_s.arg(
            QFileInfo(outcome.path).fileName());
        note_checked(outcome.time);
        update_reminder();
        Q_EMIT backup_checked(outcome.path);
        return;
    }
    qCWarning(lc_export).noquote() << outcome.error;
    update_reminder();
    Q_EMIT backup_failed(outcome.error);
}

void AutoBackup::note_checked(const QDateTime &time)
{
    if (!m_last_checked || time > *m_last_checked) {
        m_last_checked = time;
    }
}

bool AutoBackup::reminder_due() const
{
    if (!enabled() || !m_folder_read) {
        return false;
    }
    return !m_last_checked || m_last_checked->addDays(REMINDER_DAYS) < m_clock();
}

void AutoBackup::update_reminder()
{
    const bool due = reminder_due();
    if (due != m_reminder_due) {
        m_reminder_due = due;
        Q_EMIT reminder_due_changed(due);
    }
}

QString AutoBackup::file_name(const QDateTime &time, int number)
{
    const QString stamp = time.toUTC().toString(STAMP_FORMAT);
    return PREFIX + stamp + (number > 1 ? u"-%1"_s.arg(number) : QString()) + u".json"_s;
}

std::optional<std::pair<QDateTime, int>> AutoBackup::parse_file_name(const QString &name)
{
    static const QRegularExpression pattern(u"^Velmar-AUTO-(\\d{8}-\\d{6})(?:-([1-9]\\d{0,5}))?\\.json$"_s);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QDateTime time = QDateTime::fromString(match.captured(1), STAMP_FORMAT);
    if (!time.isValid()) {
        return std::nullopt;
    }
    time.setTimeSpec(Qt::UTC);
    return std::pair{time, match.hasCaptured(2) ? match.captured(2).toInt() : 1};
}

AutoBackup::Outcome AutoBackup::make_backup(const QString &folder, int keep, const QList<Account> &accounts,
                                            const JsonStore::Key &key, const QDateTime &time,
                                            const std::function<void(const QString &)> &before_check)
{
    Outcome outcome;
    outcome.time = time;
    const auto failed = [&outcome](const QString &reason) {
        outcome.error = TR_KEY("The automatic backup could not be made:") + u'\n' + reason;
        return outcome;
    };
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        return failed(TR_KEY("cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
    }
    const QDir dir(folder);
    // Past every backup of the same second, even one removed since: a name never sorts before an older backup's.
    int number = 1;
    const QDateTime second = time.toUTC().addMSecs(-time.time().msec());
    for (const Found &each : backups_in(folder)) {
        if (each.time == second) {
            number = std::max(number, each.number + 1);
        }
    }
    while (QFileInfo::exists(dir.filePath(file_name(time, number))) ||
           QFileInfo(dir.filePath(file_name(time, number))).isSymLink()) {
        ++number;
    }
    outcome.path = dir.filePath(file_name(time, number));

    QByteArray bytes = export_utils::generate_store_file(accounts, key);
    QString error;
    const bool written = file_writing::write_atomically(outcome.path, bytes, &error);
    store_encryption::wipe(bytes);
    if (!written) {
        return failed(error);
    }
    if (before_check) {
        before_check(outcome.path);
    }
    QString reason;
    if (!holds(outcome.path, accounts, key, &reason)) {
        // A backup that does not give back what it was given is no backup: it would only be restored wrong.
        QFile::remove(outcome.path);
        return failed(TR_KEY("%1 did not read back as written (%2), and was removed")
                          .arg(QFileInfo(outcome.path).fileName(), reason));
    }
    outcome.checked = true;

    // The one just made stays whatever the others are named by (a clock put back names it older than them).
    int kept = 1;
    for (const Found &each : backups_in(folder)) {
        if (each.path == outcome.path || kept++ < keep) {
            continue;
        }
        if (!QFile::remove(each.path)) {
            qCWarning(lc_export).noquote() << u"An old automatic backup could not be removed: %1"_s.arg(
                QFileInfo(each.path).fileName());
        }
    }
    return outcome;
}
