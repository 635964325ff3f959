#include "screens/qr_code_screen.h"

#include "export_utils/backup_formats.h"
#include "screens/account_list_model.h"

#include <QMutexLocker>
#include <QQmlEngine>

#include <algorithm>

namespace {
// The side asked for when the layout gives no size.
constexpr int DEFAULT_SIDE = 256;
} // namespace

QImage render_qr_image(const export_utils::QrModules &modules, int scale)
{
    Q_ASSERT(scale >= 1 && modules.size > 0);
    const int side = modules.size * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < side; ++x) {
            line[x] = modules.is_dark(x / scale, y / scale) ? 0 : 255;
        }
    }
    return image;
}

int qr_scale_for(int module_count, int side) { return module_count > 0 ? std::max(1, side / module_count) : 1; }

QrImageProvider::QrImageProvider(std::shared_ptr<QrImageState> state)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_state(std::move(state))
{
}

QImage QrImageProvider::requestImage(const QString &id, QSize *size, const QSize &requested_size)
{
    QMutexLocker lock(&m_state->mutex);
    if (!m_state->modules || id != m_state->id) {
        return {};
    }
    const int side = requested_size.isValid() && !requested_size.isEmpty()
                         ? std::min(requested_size.width(), requested_size.height())
                         : DEFAULT_SIDE;
    const QImage image = render_qr_image(*m_state->modules, qr_scale_for(m_state->modules->size, side));
    if (size) {
        *size = image.size();
    }
    return image;
}

QrCodeScreen::QrCodeScreen(QObject *parent)
    : QObject(parent)
{
}

QrCodeScreen::QrCodeScreen(const translations::Table &texts, QObject *parent)
    : QObject(parent)
    , m_texts(&texts)
{
}

void QrCodeScreen::show_for(const Account &account)
{
    // The code is made here, on the explicit request, and kept in memory only while the popup is open.
    const std::optional<QString> link = export_utils::build_key_uri(account, export_utils::KeyUriLabel::Issuer);
    std::optional<export_utils::QrModules> modules = link ? export_utils::encode_qr(*link) : std::nullopt;
    const QString id = QString::number(++m_serial);
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->modules = std::move(modules);
        m_state->id = id;
        const bool drawn = m_state->modules.has_value();
        m_image_source = drawn ? QUrl(QStringLiteral("image://%1/%2").arg(PROVIDER_ID, id)) : QUrl();
    }
    m_account_name_text = one_line(account.name().value_or(QString()));
    m_message_text = has_code() ? WARNING_TEXT : link ? TOO_LONG_TEXT : NO_LINK_TEXT;
    m_open = true;
    Q_EMIT changed();
}

void QrCodeScreen::close()
{
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->modules.reset();
        m_state->id.clear();
    }
    if (!m_open && m_image_source.isEmpty()) {
        return;
    }
    m_open = false;
    m_image_source.clear();
    m_message_text.clear();
    Q_EMIT changed();
}

void QrCodeScreen::attach_engine(QQmlEngine *engine)
{
    // One provider per engine; a second popup on the same engine reuses it.
    if (!engine->imageProvider(PROVIDER_ID)) {
        engine->addImageProvider(PROVIDER_ID, make_provider());
    }
}
