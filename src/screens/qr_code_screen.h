#pragma once

#include "export_utils/qr_code.h"
#include "store/account.h"
#include "translations/tr_key.h"
#include "translations/translations.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// The QR code popup: an account's key URI as a QR code, for another device's camera.

// The modules drawn with scale whole pixels each, dark black and light white: no module is blurred.
QImage render_qr_image(const export_utils::QrModules &modules, int scale);
// The largest whole number of pixels per module that fits side pixels; at least 1.
int qr_scale_for(int module_count, int side);

// What the popup's image provider may draw: the code of the popup that is open, under the number of its
// image address, and nothing once it has closed. Shared by the controller and the engine's provider.
struct QrImageState
{
    QMutex mutex;
    std::optional<export_utils::QrModules> modules;
    QString id;
};

// The image://velmar_qr/{id} provider; only the open popup's id gives an image.
class QrImageProvider : public QQuickImageProvider
{
public:
    explicit QrImageProvider(std::shared_ptr<QrImageState> state);
    QImage requestImage(const QString &id, QSize *size, const QSize &requested_size) override;

private:
    std::shared_ptr<QrImageState> m_state;
};

class QrCodeScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OTPApp")
    Q_PROPERTY(bool open READ is_open NOTIFY changed FINAL)
    Q_PROPERTY(QString account_name_text READ account_name_text NOTIFY changed FINAL)
    Q_PROPERTY(QString message_text READ message_text NOTIFY changed FINAL)
    Q_PROPERTY(bool has_code READ has_code NOTIFY changed FINAL)
    Q_PROPERTY(QUrl image_source READ image_source NOTIFY changed FINAL)

public:
    static inline const QString PROVIDER_ID = QStringLiteral("velmar_qr");
    // In English; the popup shows them in the interface language.
    static inline const QString WARNING_TEXT =
        TR_KEY("This code holds the account's secret. Anyone who sees it can make your codes.");
    static inline const QString NO_LINK_TEXT =
        TR_KEY("This account has no usable link (its name, issuer or secret is not text), so it has no "
               "QR code.");
    static inline const QString TOO_LONG_TEXT = TR_KEY("This account's link is too long for a QR code.");

    // Without texts, the messages show in English.
    explicit QrCodeScreen(QObject *parent = nullptr);
    explicit QrCodeScreen(const translations::Table &texts, QObject *parent = nullptr);

    // Opens the popup on the account's key URI, or on the reason it has no code.
    void show_for(const Account &account);
    // Closes the popup and forgets the code: the provider has no image from then on.
    Q_INVOKABLE void close();
    // Registers the provider on the engine that shows the popup, before any popup exists: the popup, made on
    // first use, asks for its image as it is built.
    void attach_engine(QQmlEngine *engine);
    // A provider over this popup's code; the caller owns it (an engine, once added).
    QrImageProvider *make_provider() const { return new QrImageProvider(m_state); }

    bool is_open() const { return m_open; }
    QString account_name_text() const { return m_account_name_text; }
    QString message_text() const { return m_texts ? m_texts->translate(m_message_text) : m_message_text; }
    bool has_code() const { return !m_image_source.isEmpty(); }
    QUrl image_source() const { return m_image_source; }

Q_SIGNALS:
    void changed();

private:
    const translations::Table *m_texts = nullptr;
    std::shared_ptr<QrImageState> m_state = std::make_shared<QrImageState>();
    quint64 m_serial = 0;
    bool m_open = false;
    QString m_account_name_text;
    QString m_message_text;
    QUrl m_image_source;
};
