#include "shell/screen_manager.h"

ScreenManager::ScreenManager(QStringList screen_names, QObject *parent)
    : QObject(parent)
    , m_screen_names(std::move(screen_names))
    , m_current(m_screen_names.value(0))
{
}

void ScreenManager::set_current(const QString &name)
{
    if (name == m_current || !m_screen_names.contains(name)) {
        return;
    }
    const QString previous = m_current;
    m_current = name;
    Q_EMIT current_changed(previous);
}

void ScreenManager::set_direction(const QString &direction)
{
    if (direction == m_direction) {
        return;
    }
    m_direction = direction;
    Q_EMIT direction_changed();
}
