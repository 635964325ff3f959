#include "translations/translations.h"

#include "velmar_log.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <clocale>

namespace translations {

std::optional<QString> process_locale_name()
{
    QString locale;
    if (std::setlocale(LC_ALL, "")) {
        locale = QString::fromLocal8Bit(std::setlocale(LC_CTYPE, nullptr));
    } else {
        // The environment names a locale this system has not installed: its name still tells the language.
        for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            locale = qEnvironmentVariable(variable);
            if (!locale.isEmpty()) {
                break;
            }
        }
    }
    // Drop the encoding and any modifier: "de_DE.UTF-8" -> "de_DE".
    locale = locale.section(u'.', 0, 0).section(u'@', 0, 0);
    if (locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX")) {
        return std::nullopt;
    }
    return locale;
}

QString get_system_language(const LocaleName &locale_name)
{
    const std::optional<QString> name = locale_name();
    if (!name || name->isEmpty()) {
        return FALLBACK_LANGUAGE;
    }
    const QString lower = name->toLower();
    QString code;
    if (lower.startsWith(QLatin1String("spanish"))) {
        code = QStringLiteral("es");
    } else if (lower.startsWith(QLatin1String("english"))) {
        code = QStringLiteral("en");
    } else if (lower.startsWith(QLatin1String("portuguese"))) {
        code = QStringLiteral("pt");
    } else {
        code = lower.section(u'_', 0, 0);
    }
    qCInfo(lc_lang).noquote() << "IDIOMA 1:" << code;
    return code;
}

Table::Table(QString directory)
    : m_directory(std::move(directory))
{
}

void Table::load_system_language(const LocaleName &locale_name)
{
    const QString detected = get_system_language(locale_name);
    qCInfo(lc_lang).noquote() << "Idioma del sistema detectado:" << detected;
    const QString code = SUPPORTED_LANGUAGES.contains(detected) ? detected : FALLBACK_LANGUAGE;
    qCInfo(lc_lang).noquote() << "Usando idioma para la app:" << code;
    load_translations(code);
}

void Table::load_translations(const QString &language_code)
{
    m_entries.clear();
    m_patterns.clear();
    const QString path = QDir(m_directory).filePath(language_code + QStringLiteral(".txt"));
    const auto fall_back = [this, &language_code] {
        if (language_code != FALLBACK_LANGUAGE) {
            qCInfo(lc_lang) << "Intentando cargar traducciones en inglés por defecto.";
            load_translations(FALLBACK_LANGUAGE);
        }
    };

    if (!QFile::exists(path)) {
        qCWarning(lc_lang).noquote()
            << QStringLiteral("Archivo de traducción no encontrado: %1. Usando claves como valores.").arg(path);
        fall_back();
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lc_lang).noquote()
            << QStringLiteral("Error al cargar el archivo de traducción %1: %2").arg(path, file.errorString());
        fall_back();
        return;
    }

    int line_number = 0;
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        ++line_number;
        // Entries read before a line that is not UTF-8 stay in the table.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString raw = decoder.decode(bytes);
        if (decoder.hasError()) {
            qCCritical(lc_lang).noquote()
                << QStringLiteral("Error al cargar el archivo de traducción %1: line %2 is not valid UTF-8")
                       .arg(path)
                       .arg(line_number);
            fall_back();
            return;
        }
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const qsizetype separator = line.indexOf(QLatin1String(" = "));
        if (separator < 0) {
            qCWarning(lc_lang).noquote()
                << QStringLiteral("Línea mal formateada en %1 línea %2: %3").arg(path).arg(line_number).arg(line);
            continue;
        }
        const QString key = line.left(separator);
        QString value = line.mid(separator + 3).trimmed();
        // Double quotes come off first, then single quotes: "'x'" loses both, '"x"' keeps its double quotes.
        while (value.startsWith(u'"')) {
            value.remove(0, 1);
        }
        while (value.endsWith(u'"')) {
            value.chop(1);
        }
        while (value.startsWith(u'\'')) {
            value.remove(0, 1);
        }
        while (value.endsWith(u'\'')) {
            value.chop(1);
        }
        m_entries.insert(key, value);
    }
    // The patterns are compiled when a message first needs them, not at start.
    m_compiled = false;
    qCInfo(lc_lang).noquote() << QStringLiteral("Traducciones cargadas para '%1' desde %2").arg(language_code, path);
}

QString Table::translate(const QString &message) const
{
    if (m_entries.isEmpty()) {
        return message;
    }
    QStringList lines = message.split(u'\n');
    for (QString &line : lines) {
        line = translate_line(line, 0);
    }
    return lines.join(u'\n');
}

QString Table::translate_line(const QString &line, int depth) const
{
    // A part filled into a pattern is a reason (a sentence of ours) or a name (a file's, an account's): a name that
    // happens to be one word of the interface ("Close", "new") stays as it was written.
    const bool could_be_a_name = depth > 0 && !line.contains(u' ');
    if (const auto entry = m_entries.constFind(line); entry != m_entries.cend() && !could_be_a_name) {
        return entry.value();
    }
    // A reason holds at most a reason that holds a name: deeper is no message of ours.
    constexpr int MAX_DEPTH = 4;
    if (depth >= MAX_DEPTH || line.isEmpty()) {
        return line;
    }
    if (!m_compiled) {
        compile_patterns();
    }
    for (const Pattern &pattern : m_patterns) {
        const QRegularExpressionMatch match = pattern.match.match(line);
        if (!match.hasMatch()) {
            continue;
        }
        // Filled in one pass, so a part that holds "%2" is not filled again.
        QHash<int, QString> parts;
        for (int group = 0; group < pattern.numbers.size(); ++group) {
            parts.insert(pattern.numbers[group], translate_line(match.captured(group + 1), depth + 1));
        }
        static const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
        QString filled;
        qsizetype done = 0;
        for (const QRegularExpressionMatch &found : placeholder.globalMatch(pattern.translation)) {
            filled += QStringView(pattern.translation).sliced(done, found.capturedStart() - done);
            filled += parts.value(found.captured(1).toInt(), found.captured());
            done = found.capturedEnd();
        }
        filled += QStringView(pattern.translation).sliced(done);
        return filled;
    }
    return line;
}

void Table::compile_patterns() const
{
    m_compiled = true;
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
    QList<std::pair<qsizetype, Pattern>> ranked;
    for (auto entry = m_entries.cbegin(); entry != m_entries.cend(); ++entry) {
        const QString &key = entry.key();
        Pattern pattern;
        QString expression = QStringLiteral("^");
        qsizetype literal = 0;
        qsizetype done = 0;
        for (const QRegularExpressionMatch &found : placeholder.globalMatch(key)) {
            const QString fixed = key.sliced(done, found.capturedStart() - done);
            expression += QRegularExpression::escape(fixed) + QStringLiteral("(.+?)");
            literal += fixed.size();
            pattern.numbers.append(found.captured(1).toInt());
            done = found.capturedEnd();
        }
        if (pattern.numbers.isEmpty()) {
            continue;
        }
        const QString tail = key.sliced(done);
        expression += QRegularExpression::escape(tail) + QStringLiteral("$");
        literal += tail.size();
        pattern.match.setPattern(expression);
        pattern.match.optimize();
        pattern.translation = entry.value();
        ranked.append({literal, std::move(pattern)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second.match.pattern() < b.second.match.pattern();
    });
    for (auto &[literal, pattern] : ranked) {
        m_patterns.append(std::move(pattern));
    }
}

} // namespace translations
