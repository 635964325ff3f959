#pragma once

#include "shell/timings.h"
#include "translations/translations.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class Clipboard;

// The support popup: the support page address, and its button that copies the address, closes the popup and
// opens the address in the browser.
class SupportScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OTPApp")
    Q_PROPERTY(QString support_url READ support_url CONSTANT FINAL)
    Q_PROPERTY(bool donations_open READ donations_open NOTIFY donations_changed FINAL)
    Q_PROPERTY(QString donations_button_text READ donations_button_text NOTIFY donations_changed FINAL)

public:
    SupportScreen(Clipboard *clipboard, const Timings &timings, const translations::Table &texts, QObject *parent = nullptr);

    Q_INVOKABLE void open_donations();
    Q_INVOKABLE void copy_and_close();
    Q_INVOKABLE void donations_closed();
    QString support_url() const;
    bool donations_open() const { return m_donations_open; }
    QString donations_button_text() const { return m_texts.translate(m_donations_button_text); }

    // Tests replace the browser.
    void set_url_opener(std::function<void(const QUrl &)> opener) { m_open_url = std::move(opener); }

Q_SIGNALS:
    void donations_changed();

private:
    Clipboard *m_clipboard;
    const translations::Table &m_texts;
    int m_close_ms;
    int m_open_ms;
    std::function<void(const QUrl &)> m_open_url;
    bool m_donations_open = false;
    QString m_donations_button_text;
};
