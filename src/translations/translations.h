#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>

// The interface language: chosen from the process locale among the supported ones, its texts read from
// "{language}.txt" in the translations folder. With no file, every text is its own key.
namespace translations {

inline const QStringList SUPPORTED_LANGUAGES = {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("pt")};
inline const QString FALLBACK_LANGUAGE = QStringLiteral("en");

// The character-type locale's name without its encoding ("de_DE", "Spanish_Spain"); no value when there is
// none. The default reads the process locale, set from the environment.
using LocaleName = std::function<std::optional<QString>()>;
std::optional<QString> process_locale_name();

// The language code of the locale: long names (Spanish_..., English_..., Portuguese_...) map to es, en, pt;
// otherwise the part before the first "_", lower-cased. "en" when there is no locale name.
QString get_system_language(const LocaleName &locale_name = process_locale_name);

class Table
{
public:
    explicit Table(QString directory);

    // Replaces the table with the entries of "{language_code}.txt"; falls back to English when that file is
    // missing or unreadable. Malformed lines are skipped with a warning.
    void load_translations(const QString &language_code);
    // The supported language of the system, or English, loaded.
    void load_system_language(const LocaleName &locale_name = process_locale_name);

    // The text for key, or key itself.
    QString lookup(const QString &key) const { return m_entries.value(key, key); }
    // A message as shown: each line looked up whole, or else matched against the keys with placeholders
    // ("Cannot read the file: %1") and built from that key's translation, each filled-in part translated the
    // same way (a reason inside a reason). What matches no key (a file name, an error of the system) stays.
    // Messages come filled in from code that knows no language; this gives them the language shown.
    QString translate(const QString &message) const;
    const QHash<QString, QString> &entries() const { return m_entries; }
    const QString &directory() const { return m_directory; }

private:
    QString translate_line(const QString &line, int depth) const;
    void compile_patterns() const;

    struct Pattern
    {
        QRegularExpression match; // the key, its placeholders as groups
        QList<int> numbers;       // the placeholder of each group, 1 for %1
        QString translation;
    };

    QString m_directory;
    QHash<QString, QString> m_entries;
    // The keys with placeholders, the most literal text first: a longer fixed text is the more telling match.
    mutable QList<Pattern> m_patterns;
    mutable bool m_compiled = false;
};

} // namespace translations
