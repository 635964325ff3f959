#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The few Android platform calls the app makes, reached through the Android build's JNI layer
// (android_bridge_jni.cpp). Desktop builds have none: every call fails with a reason. Every call returns false
// or no value, with the reason in *error, when Android refused it or threw; where Android itself can answer
// null, a true result with no value says so. Qt Core only: the export code in the core uses it too.

// The columns of a new media-store entry: "_display_name" and "mime_type" of android.content.ContentValues.
struct ContentValues
{
    QString display_name;
    QString mime_type;
};

// The media-store collections an entry can go into, each an EXTERNAL_CONTENT_URI field.
enum class MediaCollection
{
    Downloads,   // MediaStore.Downloads (Android 10 on)
    ImagesMedia, // MediaStore.Images.Media
    MediaStore,  // the MediaStore class's own field, where a device has one
};

// An OutputStream of a media-store entry.
class AndroidOutputStream
{
public:
    virtual ~AndroidOutputStream() = default;
    virtual bool write(const QByteArray &bytes, QString *error) = 0;
    virtual bool close(QString *error) = 0;
};

// The current activity's ContentResolver. Entries are named by their content:// URI in text form.
class AndroidContentResolver
{
public:
    virtual ~AndroidContentResolver() = default;
    // insert(uri, values): *entry gets the new entry's URI, or no value when Android gave null.
    virtual bool insert(const QString &collection_uri, const ContentValues &values, std::optional<QString> *entry,
                        QString *error) = 0;
    // openOutputStream(uri): *stream gets the stream, or stays null when Android gave null.
    virtual bool open_output_stream(const QString &entry_uri, std::unique_ptr<AndroidOutputStream> *stream,
                                    QString *error) = 0;
    // delete(uri, null, null).
    virtual bool delete_entry(const QString &entry_uri, QString *error) = 0;
};

class AndroidBridge
{
public:
    virtual ~AndroidBridge() = default;
    // The current activity's setRequestedOrientation(orientation); 1 is portrait.
    virtual bool set_requested_orientation(int orientation, QString *error) = 0;
    // The activity's clipboard service: a plain-text clip under label becomes the primary clip.
    virtual bool set_primary_clip(const QString &label, const QString &text, QString *error) = 0;
    // The text of the primary clip's first item; no value when there is none or it cannot be read.
    virtual std::optional<QString> primary_clip_text(QString *error) = 0;
    // The collection's EXTERNAL_CONTENT_URI into *uri; true with no value when the class or the field is
    // missing on this device, false when looking them up failed.
    virtual bool media_collection(MediaCollection collection, std::optional<QString> *uri, QString *error) = 0;
    // The current activity's getContentResolver(); null when it cannot be had.
    virtual std::unique_ptr<AndroidContentResolver> content_resolver(QString *error) = 0;
    // Environment.getExternalStoragePublicDirectory(DIRECTORY_DOWNLOADS).getAbsolutePath().
    virtual std::optional<QString> public_downloads_directory(QString *error) = 0;
};

// Stands in where there is no Android API.
class NoAndroidBridge : public AndroidBridge
{
public:
    bool set_requested_orientation(int, QString *error) override { return unavailable(error); }
    bool set_primary_clip(const QString &, const QString &, QString *error) override { return unavailable(error); }
    std::optional<QString> primary_clip_text(QString *error) override
    {
        unavailable(error);
        return std::nullopt;
    }
    bool media_collection(MediaCollection, std::optional<QString> *, QString *error) override
    {
        return unavailable(error);
    }
    std::unique_ptr<AndroidContentResolver> content_resolver(QString *error) override
    {
        unavailable(error);
        return nullptr;
    }
    std::optional<QString> public_downloads_directory(QString *error) override
    {
        unavailable(error);
        return std::nullopt;
    }

private:
    static bool unavailable(QString *error)
    {
        if (error) {
            *error = QStringLiteral("the Android API is not available on this platform");
        }
        return false;
    }
};

#ifdef Q_OS_ANDROID
// The JNI implementation over the running activity, one for the whole process.
AndroidBridge *jni_android_bridge();
#endif
