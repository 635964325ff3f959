#include "shell/screen_manager.h"

#include "velmar_log.h"

#include <array>
#include <optional>
#include <utility>

namespace {

constexpr std::array SCREENS = {std::pair{ScreenManager::Screen::Main, "main"},
                                std::pair{ScreenManager::Screen::AddAccount, "add_account"}};
constexpr std::array DIRECTIONS = {std::pair{ScreenManager::Direction::Left, "left"},
                                   std::pair{ScreenManager::Direction::Right, "right"}};

template <typename Value, std::size_t N>
QString name_in(const std::array<std::pair<Value, const char *>, N> &table, Value value)
{
    for (const auto &[entry, name] : table) {
        if (entry == value) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

template <typename Value, std::size_t N>
std::optional<Value> value_in(const std::array<std::pair<Value, const char *>, N> &table, const QString &name)
{
    for (const auto &[entry, entry_name] : table) {
        if (name == QLatin1String(entry_name)) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace

QString ScreenManager::name_of(Screen screen) { return name_in(SCREENS, screen); }

QString ScreenManager::name_of(Direction direction) { return name_in(DIRECTIONS, direction); }

ScreenManager::ScreenManager(QObject *parent)
    : QObject(parent)
{
}

QStringList ScreenManager::screen_names() const
{
    QStringList names;
    for (const auto &[screen, name] : SCREENS) {
        names.append(QString::fromLatin1(name));
    }
    return names;
}

void ScreenManager::set_current(const QString &name)
{
    if (const std::optional<Screen> screen = value_in(SCREENS, name)) {
        show(*screen);
    } else {
        qCWarning(lc_screens).noquote() << "No screen is named" << name;
    }
}

void ScreenManager::set_direction(const QString &direction)
{
    if (const std::optional<Direction> value = value_in(DIRECTIONS, direction)) {
        slide(*value);
    } else {
        qCWarning(lc_screens).noquote() << "No slide direction is named" << direction;
    }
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
    const QString previous = current();
    m_current = screen;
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
