#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Which screen is shown, and the direction the next change slides in. The direction is a lasting setting:
// a switch that sets none slides the way the last one did.
class ScreenManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")
    Q_PROPERTY(QString current READ current WRITE set_current NOTIFY current_changed FINAL)
    Q_PROPERTY(QString direction READ direction WRITE set_direction NOTIFY direction_changed FINAL)
    Q_PROPERTY(QStringList screen_names READ screen_names CONSTANT FINAL)

public:
    explicit ScreenManager(QStringList screen_names, QObject *parent = nullptr);

    QString current() const { return m_current; }
    void set_current(const QString &name);
    QString direction() const { return m_direction; }
    void set_direction(const QString &direction);
    QStringList screen_names() const { return m_screen_names; }

Q_SIGNALS:
    // previous is the screen that was left.
    void current_changed(const QString &previous);
    void direction_changed();

private:
    QStringList m_screen_names;
    QString m_current;
    QString m_direction = QStringLiteral("left");
};
