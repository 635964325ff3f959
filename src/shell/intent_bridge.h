#pragma once

#include <QObject>

class QObject;

// The account-link bridge of the Android build: it receives links from other apps and hands them to the
// editor. Off Android there is none, and DummyIntentManager stands in for it.
class IntentBridge
{
public:
    virtual ~IntentBridge() = default;
    virtual void set_app_instance(QObject *app) = 0;
    virtual void check_intent_on_start() = 0;
    virtual void set_app_ready(bool ready) = 0;
};

// Does nothing; created at start where the bridge is missing.
class DummyIntentManager
{
public:
    explicit DummyIntentManager(QObject *app = nullptr);

    void set_app_instance(QObject *app) { m_app = app; }
    void setup_intent_listener() {}
    void check_intent_on_start() {}
    void on_new_intent(const QString &) {}

    QObject *app() const { return m_app; }

private:
    QObject *m_app = nullptr;
};
