// The screen manager: the texts the layout reads and writes, and the switches the controllers make.
#include "shell/screen_manager.h"
#include "support/log_recorder.h"

#include <QSignalSpy>
#include <QTest>

using Screen = ScreenManager::Screen;
using Direction = ScreenManager::Direction;

// Drives the manager through its public calls alone, with no window or layout. Each test creates
// its own manager, so no state passes from one to the next.
class tst_ScreenManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void starts_on_main_sliding_left()
    {
        ScreenManager sm;
        QCOMPARE(sm.current(), QStringLiteral("main"));
        QVERIFY(sm.is_current(Screen::Main));
        QCOMPARE(sm.direction(), QStringLiteral("left"));
        QCOMPARE(sm.screen_names(), (QStringList{"main", "add_account"}));
    }

    // Each row feeds one text to each setter. A refused text leaves its value as it was and logs
    // one warning, so the warnings column counts the refused texts.
    void texts_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("shown");  // what current() says afterwards
        QTest::addColumn<QString>("slides"); // what direction() says afterwards
        QTest::addColumn<int>("warnings");
        QTest::newRow("the editor, from the right") << "add_account"
                                                    << "right"
                                                    << "add_account"
                                                    << "right" << 0;
        QTest::newRow("main again changes nothing") << "main"
                                                    << "left"
                                                    << "main"
                                                    << "left" << 0;
        // Names match exactly, capitals included: both texts are refused, the manager stays at
        // "main" and "left", and two warnings are logged.
        QTest::newRow("a screen's name in capitals") << "Main"
                                                     << "Right"
                                                     << "main"
                                                     << "left" << 2;
        // The setters are independent: the screen is refused, yet the direction still changes to
        // "right", which leaves one warning.
        QTest::newRow("a hyphen for the underscore") << "add-account"
                                                     << "right"
                                                     << "main"
                                                     << "right" << 1;
        QTest::newRow("empty texts") << ""
                                     << ""
                                     << "main"
                                     << "left" << 2;
        QTest::newRow("a direction that is none") << "add_account"
                                                  << "up"
                                                  << "add_account"
                                                  << "left" << 1;
    }
    void texts()
    {
        QFETCH(QString, screen);
        QFETCH(QString, direction);
        ScreenManager sm;
        QSignalSpy switches(&sm, &ScreenManager::current_changed);
        // Created ahead of both setters, so that it hears the warnings of each.
        LogRecorder log;
        sm.set_current(screen);
        sm.set_direction(direction);
        QTEST(sm.current(), "shown");
        QTEST(sm.direction(), "slides");
        // The manager starts on "main", so ending there means that the text was refused or named
        // the current screen; neither may emit the signal. A real switch emits it exactly once.
        QCOMPARE(switches.size(), sm.current() == QLatin1String("main") ? 0 : 1);
        // The cast matches the column's declared type, since QTEST compares only equal types.
        QTEST(int(log.texts(QtWarningMsg).size()), "warnings");
    }

    void a_switch_shows_first_then_sets_its_lasting_direction()
    {
        ScreenManager sm;
        QStringList heard;
        // The old screen comes as the argument because current() already gives the new one here.
        // The direction is recorded as it stands at this moment, which exposes the order of the
        // two changes.
        connect(&sm, &ScreenManager::current_changed, this, [&](const QString &previous) {
            heard << QStringLiteral("%1 -> %2 (%3)").arg(previous, sm.current(), sm.direction());
        });
        connect(&sm, &ScreenManager::direction_changed, this, [&] { heard << sm.direction(); });

        // The direction is "left" from the start, so this switch emits no direction change and
        // adds a single entry to the list.
        sm.switch_to(Screen::AddAccount, Direction::Left);
        // The screen changes first, so its entry still says "left"; the direction follows and adds
        // "right" as an entry of its own.
        sm.switch_to(Screen::Main, Direction::Right);
        sm.set_current(QStringLiteral("add_account")); // sets no direction: slides the way the last switch did
        // Three switches give four entries, as only the second one changed the direction.
        QCOMPARE(heard, (QStringList{"main -> add_account (left)", "add_account -> main (left)", "right",
                                     "main -> add_account (right)"}));
        QCOMPARE(ScreenManager::name_of(Screen::AddAccount), QStringLiteral("add_account"));
        QCOMPARE(ScreenManager::name_of(Direction::Right), QStringLiteral("right"));
    }
};

// A core application is enough, since nothing here opens a window.
QTEST_GUILESS_MAIN(tst_ScreenManager)
#include "tst_screen_manager.moc"
