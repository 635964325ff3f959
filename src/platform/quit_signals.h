#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// SIGTERM and SIGHUP, which a session, a service manager, a closed terminal or `kill` send to ask the app to end,
// end it as closing its window does: through QCoreApplication::quit(), so all that is done on the way out still
// is (a copied code cleared from the clipboard before a clipboard manager can keep it, the last save finished).
// A second one while the app quits ends the process at once; a signal ignored at start (nohup) stays ignored.
// One at a time; where the platform has no such signals it does nothing.
class QuitOnSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    // The signals are handled as before again.
    ~QuitOnSignals() override;

private:
    void quit_on_signal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace platform
