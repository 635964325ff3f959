#include "screens/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

QClipboard *system_clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

QMimeData *Clipboard::secret_mime_data(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    // KDE's Klipper and the managers that follow it keep no history of an entry marked this way.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
#if defined(Q_OS_WIN)
    // Kept out of the clipboard history (Win+V), out of cloud sync and away from clipboard monitors.
    const QByteArray zero(4, '\0'); // a DWORD 0
    data->setData(
        QStringLiteral("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""), zero);
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), zero);
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), zero);
#elif defined(Q_OS_MACOS)
    // The pasteboard type that macOS clipboard managers take as "do not record".
    data->setData(QStringLiteral("application/x-nspasteboard-concealed-type"), QByteArray());
    data->setData(QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray());
#endif
    return data;
}

Clipboard::Clipboard(QObject *parent)
    : QObject(parent)
    , m_set([](const QString &text, bool secret, QString *error) {
        QClipboard *clipboard = system_clipboard();
        if (!clipboard) {
            *error = QStringLiteral("no clipboard");
            return false;
        }
        if (secret) {
            clipboard->setMimeData(secret_mime_data(text));
        } else {
            clipboard->setText(text);
        }
        // The platform drops a text it cannot take without saying so; reading it back tells.
        if (clipboard->text() != text) {
            *error = QStringLiteral("the clipboard did not take the text");
            return false;
        }
        return true;
    })
    , m_get([](QString *error) -> std::optional<QString> {
        QClipboard *clipboard = system_clipboard();
        if (!clipboard) {
            *error = QStringLiteral("no clipboard");
            return std::nullopt;
        }
        return clipboard->text();
    })
    , m_get_image([] {
        QClipboard *clipboard = system_clipboard();
        return clipboard ? clipboard->image() : QImage();
    })
    , m_clear([] {
        if (QClipboard *clipboard = system_clipboard()) {
            clipboard->clear();
        }
    })
{
    m_forget.setSingleShot(true);
    connect(&m_forget, &QTimer::timeout, this, &Clipboard::forget_secret);
}

Clipboard::~Clipboard() { forget_secret(); }

bool Clipboard::put(const QString &text, bool secret, QString *error)
{
    if (!m_set(text, secret, error)) {
        return false;
    }
    // Whatever was put there before is no longer on the clipboard to forget.
    m_secret.reset();
    m_forget.stop();
    return true;
}

bool Clipboard::set_secret(const QString &text, std::chrono::milliseconds forget_after, QString *error)
{
    if (!put(text, true, error)) {
        return false;
    }
    m_secret = text;
    m_forget.start(std::max(forget_after, std::chrono::milliseconds(0)));
    return true;
}

void Clipboard::forget_secret()
{
    m_forget.stop();
    const std::optional<QString> secret = std::exchange(m_secret, std::nullopt);
    if (!secret) {
        return;
    }
    // Only what the app put there: a text another program copied since stays.
    QString ignored;
    if (m_get(&ignored) == secret) {
        m_clear();
    }
}
