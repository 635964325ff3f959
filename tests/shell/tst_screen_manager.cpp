// The screen manager: the switches the controllers make, and the enums the layout reads and writes.
#include "shell/screen_manager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

// The layout test's "import Velmar" needs the module's types; in a static build this reference is
// what keeps the plugin linked in.
Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using Screen = ScreenManager::Screen;
using Direction = ScreenManager::Direction;

// Each test builds a manager of its own, so no screen, direction or hook carries over from one to
// the next.
class tst_ScreenManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void starts_on_main_sliding_left()
    {
        ScreenManager sm;
        QCOMPARE(sm.current(), Screen::Main);
        QVERIFY(sm.is_current(Screen::Main));
        QCOMPARE(sm.direction(), Direction::Left);
        QCOMPARE(ScreenManager::screens(), (QList<Screen>{Screen::Main, Screen::AddAccount}));
        QCOMPARE(ScreenManager::name_of(Screen::AddAccount), QStringLiteral("add_account"));
    }

    void a_switch_shows_first_then_sets_its_lasting_direction()
    {
        ScreenManager sm;
        QStringList heard;
        const auto name = [](Direction direction) { return direction == Direction::Left ? "left" : "right"; };
        // The direction is read while the signal is being emitted, so an entry shows whether it
        // had already changed by then.
        connect(&sm, &ScreenManager::current_changed, this, [&](Screen previous) {
            heard << QStringLiteral("%1 -> %2 (%3)")
                         .arg(ScreenManager::name_of(previous), ScreenManager::name_of(sm.current()),
                              QLatin1String(name(sm.direction())));
        });
        connect(&sm, &ScreenManager::direction_changed, this, [&] { heard << QLatin1String(name(sm.direction())); });

        // Left is already the starting direction, so this switch adds one entry and no "left"
        // after it. The next one adds two: "add_account -> main (left)", still with the old
        // direction, then "right".
        sm.switch_to(Screen::AddAccount, Direction::Left);
        sm.switch_to(Screen::Main, Direction::Right);
        sm.show(Screen::AddAccount); // sets no direction: slides the way the last switch did
        sm.show(Screen::AddAccount); // already shown: nothing to tell
        QCOMPARE(heard, (QStringList{"main -> add_account (left)", "add_account -> main (left)", "right",
                                     "main -> add_account (right)"}));
    }

    void hooks_run_leave_then_enter_before_the_switch_is_told()
    {
        ScreenManager sm;
        QStringList heard;
        sm.set_hooks(Screen::Main, {[&] { heard << "enter main"; }, [&] { heard << "leave main"; }});
        sm.set_hooks(Screen::AddAccount, {[&] { heard << "enter editor"; }, nullptr});
        connect(&sm, &ScreenManager::current_changed, this, [&] { heard << "told"; });

        sm.show(Screen::AddAccount);
        sm.show(Screen::Main); // the editor has no leave hook
        // The first switch gives three entries and the second two, because the editor's empty
        // leave hook is passed over.
        QCOMPARE(heard, (QStringList{"leave main", "enter editor", "told", "enter main", "told"}));
    }

    // What the layout writes arrives as the enums, and what it compares against reads them.
    void the_layout_names_screens_by_their_enums()
    {
        // Declared before the engine and the layout, the manager is destroyed after both, so no
        // binding outlives the object it reads.
        ScreenManager sm;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Velmar
            QtObject {
                required property ScreenManager sm
                property bool on_main: sm.current === ScreenManager.Main
                property bool sliding_right: sm.direction === ScreenManager.Right
                function open_editor() { sm.switch_to(ScreenManager.AddAccount, ScreenManager.Right) }
                function back() { sm.current = ScreenManager.Main }
            })",
                          QUrl());
        // A required property must be set at creation, hence the initial properties. Creation
        // returns null on an error in the text, and errorString() then says why. The root object
        // belongs to the caller.
        std::unique_ptr<QObject> layout(component.createWithInitialProperties({{"sm", QVariant::fromValue(&sm)}}));
        QVERIFY2(layout, qPrintable(component.errorString()));
        QVERIFY(layout->property("on_main").toBool());

        QVERIFY(QMetaObject::invokeMethod(layout.get(), "open_editor"));
        QCOMPARE(sm.current(), Screen::AddAccount);
        QCOMPARE(sm.direction(), Direction::Right);
        // Nothing is read from the manager here: the bindings must have been evaluated again by
        // its change signals.
        QVERIFY(!layout->property("on_main").toBool());
        QVERIFY(layout->property("sliding_right").toBool());

        // back() assigns the current property instead of calling switch_to(), so the property's
        // own write path is covered too.
        QVERIFY(QMetaObject::invokeMethod(layout.get(), "back"));
        QCOMPARE(sm.current(), Screen::Main);
        QVERIFY(layout->property("on_main").toBool());
    }
};

QTEST_MAIN(tst_ScreenManager)
#include "tst_screen_manager.moc"
