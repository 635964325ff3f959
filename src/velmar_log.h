#pragma once

#include <QLoggingCategory>

// One category per area. All of them are off unless QT_LOGGING_RULES switches them on (see README.md).
Q_DECLARE_LOGGING_CATEGORY(lc_app)     // velmar.app: start-up, application object, pause and resume
Q_DECLARE_LOGGING_CATEGORY(lc_store)   // velmar.store: loading and saving the accounts
Q_DECLARE_LOGGING_CATEGORY(lc_screens) // velmar.screens: the main screen and the editor
Q_DECLARE_LOGGING_CATEGORY(lc_intents) // velmar.intents: the account-link bridge
Q_DECLARE_LOGGING_CATEGORY(lc_export)  // velmar.export: backups
Q_DECLARE_LOGGING_CATEGORY(lc_lang)    // velmar.lang: interface language

namespace velmar_log {
// Turns every velmar.* category off; QT_LOGGING_RULES, read after this, can turn them on again.
void switch_off_output();
// A diagnostic line on standard output, which reaches the console whatever the logging rules say.
void print_diagnostic(const QString &line);
} // namespace velmar_log
