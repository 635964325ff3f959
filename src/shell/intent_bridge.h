#pragma once

#include <QObject>

// The account-link bridge of the Android build: it receives links from other apps and hands them to the
// editor. Off Android there is none.
class IntentBridge
{
public:
    virtual ~IntentBridge() = default;
    virtual void set_app_instance(QObject *app) = 0;
    virtual void check_intent_on_start() = 0;
    virtual void set_app_ready(bool ready) = 0;
};
