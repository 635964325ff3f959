#pragma once

#include "translations/translations.h"

#include <QList>
#include <QObject>

#include <utility>

// The two notice popups every screen may show: a short confirmation ("¡Copiado!") and the backup notice
// ("Account Backup"), which also tells of a failed save. The layout shows them, in the interface language:
// messages come in English (the export's come from the core) and are translated here.
class Notices : public QObject
{
    Q_OBJECT

public:
    explicit Notices(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    explicit Notices(const translations::Table &texts, QObject *parent = nullptr)
        : QObject(parent)
        , m_texts(&texts)
    {
    }

    void show_copy_feedback(const QString &message) { tell(&Notices::copy_feedback_requested, message); }
    void show_export_feedback(const QString &message) { tell(&Notices::export_feedback_requested, message); }

    // Until the layout is there to show them, notices wait (a store found unreadable while it loads); release()
    // then tells them, in the order they came.
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        for (const auto &[signal, message] : std::exchange(m_held, {})) {
            tell(signal, message);
        }
    }

Q_SIGNALS:
    void copy_feedback_requested(const QString &message);
    void export_feedback_requested(const QString &message);

private:
    using Signal = void (Notices::*)(const QString &);

    void tell(Signal signal, const QString &message)
    {
        if (m_holding) {
            m_held.append({signal, message});
        } else {
            Q_EMIT(this->*signal)(m_texts ? m_texts->translate(message) : message);
        }
    }

    const translations::Table *m_texts = nullptr;
    bool m_holding = false;
    QList<std::pair<Signal, QString>> m_held;
};
