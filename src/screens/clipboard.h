#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QMimeData;

// The system clipboard as the screens use it: text in and out, and the picture it holds. A secret (a code, a
// copied Base32 secret) goes in with the marks that clipboard managers and the system's clipboard history
// honour, and is forgotten later: when it expires and when the app ends, but only while the clipboard still
// holds it — another program's text is never cleared. Tests replace each part with their own.
class Clipboard : public QObject
{
    Q_OBJECT

public:
    // The setter returns false, with the reason, when the text did not arrive; secret says whether the text
    // is to carry the secret marks.
    using Setter = std::function<bool(const QString &text, bool secret, QString *error)>;
    using Getter = std::function<std::optional<QString>(QString *error)>;
    // A null image when the clipboard holds none.
    using ImageGetter = std::function<QImage()>;
    // Empties the clipboard.
    using Clearer = std::function<void()>;

    // The system's clipboard.
    explicit Clipboard(QObject *parent = nullptr);
    // The app ends: a secret still on the clipboard goes with it.
    ~Clipboard() override;

    bool set_text(const QString &text, QString *error) { return put(text, false, error); }
    // text marked as a secret, cleared after forget_after (if the clipboard still holds it then).
    bool set_secret(const QString &text, std::chrono::milliseconds forget_after, QString *error);
    std::optional<QString> text(QString *error) const { return m_get(error); }
    QImage image() const { return m_get_image(); }
    // Clears the clipboard now if it still holds the secret the app put there.
    void forget_secret();
    // Whether a secret the app put on the clipboard is still to be forgotten.
    bool holds_secret() const { return m_secret.has_value(); }

    // Tests' replacements; a setter that ignores secret is fine.
    void set_setter(Setter setter) { m_set = std::move(setter); }
    void set_setter(std::function<bool(const QString &text, QString *error)> setter)
    {
        m_set = [setter = std::move(setter)](const QString &text, bool, QString *error) { return setter(text, error); };
    }
    void set_getter(Getter getter) { m_get = std::move(getter); }
    void set_image_getter(ImageGetter getter) { m_get_image = std::move(getter); }
    void set_clearer(Clearer clearer) { m_clear = std::move(clearer); }

    // What the system clipboard gets for a secret: the text and the marks of every platform's clipboard
    // managers and history (x-kde-passwordManagerHint on Linux, the exclusion formats on Windows, the concealed
    // type on macOS).
    static QMimeData *secret_mime_data(const QString &text);

private:
    bool put(const QString &text, bool secret, QString *error);

    Setter m_set;
    Getter m_get;
    ImageGetter m_get_image;
    Clearer m_clear;
    std::optional<QString> m_secret; // the secret the app put there, until it is forgotten
    QTimer m_forget;
};
