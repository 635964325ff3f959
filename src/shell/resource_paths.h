#pragma once

#include <QString>
#include <QUrl>

namespace shell {

// Where the layout, fonts and icon are found: the resources compiled into the binary, or, in a build with
// VELMAR_RESOURCES_FROM_CWD, the working directory at start, made absolute.
QString resource_root();
// Tests point the root elsewhere; an empty text restores the default.
void set_resource_root(const QString &root);

// The resource root joined with relative_path, as a path QFile and QFontDatabase open.
QString get_resource_path(const QString &relative_path);
// get_resource_path("images/" + image_name).
QString get_image_path(const QString &image_name);
// A resource path as a URL for QML ("qrc:" for compiled-in resources, "file:" otherwise).
QUrl resource_url(const QString &resource_path);

} // namespace shell
