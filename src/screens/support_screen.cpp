#include "screens/support_screen.h"

#include "screens/clipboard.h"
#include "velmar_config.h"
#include "velmar_log.h"
#include "translations/tr_key.h"

#include <QDesktopServices>
#include <QTimer>

SupportScreen::SupportScreen(Clipboard *clipboard, const Timings &timings, const translations::Table &texts,
                             QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_texts(texts)
    , m_close_ms(timings.support_close_ms)
    , m_open_ms(timings.support_open_ms)
    , m_open_url([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
}

QString SupportScreen::support_url() const { return QStringLiteral(VELMAR_SUPPORT_URL); }

void SupportScreen::open_donations()
{
    qCInfo(lc_screens) << "Abriendo popup de invitar a donaciones";
    m_donations_button_text = TR_KEY("Copy URL to Clipboard");
    m_donations_open = true;
    Q_EMIT donations_changed();
}

void SupportScreen::copy_and_close()
{
    qCInfo(lc_screens) << "Copiando URL al Clipboard";
    const QString url = support_url();
    QString error;
    if (!m_clipboard->set_text(url, &error)) {
        qCWarning(lc_screens).noquote() << "Error al copiar la URL:" << error;
    }
    m_donations_button_text = TR_KEY("URL Copied to Clipboard!");
    Q_EMIT donations_changed();
    QTimer::singleShot(m_close_ms, this, &SupportScreen::donations_closed);
    qCInfo(lc_screens) << "Intentando abrir la URL en backgroud, no funciona bien en todas las plataformas";
    QTimer::singleShot(m_open_ms, this, [this, url] { m_open_url(QUrl(url)); });
}

void SupportScreen::donations_closed()
{
    if (m_donations_open) {
        m_donations_open = false;
        Q_EMIT donations_changed();
    }
}
