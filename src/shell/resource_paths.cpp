/*
 * Builds paths and URLs below one resource root, which is the build's default unless
 * set_resource_root has put another in its place.
 */
#include "shell/resource_paths.h"

#include "velmar_config.h"

#include <QDir>

namespace shell {

namespace {

QString &root_override()
{
    static QString root;
    return root;
}

QString default_root()
{
#if VELMAR_RESOURCES_FROM_CWD
    // Taken at the first call and then kept, so a later change of the working directory does not
    // move the root.
    static const QString root = QDir::currentPath();
#else
    static const QString root = QStringLiteral(":/Velmar");
#endif
    return root;
}

} // namespace

QString resource_root() { return root_override().isEmpty() ? default_root() : root_override(); }

void set_resource_root(const QString &root)
{
    // Made absolute now, so a relative root does not depend on later changes of the working
    // directory.
    root_override() = root.isEmpty() ? QString() : QDir(root).absolutePath();
}

QString get_resource_path(const QString &relative_path) { return resource_root() + u'/' + relative_path; }

QString get_image_path(const QString &image_name) { return get_resource_path(QStringLiteral("images/") + image_name); }

QUrl resource_url(const QString &resource_path)
{
    // ":/Velmar/images/a.png" becomes "qrc:/Velmar/images/a.png".
    if (resource_path.startsWith(u':')) {
        return QUrl(QStringLiteral("qrc") + resource_path);
    }
    return QUrl::fromLocalFile(resource_path);
}

} // namespace shell
