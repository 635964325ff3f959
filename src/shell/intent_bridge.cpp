/*
 * Stores the app pointer, null by default, and logs one warning.
 */
#include "shell/intent_bridge.h"

#include "velmar_log.h"

DummyIntentManager::DummyIntentManager(QObject *app)
    : m_app(app)
{
    qCWarning(lc_intents) << "Using dummy intent manager for non-Android platform";
}
