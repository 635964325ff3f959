#pragma once

#include "translations/translations.h"

#include <QObject>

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

    void show_copy_feedback(const QString &message) { Q_EMIT copy_feedback_requested(shown(message)); }
    void show_export_feedback(const QString &message) { Q_EMIT export_feedback_requested(shown(message)); }

Q_SIGNALS:
    void copy_feedback_requested(const QString &message);
    void export_feedback_requested(const QString &message);

private:
    QString shown(const QString &message) const { return m_texts ? m_texts->translate(message) : message; }

    const translations::Table *m_texts = nullptr;
};
