#pragma once

#include <QString>

#include <optional>

// The few Android platform calls the app makes, reached through the Android build's JNI layer. Desktop
// builds have none: every call fails with a reason.
class AndroidBridge
{
public:
    virtual ~AndroidBridge() = default;
    // The activity's clipboard service: a plain-text clip under label becomes the primary clip.
    virtual bool set_primary_clip(const QString &label, const QString &text, QString *error) = 0;
    // The text of the primary clip's first item; no value when there is none or it cannot be read.
    virtual std::optional<QString> primary_clip_text(QString *error) = 0;
};

// Stands in where there is no Android API.
class NoAndroidBridge : public AndroidBridge
{
public:
    bool set_primary_clip(const QString &, const QString &, QString *error) override
    {
        if (error) {
            *error = QStringLiteral("the Android API is not available on this platform");
        }
        return false;
    }
    std::optional<QString> primary_clip_text(QString *error) override
    {
        set_primary_clip({}, {}, error);
        return std::nullopt;
    }
};
