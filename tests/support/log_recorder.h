#pragma once

// Records the app's log entries (the velmar.* categories) while it lives, in the order they were written.
#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QtGlobal>

class LogRecorder
{
public:
    struct Line
    {
        QtMsgType type;
        QString text;
    };

    // all_categories: Qt's own entries too, for tests that no entry at all is written.
    explicit LogRecorder(bool all_categories = false)
        : m_all(all_categories)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogRecorder::handle);
    }
    ~LogRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    // The texts of every entry but debug ones.
    QStringList texts() const
    {
        QStringList found;
        for (const Line &line : lines) {
            if (line.type != QtDebugMsg) {
                found << line.text;
            }
        }
        return found;
    }
    QStringList texts(QtMsgType type) const
    {
        QStringList found;
        for (const Line &line : lines) {
            if (line.type == type) {
                found << line.text;
            }
        }
        return found;
    }
    // Whether every expected text was written, in this order, with anything in between.
    bool wrote_in_order(const QStringList &expected) const
    {
        qsizetype next = 0;
        for (const Line &line : lines) {
            if (next < expected.size() && line.text == expected.at(next)) {
                ++next;
            }
        }
        return next == expected.size();
    }
    // The first text that starts with prefix, or a null string.
    QString starting_with(const QString &prefix) const
    {
        for (const Line &line : lines) {
            if (line.text.startsWith(prefix)) {
                return line.text;
            }
        }
        return {};
    }

    QList<Line> lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_current && (s_current->m_all || QByteArrayView(context.category).startsWith("velmar."))) {
            s_current->lines << Line{type, message};
        }
    }

    static inline LogRecorder *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    bool m_all = false;
};
