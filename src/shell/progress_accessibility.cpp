/*
 * Holds the countdown bar's numbers and presents the bar to assistive technology. The setters
 * store a changed number and emit the signals on which bindings read position again. Once
 * install_progress_accessibility has registered progress_factory, Qt calls that factory for
 * objects that need an accessible object: a CountdownBar gets a ProgressAccessible, anything else
 * gets null, so Qt goes on to its other factories. The accessible object keeps no copy of the
 * bar's numbers but reads them from the item when asked.
 */
#include "shell/progress_accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleValueInterface>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

CountdownBar::CountdownBar(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void CountdownBar::set_from(qreal from)
{
    // Writing the same number again emits nothing, so a binding that re-evaluates to an equal
    // value wakes no listeners.
    if (from != m_from) {
        m_from = from;
        Q_EMIT range_changed();
        Q_EMIT value_changed(); // the position moves
    }
}

void CountdownBar::set_to(qreal to)
{
    if (to != m_to) {
        m_to = to;
        Q_EMIT range_changed();
        Q_EMIT value_changed();
    }
}

void CountdownBar::set_value(qreal value)
{
    if (value != m_value) {
        m_value = value;
        Q_EMIT value_changed();
    }
}

qreal CountdownBar::position() const
{
    // An empty or reversed range gives 0, which also rules out dividing by zero. With from 0 and
    // to 30, a value of 12 gives 0.4 and a value of 45 is clamped to 1.
    return m_to > m_from ? std::clamp((m_value - m_from) / (m_to - m_from), 0.0, 1.0) : 0.0;
}

namespace shell {
namespace {

// What Qt Quick's own object for the bar says (its role, its name from the layout's Accessible.name, its
// place), plus the value interface over the bar's from, to and value.
class ProgressAccessible : public QAccessibleObject, public QAccessibleValueInterface
{
public:
    explicit ProgressAccessible(QQuickItem *bar)
        : QAccessibleObject(bar)
    {
    }

    // The cast holds because the constructor takes only a QQuickItem. object() turns null once the
    // item is destroyed, so the queries below rely on the caller having checked isValid().
    QQuickItem *bar() const { return static_cast<QQuickItem *>(object()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the base is needed: the two bases lie at different addresses, and the caller
        // turns the void pointer straight back into a QAccessibleValueInterface.
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface *>(this) : nullptr;
    }

    QAccessible::Role role() const override { return QAccessible::ProgressBar; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        QQuickItem *item = bar();
        state.invisible = !item->isVisible();
        state.disabled = !item->isEnabled();
        state.readOnly = true;
        const QQuickWindow *window = item->window();
        // Both rectangles are in scene coordinates, where the window's top left corner is 0,0. A
        // bar without a window, or with no width or height, counts as offscreen.
        state.offscreen = !window || !QRectF(QPointF(), window->size()).intersects(scene_rect());
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name && kind != QAccessible::Description) {
            return {};
        }
        // Accessible is an attached type, so its name has to be resolved through the imports of
        // the bar's QML context.
        QQmlContext *context = qmlContext(bar());
        const QQmlProperty property(bar(),
                                    kind == QAccessible::Name ? QStringLiteral("Accessible.name")
                                                              : QStringLiteral("Accessible.description"),
                                    context);
        return property.isValid() ? property.read().toString() : QString();
    }

    QRect rect() const override
    {
        const QQuickWindow *window = bar()->window();
        if (!window) {
            return {};
        }
        // Rounded outwards so that no part of the bar is cut off: a left edge at 10.4 and a right
        // edge at 30.6 become 10 and 31.
        const QRect scene = scene_rect().toAlignedRect();
        return QRect(window->mapToGlobal(scene.topLeft()), scene.size());
    }

    QWindow *window() const override { return bar()->window(); }

    // The nearest enclosing item that has an accessible object, or the window past the content item.
    QAccessibleInterface *parent() const override
    {
        QQuickItem *item = bar();
        QQuickWindow *window = item->window();
        for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
            if (window && up == window->contentItem()) {
                return QAccessible::queryAccessibleInterface(window);
            }
            // An ancestor for which Qt has no accessible object is stepped over, so the bar hangs
            // under a node that screen readers can reach.
            if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(up)) {
                return accessible;
            }
        }
        return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }

    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // Read by name through the meta-object: the three names must match the Q_PROPERTY
    // declarations, as a misspelt one compiles and yields an invalid QVariant.
    QVariant currentValue() const override { return bar()->property("value"); }
    void setCurrentValue(const QVariant &) override {} // the countdown is read, never set
    QVariant maximumValue() const override { return bar()->property("to"); }
    QVariant minimumValue() const override { return bar()->property("from"); }
    QVariant minimumStepSize() const override { return 0; }

private:
    QRectF scene_rect() const
    {
        QQuickItem *item = bar();
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
};

// The class name is ignored in favour of qobject_cast, which also accepts types derived from
// CountdownBar. Qt's accessibility cache takes ownership of the returned object.
QAccessibleInterface *progress_factory(const QString &, QObject *object)
{
    auto *bar = qobject_cast<CountdownBar *>(object);
    return bar ? new ProgressAccessible(bar) : nullptr;
}

} // namespace

void install_progress_accessibility()
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(progress_factory);
        installed = true;
    }
}

} // namespace shell
