#pragma once

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <utility>

// What comes from outside the page the user looks at - an account link, a file, a drop, a paste, a notice, a
// popup - goes through here. While the gate is held (until the layout is up; later while the app is locked)
// it waits, and on release it goes on in the order it came. The layout keeps every popup hidden while held.
class Gate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")
    Q_PROPERTY(bool held READ held NOTIFY held_changed FINAL)

public:
    explicit Gate(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    bool held() const { return m_held; }
    void hold()
    {
        if (!std::exchange(m_held, true)) {
            Q_EMIT held_changed();
        }
    }
    // What waited runs now, oldest first; what it passes in turn runs after it.
    void release()
    {
        if (!std::exchange(m_held, false)) {
            return;
        }
        Q_EMIT held_changed();
        while (!m_held && !m_waiting.isEmpty()) {
            m_waiting.takeFirst()();
        }
    }

    // Runs work now, or on release while held.
    void pass(std::function<void()> work)
    {
        if (m_held) {
            m_waiting.append(std::move(work));
        } else {
            work();
        }
    }

Q_SIGNALS:
    void held_changed();

private:
    bool m_held = false;
    QList<std::function<void()>> m_waiting;
};
