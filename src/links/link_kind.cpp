#include "links/link_kind.h"

#include <QLatin1StringView>

namespace links {

LinkKind kind_of(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1StringView("otpauth:"), Qt::CaseInsensitive)) {
        return LinkKind::Account;
    }
    if (trimmed.startsWith(QLatin1StringView("otpauth-migration:"), Qt::CaseInsensitive)) {
        return LinkKind::Migration;
    }
    return LinkKind::None;
}

} // namespace links
