#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class OTPApp;

// The "add_account" screen: the form that adds a new account or edits one.
class AddAccountScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")

public:
    explicit AddAccountScreen(OTPApp *app, QObject *parent = nullptr);

    // Back to "main" without saving.
    Q_INVOKABLE void on_cancel();

private:
    OTPApp *m_app;
};
