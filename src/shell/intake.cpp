#include "shell/intake.h"

#include "links/link_kind.h"
#include "platform/command_line.h"
#include "screens/add_account_screen.h"
#include "screens/clipboard.h"
#include "screens/gate.h"
#include "screens/import_screen.h"
#include "screens/notices.h"
#include "screens/qr_scan_screen.h"
#include "translations/tr_key.h"
#include "velmar_log.h"

#include <QDir>

#include <algorithm>

Intake::Intake(Destinations destinations, QObject *parent)
    : QObject(parent)
    , m_to(destinations)
{
    // What the picture reader finds goes on as if handed in: a link to the editor, migration links to the restore.
    connect(m_to.scanner, &QrScanScreen::link_read, this, [this](const QString &link) {
        open_link_from(link, std::exchange(m_reading_from_outside, false) ? From::Outside : From::Window);
    });
    connect(m_to.scanner, &QrScanScreen::migration_links_read, this, [this](const QStringList &links) {
        pass([this, text = links.join(u'\n')] { m_to.restore->open_text(text, TR_KEY("Restore from a QR code")); });
    });
    connect(m_to.scanner, &QrScanScreen::other_file, this, [this](const QString &path) {
        m_reading_from_outside = false;
        pass([this, path] { m_to.restore->open_file(path); });
    });
    connect(m_to.scanner, &QrScanScreen::refused, this, [this](const QString &message) {
        m_reading_from_outside = false;
        pass([this, message] { m_to.editor->show_refusal(message); });
    });
}

void Intake::pass(std::function<void()> work) { m_to.gate->pass(std::move(work)); }

void Intake::open_argument(const QString &argument)
{
    Q_EMIT window_wanted();
    // The argument may hold a secret: only its kind reaches the log.
    const command_line::Target target = command_line::classify(argument, QDir::currentPath());
    switch (target.kind) {
    case command_line::Target::None:
        qCInfo(lc_app) << "Intake: asked for the window";
        break;
    case command_line::Target::Link:
        qCInfo(lc_app) << "Intake: given a link";
        open_text(target.text, TR_KEY("Restore from a link"), From::Outside);
        break;
    case command_line::Target::File:
        qCInfo(lc_app) << "Intake: given a file";
        open_file(target.text);
        m_reading_from_outside = true;
        break;
    }
}

void Intake::open_file(const QString &path)
{
    // Told apart on the reader's thread: even a look at the first bytes waits for good on a pipe. A backup then
    // goes to the restore's own reader.
    pass([this, path] { m_to.scanner->open_file(path); });
}

void Intake::open_link(const QString &link) { open_link_from(link, From::Window); }

void Intake::open_link_from(const QString &link, From from)
{
    pass([this, link, from] {
        m_to.scanner->drop_pending();
        m_reading_from_outside = false;
        if (from == From::Outside) {
            m_to.editor->offer_link(link);
        } else {
            m_to.editor->open_link(link);
        }
    });
}

void Intake::open_text(const QString &text, const QString &restore_title, From from)
{
    if (links::is_migration_link(text)) {
        pass([this, text, restore_title] { m_to.restore->open_text(text, restore_title); });
    } else {
        // Any other text opens in the editor, which names what is wrong with it.
        open_link_from(text, from);
    }
}

bool Intake::accepts_drop(const QStringList &formats)
{
    return std::any_of(formats.cbegin(), formats.cend(), [](const QString &format) {
        return format == QLatin1String("text/uri-list") || format == QLatin1String("text/plain") ||
               format.startsWith(QLatin1String("image/"));
    });
}

void Intake::open_drop(const QList<QUrl> &urls, const QByteArray &image_bytes, const QString &text)
{
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            qCInfo(lc_app) << "Intake: a file was dropped";
            open_file(url.toLocalFile());
            return;
        }
    }
    if (!image_bytes.isEmpty()) {
        qCInfo(lc_app) << "Intake: a picture was dropped";
        pass([this, image_bytes] { m_to.scanner->scan_dropped_picture(image_bytes); });
        return;
    }
    // A link dragged from a browser comes as a URL that is no file, or as text.
    const QString link = !urls.isEmpty() ? urls.first().toString(QUrl::FullyEncoded) : text;
    if (links::kind_of(link) != links::LinkKind::None) {
        qCInfo(lc_app) << "Intake: a link was dropped";
        open_text(link, TR_KEY("Restore from a link"), From::Window);
        return;
    }
    pass([this] {
        m_to.editor->show_refusal(TR_KEY("Drop a picture of a QR code, a backup file or an account link"));
    });
}

bool Intake::paste_link()
{
    QString error;
    const std::optional<QString> text = m_to.clipboard->text(&error);
    if (!text || !links::is_account_link(*text)) {
        return false;
    }
    open_link(*text);
    return true;
}

bool Intake::open_pasted_link(const std::optional<QString> &text)
{
    switch (text ? links::kind_of(*text) : links::LinkKind::None) {
    case links::LinkKind::Account:
        open_link(*text);
        return true;
    case links::LinkKind::Migration:
        // Another authenticator's export, copied as a migration link: its accounts go to the restore's preview.
        pass([this, text = *text] { m_to.restore->open_text(text, TR_KEY("Restore from the clipboard")); });
        return true;
    case links::LinkKind::None:
        break;
    }
    return false;
}

bool Intake::scan_pasted_picture(const QImage &picture)
{
    if (picture.isNull()) {
        return false;
    }
    // A screenshot or a copied picture of a QR code: its account link opens like a copied one.
    pass([this, picture] {
        m_to.scanner->scan_picture(picture,
                                   [this](const QString &message) { m_to.notices->show_copy_feedback(message); });
    });
    return true;
}

bool Intake::paste_into_field()
{
    QString error;
    const std::optional<QString> text = m_to.clipboard->text(&error);
    if (open_pasted_link(text)) {
        return true;
    }
    // Plain text is the field's; a picture is looked at only when the clipboard holds no text.
    return !(text && !text->isEmpty()) && scan_pasted_picture(m_to.clipboard->image());
}

void Intake::paste()
{
    QString error;
    if (!open_pasted_link(m_to.clipboard->text(&error)) && !scan_pasted_picture(m_to.clipboard->image())) {
        m_to.notices->show_copy_feedback(TR_KEY("No account link in the clipboard"));
    }
}
