#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// Which screen is shown, and the direction the next change slides in. The direction is a lasting setting:
// a switch that sets none slides the way the last one did. A screen is one more value of Screen, its page one
// more row of the layout's table of pages, and what it does as it shows and is left its hooks here; the slide
// works between any two.
//
// The layout and C++ alike name screens and directions by their enums (ScreenManager.AddAccount in QML), so a
// misspelt one fails to build or to load rather than changing nothing.
class ScreenManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")

public:
    // In the order they were added; the first one shows first.
    enum class Screen
    {
        Main,
        AddAccount
    };
    Q_ENUM(Screen)
    enum class Direction
    {
        Left,
        Right
    };
    Q_ENUM(Direction)

private:
    Q_PROPERTY(Screen current READ current WRITE show NOTIFY current_changed FINAL)
    Q_PROPERTY(Direction direction READ direction WRITE slide NOTIFY direction_changed FINAL)

public:
    // Every screen, in order.
    static QList<Screen> screens();
    // The screen's name in the logs and in its page's object name ("main", "add_account").
    static QString name_of(Screen screen);

    explicit ScreenManager(QObject *parent = nullptr);

    Screen current() const { return m_current; }
    bool is_current(Screen screen) const { return m_current == screen; }
    // Shows screen; the slide goes the lasting direction.
    void show(Screen screen);
    Direction direction() const { return m_direction; }
    void slide(Direction direction);

    // A switch: the screen first, then, in the same step, the direction its slide takes.
    Q_INVOKABLE void switch_to(ScreenManager::Screen screen, ScreenManager::Direction direction);

    // What a screen's controller does as the screen is left and as it shows: on a switch the screen left runs
    // leave, then the screen shown runs enter, before current_changed.
    struct Hooks
    {
        std::function<void()> enter;
        std::function<void()> leave;
    };
    void set_hooks(Screen screen, Hooks hooks) { m_hooks.insert(screen, std::move(hooks)); }

Q_SIGNALS:
    // previous is the screen that was left.
    void current_changed(ScreenManager::Screen previous);
    void direction_changed();

private:
    Screen m_current = Screen::Main;
    Direction m_direction = Direction::Left;
    QHash<Screen, Hooks> m_hooks;
};
