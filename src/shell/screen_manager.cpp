#include "shell/screen_manager.h"

#include <utility>

QList<ScreenManager::Screen> ScreenManager::screens() { return {Screen::Main, Screen::AddAccount}; }

QString ScreenManager::name_of(Screen screen)
{
    switch (screen) {
    case Screen::Main:
        return QStringLiteral("main");
    case Screen::AddAccount:
        return QStringLiteral("add_account");
    }
    return {};
}

ScreenManager::ScreenManager(QObject *parent)
    : QObject(parent)
{
}

void ScreenManager::switch_to(Screen screen, Direction direction)
{
    show(screen);
    slide(direction);
}

void ScreenManager::show(Screen screen)
{
    if (screen == m_current) {
        return;
    }
    const Screen previous = std::exchange(m_current, screen);
    if (const auto left = m_hooks.constFind(previous); left != m_hooks.cend() && left->leave) {
        left->leave();
    }
    if (const auto shown = m_hooks.constFind(screen); shown != m_hooks.cend() && shown->enter) {
        shown->enter();
    }
    Q_EMIT current_changed(previous);
}

void ScreenManager::slide(Direction direction)
{
    if (direction == m_direction) {
        return;
    }
    m_direction = direction;
    Q_EMIT direction_changed();
}
