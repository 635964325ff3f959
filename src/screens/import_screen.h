#pragma once

#include "import/import_plan.h"
#include "store/json_store.h"
#include "translations/translations.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AccountListModel;
class Clipboard;
class Notices;

// The entries of a file being restored or imported, as the preview lists them: where each is in the file,
// which account it is, what would become of it, and whether it is ticked to come in.
class ImportPreviewModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by ImportScreen")

public:
    enum Role
    {
        PlaceRole = Qt::UserRole + 1, // "Line 3", "Entry 3"
        AccountRole,                  // name and issuer, on one line
        FateRole,                     // "new", "already in the list", "refused: {reason}"
        TickedRole,
        TickableRole,
        RefusedRole,
    };

    // Its texts are shown in the language of texts (English without it).
    explicit ImportPreviewModel(const translations::Table *texts = nullptr, QObject *parent = nullptr)
        : QAbstractListModel(parent)
        , m_texts(texts)
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const account_import::ImportPlan &plan() const { return m_plan; }
    void set_plan(account_import::ImportPlan plan);
    bool set_ticked(int row, bool ticked);

    // What the preview and the report say of an entry, in English.
    static QString place_text(const account_import::ImportPlan &plan, const account_import::PlannedEntry &entry);
    static QString account_text(const account_import::PlannedEntry &entry);
    static QString fate_text(const account_import::PlannedEntry &entry);

private:
    QString shown(const QString &text) const;

    account_import::ImportPlan m_plan;
    const translations::Table *m_texts;
};

// "Restore / import": a backup or another authenticator's export is read off the window's thread, every entry
// is shown with its fate, and nothing is written until the user confirms; then the ticked entries are
// appended in file order, the store is written once, and a report says what came of every entry.
class ImportScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OTPApp")

public:
    // Where the flow stands; the layout shows one popup for all but CLOSED (ImportScreen.PREVIEW in QML).
    enum Stage
    {
        CLOSED,
        READING,
        PREVIEW,
        REPORT,
        REFUSED,  // the file as a whole
        PASSWORD, // the file is sealed under a password of its own, asked for before anything is shown
    };
    Q_ENUM(Stage)

private:
    Q_PROPERTY(Stage stage READ stage NOTIFY changed FINAL)
    // Where the file dialog of "Restore / import" opens: Downloads, where the backups are.
    Q_PROPERTY(QUrl start_folder READ start_folder CONSTANT FINAL)
    Q_PROPERTY(QString title_text READ title_text NOTIFY changed FINAL)
    Q_PROPERTY(QString message_text READ message_text NOTIFY changed FINAL)
    Q_PROPERTY(QString summary_text READ summary_text NOTIFY summary_changed FINAL)
    // The password asked for is being tried (PASSWORD): the key derivation runs off the window's thread.
    Q_PROPERTY(bool unlocking READ unlocking NOTIFY changed FINAL)
    // The message tells of a failure: the file refused, or a wrong password.
    Q_PROPERTY(bool message_warns READ message_warns NOTIFY changed FINAL)
    Q_PROPERTY(ImportPreviewModel *entries READ entries CONSTANT FINAL)

public:

    // append adds the confirmed accounts after the list's last one and saves them, as one change.
    using Append = std::function<void(const QList<Account> &accounts)>;

    // Its texts are shown in the language of texts.
    ImportScreen(const AccountListModel *accounts, Append append, Clipboard *clipboard, Notices *notices,
                 const translations::Table &texts, QObject *parent = nullptr);

    // The store's key while it is encrypted and open (none otherwise): an encrypted backup is opened with it. Asked
    // for each time a file is read.
    using KeyProvider = std::function<JsonStore::Key()>;
    void set_key_provider(KeyProvider provider) { m_key_provider = std::move(provider); }

    // A file to read; a local file URL, as a file dialog gives it. A name is a file system path, made absolute
    // against the working folder; a pipe, a device or a folder is refused with its reason, never opened.
    Q_INVOKABLE void open_file_url(const QUrl &url);
    static QUrl start_folder();
    void open_file(const QString &path);
    // Text that holds accounts (a pasted migration link, the migration links of a QR code), under a title.
    void open_text(const QString &text, const QString &title);

    // The password of a file that asks for one (PASSWORD): tried off the window's thread; a wrong one says so in
    // message_text and asks again (password_refused), the right one shows the preview. Nothing is written.
    Q_INVOKABLE void submit_password(const QString &password);

    Q_INVOKABLE void set_ticked(int row, bool ticked);
    Q_INVOKABLE void toggle_ticked(int row);
    // Appends the ticked entries and writes the store once; the report follows.
    Q_INVOKABLE void confirm();
    // Closes whatever shows; in the preview nothing has changed.
    Q_INVOKABLE void close();
    // The report onto the clipboard, with every refused entry's place and reason.
    Q_INVOKABLE void copy_report();

    Stage stage() const { return m_stage; }
    QString title_text() const { return m_texts.translate(m_title); }
    QString message_text() const { return m_texts.translate(m_message); }
    // The preview's count of what confirming would do, and the report's once done.
    QString summary_text() const;
    ImportPreviewModel *entries() { return &m_entries; }
    // The whole report as copied: the summary, then a line for each refused entry.
    QString report_text() const;
    bool unlocking() const { return m_unlocking; }
    bool message_warns() const { return m_stage == REFUSED || (m_stage == PASSWORD && m_wrong_password); }
    // Tests wait until a file has been read, or its password tried.
    bool busy() const { return m_stage == READING || m_unlocking; }

Q_SIGNALS:
    void changed();
    void summary_changed();
    // The password given does not open the file; the layout clears its field for the next try.
    void password_refused();

private:
    // What a file comes to, worked out off the window's thread: its reading, and the plan against the list.
    struct Preview
    {
        account_import::BackupReading reading;
        account_import::ImportPlan plan;
    };
    static Preview preview_of(account_import::BackupReading reading, const QList<Account> &existing);
    void read_in_background(std::function<account_import::BackupReading()> read);
    void show_preview(Preview preview);
    void set_stage(Stage stage);

    const AccountListModel *m_accounts;
    Append m_append;
    KeyProvider m_key_provider;
    Clipboard *m_clipboard;
    Notices *m_notices;
    const translations::Table &m_texts;
    ImportPreviewModel m_entries;
    QFutureWatcher<Preview> m_reading;
    Stage m_stage = CLOSED;
    // The file that asks for its password, kept (sealed) until it is opened or given up on.
    account_import::Unlock m_unlock;
    bool m_unlocking = false;
    bool m_wrong_password = false;
    bool m_opened_with_password = false;
    QString m_title;
    QString m_message;
};
