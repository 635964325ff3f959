#pragma once

#include "screens/gate.h"
#include "translations/translations.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The two notice popups every screen may show: a short confirmation ("¡Copiado!") and the backup notice
// ("Account Backup"), which also tells of a failed save. The layout shows them, in the interface language:
// messages come in English (the export's come from the core) and are translated here. While the gate is held
// (the layout not up yet, the app locked) a notice waits and shows on release, in the order it came.
class Notices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")

public:
    explicit Notices(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    Notices(const translations::Table &texts, Gate *gate, QObject *parent = nullptr)
        : QObject(parent)
        , m_texts(&texts)
        , m_gate(gate)
    {
    }

    void show_copy_feedback(const QString &message) { tell(&Notices::copy_feedback_requested, message); }
    void show_export_feedback(const QString &message) { tell(&Notices::export_feedback_requested, message); }

Q_SIGNALS:
    void copy_feedback_requested(const QString &message);
    void export_feedback_requested(const QString &message);

private:
    using Signal = void (Notices::*)(const QString &);

    void tell(Signal signal, const QString &message)
    {
        const auto show = [notices = QPointer<Notices>(this), signal, message] {
            if (notices) {
                Q_EMIT(notices->*signal)(notices->m_texts ? notices->m_texts->translate(message) : message);
            }
        };
        if (m_gate) {
            m_gate->pass(show);
        } else {
            show();
        }
    }

    const translations::Table *m_texts = nullptr;
    Gate *m_gate = nullptr;
};
