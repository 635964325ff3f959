#include "screens/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

Clipboard::Clipboard()
    : m_set([](const QString &text, QString *error) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            *error = QStringLiteral("no clipboard");
            return false;
        }
        clipboard->setText(text);
        // The platform drops a text it cannot take without saying so; reading it back tells.
        if (clipboard->text() != text) {
            *error = QStringLiteral("the clipboard did not take the text");
            return false;
        }
        return true;
    })
    , m_get([](QString *error) -> std::optional<QString> {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            *error = QStringLiteral("no clipboard");
            return std::nullopt;
        }
        return clipboard->text();
    })
    , m_get_image([] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->image() : QImage();
    })
{
}
