#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// The system clipboard as the screens use it: text in and out, and the picture it holds. Tests replace each
// part with their own.
class Clipboard
{
public:
    // The setter returns false, with the reason, when the text did not arrive.
    using Setter = std::function<bool(const QString &text, QString *error)>;
    using Getter = std::function<std::optional<QString>(QString *error)>;
    // A null image when the clipboard holds none.
    using ImageGetter = std::function<QImage()>;

    // The system's clipboard.
    Clipboard();

    bool set_text(const QString &text, QString *error) const { return m_set(text, error); }
    std::optional<QString> text(QString *error) const { return m_get(error); }
    QImage image() const { return m_get_image(); }

    void set_setter(Setter setter) { m_set = std::move(setter); }
    void set_getter(Getter getter) { m_get = std::move(getter); }
    void set_image_getter(ImageGetter getter) { m_get_image = std::move(getter); }

private:
    Setter m_set;
    Getter m_get;
    ImageGetter m_get_image;
};
