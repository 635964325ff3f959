// The Android bridge over JNI: each call is the Java call its name says, made on the running activity.
#include "platform/android_bridge.h"

#ifdef Q_OS_ANDROID

#include <QCoreApplication>
#include <QJniEnvironment>
#include <QJniObject>
#include <QtCore/qcoreapplication_platform.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char URI_SIGNATURE[] = "Landroid/net/Uri;";
constexpr char STRING_SIGNATURE[] = "Ljava/lang/String;";

// QJniObject's own calls clear a Java exception before its text can be read, so the calls whose failure we
// report go through JNIEnv, and this keeps the pending exception as the reason.
class Jni
{
public:
    explicit Jni(QString *error)
        : m_error(error)
    {
    }

    bool fail(const QString &reason)
    {
        if (m_error) {
            *m_error = reason;
        }
        return false;
    }

    // Takes a pending exception, if any, as the reason ("java.lang.SecurityException: ...").
    bool threw()
    {
        if (!m_env->ExceptionCheck()) {
            return false;
        }
        const jthrowable thrown = m_env->ExceptionOccurred();
        m_env->ExceptionClear();
        const QString text = QJniObject::fromLocalRef(thrown).toString();
        fail(text.isEmpty() ? u"a Java exception"_s : text);
        return true;
    }

    jclass find_class(const char *name)
    {
        const jclass found = m_env.findClass(name); // a global reference Qt keeps
        threw();
        if (!found) {
            fail(u"no class %1"_s.arg(QLatin1String(name)));
        }
        return found;
    }

    jmethodID method(jclass cls, const char *name, const char *signature, bool is_static = false)
    {
        const jmethodID id =
            is_static ? m_env->GetStaticMethodID(cls, name, signature) : m_env->GetMethodID(cls, name, signature);
        if (!id && !threw()) {
            fail(u"no method %1%2"_s.arg(QLatin1String(name), QLatin1String(signature)));
        }
        return id;
    }

    // target.name(args) returning an object; the result is invalid when Java gave null.
    template <typename... Args>
    std::optional<QJniObject> call_object(const QJniObject &target, const char *name, const char *signature,
                                          Args... args)
    {
        const jmethodID id = method(target.objectClass(), name, signature);
        if (!id) {
            return std::nullopt;
        }
        const jobject value = m_env->CallObjectMethod(target.object(), id, args...);
        if (threw()) {
            return std::nullopt;
        }
        return QJniObject::fromLocalRef(value);
    }

    template <typename... Args>
    std::optional<QJniObject> call_static_object(const char *class_name, const char *name, const char *signature,
                                                 Args... args)
    {
        const jclass cls = find_class(class_name);
        const jmethodID id = cls ? method(cls, name, signature, true) : nullptr;
        if (!id) {
            return std::nullopt;
        }
        const jobject value = m_env->CallStaticObjectMethod(cls, id, args...);
        if (threw()) {
            return std::nullopt;
        }
        return QJniObject::fromLocalRef(value);
    }

    template <typename... Args>
    bool call_void(const QJniObject &target, const char *name, const char *signature, Args... args)
    {
        const jmethodID id = method(target.objectClass(), name, signature);
        if (!id) {
            return false;
        }
        m_env->CallVoidMethod(target.object(), id, args...);
        return !threw();
    }

    template <typename Result, typename... Args>
    std::optional<Result> call_primitive(const QJniObject &target, const char *name, const char *signature,
                                         Args... args)
    {
        const jmethodID id = method(target.objectClass(), name, signature);
        if (!id) {
            return std::nullopt;
        }
        Result value{};
        if constexpr (std::is_same_v<Result, jint>) {
            value = m_env->CallIntMethod(target.object(), id, args...);
        } else {
            value = m_env->CallBooleanMethod(target.object(), id, args...);
        }
        if (threw()) {
            return std::nullopt;
        }
        return value;
    }

    // A static object field; no value with the reason on failure, an invalid object when it holds null.
    // *missing tells a class or field this device lacks from a failure.
    std::optional<QJniObject> static_field(const char *class_name, const char *name, const char *signature,
                                           bool *missing = nullptr)
    {
        const jclass cls = find_class(class_name);
        if (!cls) {
            if (missing) {
                *missing = true;
            }
            return std::nullopt;
        }
        const jfieldID id = m_env->GetStaticFieldID(cls, name, signature);
        if (!id) {
            if (threw() && m_error && !m_error->startsWith(u"java.lang.NoSuchFieldError"_s)) {
                return std::nullopt;
            }
            if (missing) {
                *missing = true;
            }
            return std::nullopt;
        }
        const jobject value = m_env->GetStaticObjectField(cls, id);
        if (threw()) {
            return std::nullopt;
        }
        return QJniObject::fromLocalRef(value);
    }

    std::optional<QJniObject> parse_uri(const QString &text)
    {
        const QJniObject string = QJniObject::fromString(text);
        return call_static_object("android/net/Uri", "parse", "(Ljava/lang/String;)Landroid/net/Uri;", string.object());
    }

    std::optional<QJniObject> activity()
    {
        if (!QNativeInterface::QAndroidApplication::isActivityContext()) {
            fail(u"the app runs without an activity"_s);
            return std::nullopt;
        }
        QJniObject activity(QNativeInterface::QAndroidApplication::context());
        if (!activity.isValid()) {
            fail(u"no current activity"_s);
            return std::nullopt;
        }
        return activity;
    }

    // The activity's getSystemService(Context.CLIPBOARD_SERVICE).
    std::optional<QJniObject> clipboard()
    {
        const std::optional<QJniObject> current = activity();
        const std::optional<QJniObject> service_name =
            current ? static_field("android/content/Context", "CLIPBOARD_SERVICE", STRING_SIGNATURE) : std::nullopt;
        if (!service_name) {
            return std::nullopt;
        }
        std::optional<QJniObject> manager =
            call_object(*current, "getSystemService", "(Ljava/lang/String;)Ljava/lang/Object;", service_name->object());
        if (manager && !manager->isValid()) {
            fail(u"no clipboard service"_s);
            return std::nullopt;
        }
        return manager;
    }

    JNIEnv *env() { return m_env.jniEnv(); }

private:
    QJniEnvironment m_env;
    QString *m_error;
};

class JniOutputStream : public AndroidOutputStream
{
public:
    explicit JniOutputStream(QJniObject stream)
        : m_stream(std::move(stream))
    {
    }

    bool write(const QByteArray &bytes, QString *error) override
    {
        Jni jni(error);
        const jbyteArray array = jni.env()->NewByteArray(jsize(bytes.size()));
        if (!array) {
            jni.threw();
            return jni.fail(u"no memory for %1 bytes"_s.arg(bytes.size()));
        }
        jni.env()->SetByteArrayRegion(array, 0, jsize(bytes.size()), reinterpret_cast<const jbyte *>(bytes.data()));
        const bool written = jni.call_void(m_stream, "write", "([B)V", array);
        jni.env()->DeleteLocalRef(array);
        return written;
    }

    bool close(QString *error) override { return Jni(error).call_void(m_stream, "close", "()V"); }

private:
    QJniObject m_stream;
};

class JniContentResolver : public AndroidContentResolver
{
public:
    explicit JniContentResolver(QJniObject resolver)
        : m_resolver(std::move(resolver))
    {
    }

    bool insert(const QString &collection_uri, const ContentValues &values, std::optional<QString> *entry,
                QString *error) override
    {
        Jni jni(error);
        const std::optional<QJniObject> uri = jni.parse_uri(collection_uri);
        const std::optional<QJniObject> content = uri ? make_values(jni, values) : std::nullopt;
        if (!content) {
            return false;
        }
        const std::optional<QJniObject> inserted =
            jni.call_object(m_resolver, "insert", "(Landroid/net/Uri;Landroid/content/ContentValues;)Landroid/net/Uri;",
                            uri->object(), content->object());
        if (!inserted) {
            return false;
        }
        *entry = inserted->isValid() ? std::optional<QString>(inserted->toString()) : std::nullopt;
        return true;
    }

    bool open_output_stream(const QString &entry_uri, std::unique_ptr<AndroidOutputStream> *stream,
                            QString *error) override
    {
        Jni jni(error);
        const std::optional<QJniObject> uri = jni.parse_uri(entry_uri);
        const std::optional<QJniObject> opened =
            uri ? jni.call_object(m_resolver, "openOutputStream", "(Landroid/net/Uri;)Ljava/io/OutputStream;",
                                  uri->object())
                : std::nullopt;
        if (!opened) {
            return false;
        }
        stream->reset(opened->isValid() ? new JniOutputStream(*opened) : nullptr);
        return true;
    }

    bool delete_entry(const QString &entry_uri, QString *error) override
    {
        Jni jni(error);
        const std::optional<QJniObject> uri = jni.parse_uri(entry_uri);
        return uri && jni.call_primitive<jint>(
                             m_resolver, "delete", "(Landroid/net/Uri;Ljava/lang/String;[Ljava/lang/String;)I",
                             uri->object(), static_cast<jobject>(nullptr), static_cast<jobject>(nullptr))
                          .has_value();
    }

private:
    // A new ContentValues with "_display_name" and "mime_type" put in.
    static std::optional<QJniObject> make_values(Jni &jni, const ContentValues &values)
    {
        const jclass cls = jni.find_class("android/content/ContentValues");
        const jmethodID constructor = cls ? jni.method(cls, "<init>", "()V") : nullptr;
        if (!constructor) {
            return std::nullopt;
        }
        const jobject made = jni.env()->NewObject(cls, constructor);
        if (jni.threw()) {
            return std::nullopt;
        }
        QJniObject content = QJniObject::fromLocalRef(made);
        const auto put = [&](const char *key, const QString &value) {
            const QJniObject java_key = QJniObject::fromString(QString::fromLatin1(key));
            const QJniObject java_value = QJniObject::fromString(value);
            return jni.call_void(content, "put", "(Ljava/lang/String;Ljava/lang/String;)V", java_key.object(),
                                 java_value.object());
        };
        if (!put("_display_name", values.display_name) || !put("mime_type", values.mime_type)) {
            return std::nullopt;
        }
        return content;
    }

    QJniObject m_resolver;
};

class JniAndroidBridge : public AndroidBridge
{
public:
    bool set_requested_orientation(int orientation, QString *error) override
    {
        Jni jni(error);
        const std::optional<QJniObject> current = jni.activity();
        return current && jni.call_void(*current, "setRequestedOrientation", "(I)V", jint(orientation));
    }

    bool set_primary_clip(const QString &label, const QString &text, QString *error) override
    {
        Jni jni(error);
        const std::optional<QJniObject> manager = jni.clipboard();
        if (!manager) {
            return false;
        }
        const QJniObject java_label = QJniObject::fromString(label);
        const QJniObject java_text = QJniObject::fromString(text);
        const std::optional<QJniObject> clip =
            jni.call_static_object("android/content/ClipData", "newPlainText",
                                   "(Ljava/lang/CharSequence;Ljava/lang/CharSequence;)Landroid/content/ClipData;",
                                   java_label.object(), java_text.object());
        return clip && jni.call_void(*manager, "setPrimaryClip", "(Landroid/content/ClipData;)V", clip->object());
    }

    std::optional<QString> primary_clip_text(QString *error) override
    {
        Jni jni(error);
        const std::optional<QJniObject> manager = jni.clipboard();
        const std::optional<jboolean> has_clip =
            manager ? jni.call_primitive<jboolean>(*manager, "hasPrimaryClip", "()Z") : std::nullopt;
        if (!has_clip) {
            return std::nullopt;
        }
        if (!*has_clip) {
            jni.fail(u"the clipboard holds no clip"_s);
            return std::nullopt;
        }
        const std::optional<QJniObject> clip =
            jni.call_object(*manager, "getPrimaryClip", "()Landroid/content/ClipData;");
        const std::optional<jint> count =
            clip && clip->isValid() ? jni.call_primitive<jint>(*clip, "getItemCount", "()I") : std::nullopt;
        if (!count || *count <= 0) {
            jni.fail(u"the clip holds no item"_s);
            return std::nullopt;
        }
        const std::optional<QJniObject> item =
            jni.call_object(*clip, "getItemAt", "(I)Landroid/content/ClipData$Item;", jint(0));
        const std::optional<QJniObject> text =
            item && item->isValid() ? jni.call_object(*item, "getText", "()Ljava/lang/CharSequence;") : std::nullopt;
        if (!text || !text->isValid()) {
            jni.fail(u"the clip's first item holds no text"_s);
            return std::nullopt;
        }
        return text->toString();
    }

    bool media_collection(MediaCollection collection, std::optional<QString> *uri, QString *error) override
    {
        const char *class_name = "android/provider/MediaStore";
        if (collection == MediaCollection::Downloads) {
            class_name = "android/provider/MediaStore$Downloads";
        } else if (collection == MediaCollection::ImagesMedia) {
            class_name = "android/provider/MediaStore$Images$Media";
        }
        Jni jni(error);
        bool missing = false;
        const std::optional<QJniObject> field =
            jni.static_field(class_name, "EXTERNAL_CONTENT_URI", URI_SIGNATURE, &missing);
        if (!field && !missing) {
            return false;
        }
        *uri = field && field->isValid() ? std::optional<QString>(field->toString()) : std::nullopt;
        return true;
    }

    std::unique_ptr<AndroidContentResolver> content_resolver(QString *error) override
    {
        Jni jni(error);
        const std::optional<QJniObject> current = jni.activity();
        const std::optional<QJniObject> resolver =
            current ? jni.call_object(*current, "getContentResolver", "()Landroid/content/ContentResolver;")
                    : std::nullopt;
        if (!resolver) {
            return nullptr;
        }
        if (!resolver->isValid()) {
            jni.fail(u"the activity has no content resolver"_s);
            return nullptr;
        }
        return std::make_unique<JniContentResolver>(*resolver);
    }

    std::optional<QString> public_downloads_directory(QString *error) override
    {
        Jni jni(error);
        const std::optional<QJniObject> name =
            jni.static_field("android/os/Environment", "DIRECTORY_DOWNLOADS", STRING_SIGNATURE);
        const std::optional<QJniObject> directory =
            name ? jni.call_static_object("android/os/Environment", "getExternalStoragePublicDirectory",
                                          "(Ljava/lang/String;)Ljava/io/File;", name->object())
                 : std::nullopt;
        if (!directory) {
            return std::nullopt;
        }
        if (!directory->isValid()) {
            jni.fail(u"no public Downloads directory"_s);
            return std::nullopt;
        }
        const std::optional<QJniObject> path = jni.call_object(*directory, "getAbsolutePath", "()Ljava/lang/String;");
        if (!path || !path->isValid()) {
            return std::nullopt;
        }
        return path->toString();
    }
};

} // namespace

AndroidBridge *jni_android_bridge()
{
    static JniAndroidBridge bridge;
    return &bridge;
}

#endif // Q_OS_ANDROID
