#include "platform/url_handler.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <string>
#endif

namespace url_handler {

QList<RegistryValue> registry_values(const QString &program)
{
    const QString quoted = u'"' + QDir::toNativeSeparators(program) + u'"';
    const QString classes = QStringLiteral("Software\\Classes\\otpauth");
    return {
        {classes, {}, QStringLiteral("URL:otpauth")},
        // An empty "URL Protocol" value is what makes the class a scheme handler.
        {classes, QStringLiteral("URL Protocol"), {}},
        {classes + QStringLiteral("\\DefaultIcon"), {}, quoted + QStringLiteral(",0")},
        {classes + QStringLiteral("\\shell\\open\\command"), {}, quoted + QStringLiteral(" \"%1\"")},
    };
}

bool register_for_current_user(const QString &program, QString *error)
{
#ifdef Q_OS_WIN
    for (const RegistryValue &entry : registry_values(program)) {
        const std::wstring key = entry.key.toStdWString();
        const std::wstring name = entry.name.toStdWString();
        const std::wstring value = entry.value.toStdWString();
        // REG_SZ sizes count the closing null character.
        const LSTATUS status =
            RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), entry.name.isEmpty() ? nullptr : name.c_str(), REG_SZ,
                            value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) {
            *error = QStringLiteral("HKEY_CURRENT_USER\\%1: %2").arg(entry.key, qt_error_string(int(status)));
            return false;
        }
    }
    return true;
#else
    Q_UNUSED(program);
    *error = QStringLiteral("the link handler is registered this way on Windows only");
    return false;
#endif
}

} // namespace url_handler
