#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Which screen is shown, and the direction the next change slides in. The direction is a lasting setting:
// a switch that sets none slides the way the last one did.
//
// The layout reads both as texts ("main", "add_account"; "left", "right"). C++ switches through switch_to, whose
// enums leave no room for a misspelt name; a text that names no screen or direction changes nothing and is
// logged.
class ScreenManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")
    Q_PROPERTY(QString current READ current WRITE set_current NOTIFY current_changed FINAL)
    Q_PROPERTY(QString direction READ direction WRITE set_direction NOTIFY direction_changed FINAL)
    Q_PROPERTY(QStringList screen_names READ screen_names CONSTANT FINAL)

public:
    // In the order they were added; the first one shows first.
    enum class Screen
    {
        Main,
        AddAccount
    };
    enum class Direction
    {
        Left,
        Right
    };

    static QString name_of(Screen screen);
    static QString name_of(Direction direction);

    explicit ScreenManager(QObject *parent = nullptr);

    QString current() const { return name_of(m_current); }
    bool is_current(Screen screen) const { return m_current == screen; }
    void set_current(const QString &name);
    QString direction() const { return name_of(m_direction); }
    void set_direction(const QString &direction);
    QStringList screen_names() const;

    // A switch: the screen first, then, in the same step, the direction its slide takes.
    void switch_to(Screen screen, Direction direction);

Q_SIGNALS:
    // previous is the screen that was left.
    void current_changed(const QString &previous);
    void direction_changed();

private:
    void show(Screen screen);
    void slide(Direction direction);

    Screen m_current = Screen::Main;
    Direction m_direction = Direction::Left;
};
