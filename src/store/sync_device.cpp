#include "store/sync_device.h"

#include <QSettings>
#include <QUuid>

#include <algorithm>

namespace sync_device {

namespace {

const QString KEY = QStringLiteral("sync/device");

bool looks_like_an_id(const QString &id)
{
    return id.size() >= 8 && id.size() <= 64 &&
           std::all_of(id.cbegin(), id.cend(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; });
}

} // namespace

QString device_id(const QString &settings_path)
{
    QSettings settings(settings_path, QSettings::IniFormat);
    const QString kept = settings.value(KEY).toString();
    if (looks_like_an_id(kept)) {
        return kept;
    }
    const QString id = QUuid::createUuid().toString(QUuid::Id128).first(16);
    settings.setValue(KEY, id);
    settings.sync();
    return id;
}

} // namespace sync_device
