#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The countdown's bar: the seconds left (value) out of the period (from, to), drawn by the layout's items
// inside it. Screen readers read it as a progress bar with its value, through the accessible object that
// install_progress_accessibility provides.
class CountdownBar : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal from READ from WRITE set_from NOTIFY range_changed FINAL)
    Q_PROPERTY(qreal to READ to WRITE set_to NOTIFY range_changed FINAL)
    Q_PROPERTY(qreal value READ value WRITE set_value NOTIFY value_changed FINAL)
    // value's place between from and to, 0 to 1.
    Q_PROPERTY(qreal position READ position NOTIFY value_changed FINAL)

public:
    explicit CountdownBar(QQuickItem *parent = nullptr);

    qreal from() const { return m_from; }
    void set_from(qreal from);
    qreal to() const { return m_to; }
    void set_to(qreal to);
    qreal value() const { return m_value; }
    void set_value(qreal value);
    qreal position() const;

Q_SIGNALS:
    void range_changed();
    void value_changed();

private:
    qreal m_from = 0;
    qreal m_to = 1;
    qreal m_value = 0;
};

namespace shell {

// Installs the factory of the countdown bars' accessible objects, asked before Qt Quick's own (the last factory
// installed is asked first). Call it before the layout is loaded: an object already made is not made again.
void install_progress_accessibility();

} // namespace shell
