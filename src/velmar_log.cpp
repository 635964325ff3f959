#include "velmar_log.h"

#include <cstdio>

Q_LOGGING_CATEGORY(lc_app, "velmar.app")
Q_LOGGING_CATEGORY(lc_store, "velmar.store")
Q_LOGGING_CATEGORY(lc_screens, "velmar.screens")
Q_LOGGING_CATEGORY(lc_intents, "velmar.intents")
Q_LOGGING_CATEGORY(lc_export, "velmar.export")
Q_LOGGING_CATEGORY(lc_lang, "velmar.lang")

namespace velmar_log {

void switch_off_output() { QLoggingCategory::setFilterRules(QStringLiteral("velmar.*=false")); }

void print_diagnostic(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

} // namespace velmar_log
