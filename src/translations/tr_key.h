#pragma once

#include <QString>

// Marks an interface text that C++ builds: the English text, which is also its key in the translation files.
// It expands to the text itself, so the code that builds a message stays in English (the core has no
// interface language); the text is translated where it is shown, by translations::Table::translate().
// tst_translation_files reads every text so marked in src/ and checks both files translate it. A text with
// placeholders is marked as its pattern ("Deleted %1"), so the pattern is translated and then filled.
#define TR_KEY(text) QStringLiteral(text)
