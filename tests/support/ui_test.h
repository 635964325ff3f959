#pragma once

// Finding and pressing the layout's items as a person would, for the tests that drive the real window.
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace ui_test {

// Activates a started window and waits for its first full frame, so the layouts have placed every control.
[[nodiscard]] inline bool show_ready(QQuickWindow *window)
{
    if (!window) {
        return false;
    }
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window)) {
        return false;
    }
    window->grabWindow();
    return true;
}

// Searches the visual tree, which also holds the list's delegates (they have no QObject parent).
inline QQuickItem *find_in(QQuickItem *root, const QString &object_name)
{
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == object_name) {
        return root;
    }
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = find_in(child, object_name)) {
            return found;
        }
    }
    return nullptr;
}

// An item of the window: in the visual tree from its root (which holds the popups' overlay beside the content),
// or among the window's objects.
inline QQuickItem *find_item(QQuickWindow *window, const QString &object_name)
{
    QQuickItem *root = window->contentItem();
    while (root && root->parentItem()) {
        root = root->parentItem();
    }
    if (QQuickItem *found = find_in(root, object_name)) {
        return found;
    }
    return window->findChild<QQuickItem *>(object_name);
}

// The object name of the item with the keys, or of its nearest named ancestor; empty when nothing has them.
inline QString focus_name(QQuickWindow *window)
{
    for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem()) {
        if (!at->objectName().isEmpty()) {
            return at->objectName();
        }
    }
    return {};
}

// The list's delegates in row order; one waiting in the reuse pool has the index -1.
// The screen named object_name ("add_account") has slid fully in: shown, its left edge on the window's.
inline bool screen_in_place(QQuickWindow *window, const QString &object_name)
{
    QQuickItem *screen = find_item(window, object_name);
    return screen && screen->isVisible() && screen->mapToScene(QPointF()).x() == 0.0;
}

inline QList<QQuickItem *> rows(QQuickItem *list)
{
    QList<QQuickItem *> found;
    const auto collect = [&found](const auto &self, QQuickItem *item) -> void {
        if (item->property("background_color").isValid() && item->property("index").toInt() >= 0) {
            found.append(item);
        }
        for (QQuickItem *child : item->childItems()) {
            self(self, child);
        }
    };
    collect(collect, list);
    std::sort(found.begin(), found.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->property("index").toInt() < b->property("index").toInt(); });
    return found;
}

// A press reaches an item only inside every clipping ancestor, and a sliding page is not there yet.
inline bool reachable(QQuickItem *target)
{
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    for (QQuickItem *item = target; item; item = item->parentItem()) {
        if (!item->isVisible() || (item->clip() && !item->contains(item->mapFromScene(centre)))) {
            return false;
        }
    }
    return true;
}

// Clicks the centre of target once it can take the press. False when it is missing or never can.
[[nodiscard]] inline bool click(QQuickWindow *window, QQuickItem *target)
{
    if (!target) {
        return false;
    }
    // Also until it stays where it is over a frame of a shown window: layouts place their items in the polish
    // before a frame, so a row whose buttons change moves them only then, and on a busy machine the press would
    // land where the item was (on its neighbour).
    const auto centre_of = [target] { return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)); };
    int frames = 0;
    const QMetaObject::Connection counting =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
    bool seen = false;
    QPointF last;
    int frames_then = 0;
    const auto settled = [&] {
        if (!reachable(target)) {
            seen = false;
            return false;
        }
        const QPointF centre = centre_of();
        if (!seen || last != centre) {
            seen = true;
            last = centre;
            frames_then = frames;
            window->requestUpdate();
            return false;
        }
        // A window that is not shown renders no frame; its layouts are polished as the items are asked for.
        return frames > frames_then || !window->isExposed();
    };
    // An item that moves on its own (a control that bounces to draw the eye) never settles: it is pressed where
    // it is once reachable.
    const bool ready = QTest::qWaitFor(settled, 1000) || QTest::qWaitFor([target] { return reachable(target); });
    QObject::disconnect(counting);
    if (!ready) {
        return false;
    }
    QTest::mouseClick(window, Qt::LeftButton, {}, centre_of().toPoint());
    return true;
}

// A drag that crosses the window and is let go over the list, as a file manager's drag is; false when the
// window turns it away on entering or moving.
[[nodiscard]] inline bool drop_on(QQuickWindow *window, QMimeData &data)
{
    const QPoint at(250, 400);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    if (!move.isAccepted()) {
        return false;
    }
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &dropped);
    return true;
}

// Types text as key presses into whatever has the focus (QTest's keyClicks is for widgets only in Qt 6.4).
inline void type_text(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace ui_test
