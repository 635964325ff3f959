#pragma once

#include <QObject>

// The two notice popups every screen may show: a short confirmation ("¡Copiado!") and the backup notice
// ("Account Backup"), which also tells of a failed save. The layout shows them.
class Notices : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void show_copy_feedback(const QString &message) { Q_EMIT copy_feedback_requested(message); }
    void show_export_feedback(const QString &message) { Q_EMIT export_feedback_requested(message); }

Q_SIGNALS:
    void copy_feedback_requested(const QString &message);
    void export_feedback_requested(const QString &message);
};
