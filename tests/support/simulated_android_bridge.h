/*
 * Plays the Java side of saving a file: a call is first noted as text in calls, then looks up the
 * outcome a test chose for it, and only then acts on the state or refuses with an error text. A
 * save runs from a collection's URI through a resolver's insert to an entry, from that entry's URI
 * to a stream, and through its writes to a close. The resolver and the streams keep no data of
 * their own; they find an entry by its URI in the bridge's list at each step. Tests set outcomes
 * before or during a run and read the lists afterwards.
 */
#pragma once

// An Android bridge for tests: an in-memory media store and a public Downloads folder on disk, each step of which
// can be told to fail, answer null or be missing.
#include "platform/android_bridge.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>

// Resolvers and streams are handed to the caller as unique_ptr but point back to this object, so
// the bridge must outlive them.
class SimulatedAndroidBridge : public AndroidBridge
{
public:
    // Fails: the call throws. Null: Android answers null (a URI, a stream), or, for a collection, the device lacks
    // the class or the field. Steps that cannot answer null fail for it.
    enum class Outcome
    {
        // Works stays first: a collection removed from the hash reads as the zero value of the
        // enum, which is this one.
        Works,
        Fails,
        Null
    };

    // Moves whole from entries to deleted, so its bytes and counters can still be checked after a
    // delete.
    struct Entry
    {
        QString uri;
        QString collection;
        QString display_name;
        QString mime_type;
        QByteArray bytes;
        // One size per successful write, in order: 10 bytes sent as 4 and 6 leave {4, 6} here,
        // while bytes holds all 10.
        QList<qsizetype> write_sizes;
        // Counts failed closes too, so a test can tell a stream closed twice from one closed once.
        int close_calls = 0;
    };

    // How one entry's steps go; keyed by display name, with default_steps for the others.
    struct Steps
    {
        Outcome insert = Outcome::Works;
        Outcome open_output_stream = Outcome::Works;
        Outcome write = Outcome::Works;
        Outcome close = Outcome::Works;
        Outcome delete_entry = Outcome::Works;
    };

    static QString collection_uri(MediaCollection collection)
    {
        switch (collection) {
        case MediaCollection::Downloads:
            return QStringLiteral("content://media/external/downloads");
        case MediaCollection::ImagesMedia:
            return QStringLiteral("content://media/external/images/media");
        case MediaCollection::MediaStore:
            break;
        }
        return QStringLiteral("content://media/external/file");
    }

    // Works: present; Null: missing on this device; Fails: the lookup throws.
    QHash<MediaCollection, Outcome> collections{{MediaCollection::Downloads, Outcome::Works},
                                                {MediaCollection::ImagesMedia, Outcome::Works},
                                                {MediaCollection::MediaStore, Outcome::Works}};
    Outcome resolver = Outcome::Works;
    Steps default_steps;
    // An entry listed here takes all five steps from its own record; default_steps is not merged
    // in.
    QHash<QString, Steps> steps_by_name;
    // The public Downloads directory: Works gives downloads_dir, which may not exist; by default the lookup throws.
    Outcome downloads_lookup = Outcome::Fails;
    QString downloads_dir;
    Outcome orientation = Outcome::Works;
    Outcome clipboard = Outcome::Works;

    // What the media store holds now, what was deleted from it, and every call in order ("insert Name.txt").
    QList<Entry> entries;
    QList<Entry> deleted;
    QStringList calls;
    QList<int> orientations;
    QString clip_label;
    // Unset means no clip at all, which reading refuses; an empty string is a clip and is
    // returned.
    std::optional<QString> clip_text;
    // Runs after each call is recorded, so a test can change the world in the middle of a save.
    std::function<void(const QString &call)> on_call;

    // Test tables name set-ups as "step=outcome" ("insert=null", "downloads=fails"); "Name.txt:write=fails" sets
    // the step of that entry alone. False for a setting it does not know.
    bool apply(const QString &setting)
    {
        // "Name.txt:write=fails" has its colon at 8, giving the name "Name.txt" and the rest
        // "write=fails". Without a colon the index is -1, so mid(0) takes the whole setting.
        const qsizetype colon = setting.indexOf(u':');
        const QString name = colon < 0 ? QString() : setting.left(colon);
        const QStringList parts = setting.mid(colon + 1).split(u'=');
        const QHash<QString, Outcome> outcomes{{QStringLiteral("works"), Outcome::Works},
                                               {QStringLiteral("fails"), Outcome::Fails},
                                               {QStringLiteral("null"), Outcome::Null}};
        // Checked before anything is changed, so a missing "=", a second one or an unknown outcome
        // leaves the set-up as it was.
        if (parts.size() != 2 || !outcomes.contains(parts.at(1))) {
            return false;
        }
        const Outcome outcome = outcomes.value(parts.at(1));
        const QString &step = parts.at(0);
        const QHash<QString, MediaCollection> collection_names{
            {QStringLiteral("downloads"), MediaCollection::Downloads},
            {QStringLiteral("images"), MediaCollection::ImagesMedia},
            {QStringLiteral("mediastore"), MediaCollection::MediaStore}};
        // Collections and the resolver belong to no entry, so a name before them drops through to
        // the steps below and ends in false. "downloads" here is the media collection; the public
        // folder's lookup is set through downloads_lookup directly.
        if (name.isEmpty() && collection_names.contains(step)) {
            collections[collection_names.value(step)] = outcome;
            return true;
        }
        if (name.isEmpty() && step == QLatin1String("resolver")) {
            resolver = outcome;
            return true;
        }
        // The first setting for a name creates a record in which every step works, whatever
        // default_steps says. After "write=fails" and then "A.txt:close=fails", A.txt can be
        // written but not closed, and the other entries cannot be written.
        Steps &steps = name.isEmpty() ? default_steps : steps_by_name[name];
        Outcome *target = step == QLatin1String("insert")   ? &steps.insert
                          : step == QLatin1String("open")   ? &steps.open_output_stream
                          : step == QLatin1String("write")  ? &steps.write
                          : step == QLatin1String("close")  ? &steps.close
                          : step == QLatin1String("delete") ? &steps.delete_entry
                                                            : nullptr;
        if (target) {
            *target = outcome;
        }
        return target != nullptr;
    }

    // The pointer leads into the list, so it holds only until an entry is added or removed; keep
    // the URI and look it up again instead.
    Entry *entry(const QString &uri)
    {
        for (Entry &candidate : entries) {
            if (candidate.uri == uri) {
                return &candidate;
            }
        }
        return nullptr;
    }
    QStringList entry_names() const
    {
        QStringList names;
        for (const Entry &stored : entries) {
            names << stored.display_name;
        }
        return names;
    }

    bool set_requested_orientation(int value, QString *error) override
    {
        // Recorded before the outcome is checked, so a refused call shows in calls but not in
        // orientations.
        record(QStringLiteral("setRequestedOrientation %1").arg(value));
        if (orientation != Outcome::Works) {
            return refuse(error, QStringLiteral("java.lang.IllegalStateException: no activity"));
        }
        orientations << value;
        return true;
    }
    bool set_primary_clip(const QString &label, const QString &text, QString *error) override
    {
        record(QStringLiteral("setPrimaryClip"));
        if (clipboard != Outcome::Works) {
            return refuse(error, QStringLiteral("java.lang.SecurityException: clipboard refused"));
        }
        clip_label = label;
        clip_text = text;
        return true;
    }
    std::optional<QString> primary_clip_text(QString *error) override
    {
        record(QStringLiteral("getPrimaryClip"));
        if (clipboard != Outcome::Works || !clip_text) {
            refuse(error, QStringLiteral("the clipboard holds no clip"));
            return std::nullopt;
        }
        return clip_text;
    }
    bool media_collection(MediaCollection collection, std::optional<QString> *uri, QString *error) override
    {
        record(QStringLiteral("collection %1").arg(collection_uri(collection)));
        // Null is a successful call with an empty answer: it returns true, resets *uri and leaves
        // *error alone. Only Fails returns false.
        switch (collections.value(collection)) {
        case Outcome::Works:
            *uri = collection_uri(collection);
            return true;
        case Outcome::Null:
            uri->reset();
            return true;
        case Outcome::Fails:
            break;
        }
        return refuse(error,
                      QStringLiteral("java.lang.ExceptionInInitializerError: %1").arg(collection_uri(collection)));
    }
    std::unique_ptr<AndroidContentResolver> content_resolver(QString *error) override
    {
        record(QStringLiteral("getContentResolver"));
        if (resolver != Outcome::Works) {
            refuse(error, QStringLiteral("java.lang.IllegalStateException: no activity"));
            return nullptr;
        }
        // Each call makes a new resolver, but all of them work on the same entries.
        return std::make_unique<Resolver>(this);
    }
    std::optional<QString> public_downloads_directory(QString *error) override
    {
        record(QStringLiteral("getExternalStoragePublicDirectory"));
        if (downloads_lookup != Outcome::Works) {
            refuse(error, QStringLiteral("java.lang.SecurityException: no storage"));
            return std::nullopt;
        }
        return downloads_dir;
    }

private:
    // Returns a copy looked up at the time of the call, so a changed setting counts from the next
    // step on, even for a stream already open.
    Steps steps_for(const QString &display_name) const { return steps_by_name.value(display_name, default_steps); }
    Steps steps_for_uri(const QString &uri)
    {
        const Entry *found = entry(uri);
        return found ? steps_for(found->display_name) : default_steps;
    }
    void record(const QString &call)
    {
        // Added before on_call runs, so the hook finds its own call last in the list. The callers
        // read the outcome after this returns: a hook that sets default_steps.write to Fails on
        // "write A.txt" makes that same write fail, unless A.txt has its own steps.
        calls << call;
        if (on_call) {
            on_call(call);
        }
    }
    // Always false, so a bool method can refuse in one return statement; methods with another
    // return type ignore it and return their empty value. A null error is allowed.
    static bool refuse(QString *error, const QString &reason)
    {
        if (error) {
            *error = reason;
        }
        return false;
    }

    class Stream : public AndroidOutputStream
    {
    public:
        Stream(SimulatedAndroidBridge *bridge, QString uri)
            : m_bridge(bridge)
            , m_uri(std::move(uri))
        {
        }
        bool write(const QByteArray &bytes, QString *error) override
        {
            Entry *target = m_bridge->entry(m_uri);
            m_bridge->record(QStringLiteral("write %1").arg(target ? target->display_name : m_uri));
            // An entry deleted while its stream is open is no longer found, so the write fails
            // whatever the settings say. A failed write adds no bytes and no size.
            if (!target || m_bridge->steps_for_uri(m_uri).write != Outcome::Works) {
                return refuse(error, QStringLiteral("java.io.IOException: write failed"));
            }
            target->bytes += bytes;
            target->write_sizes << bytes.size();
            return true;
        }
        bool close(QString *error) override
        {
            Entry *target = m_bridge->entry(m_uri);
            // With the entry gone, the URI stands in for the name, in the call's text and in the
            // lookup of steps. Such a close normally follows default_steps and can succeed, unlike
            // a write.
            const QString name = target ? target->display_name : m_uri;
            if (target) {
                ++target->close_calls;
            }
            m_bridge->record(QStringLiteral("close %1").arg(name));
            if (m_bridge->steps_for(name).close != Outcome::Works) {
                return refuse(error, QStringLiteral("java.io.IOException: close failed"));
            }
            return true;
        }

    private:
        SimulatedAndroidBridge *m_bridge;
        QString m_uri;
    };

    class Resolver : public AndroidContentResolver
    {
    public:
        explicit Resolver(SimulatedAndroidBridge *bridge)
            : m_bridge(bridge)
        {
        }
        bool insert(const QString &collection, const ContentValues &values, std::optional<QString> *entry,
                    QString *error) override
        {
            m_bridge->record(QStringLiteral("insert %1").arg(values.display_name));
            switch (m_bridge->steps_for(values.display_name).insert) {
            case Outcome::Null:
                entry->reset();
                return true;
            case Outcome::Fails:
                return refuse(error, QStringLiteral("java.lang.IllegalArgumentException: unknown URI"));
            case Outcome::Works:
                break;
            }
            // Display names are not checked for duplicates: two entries may share one, and then
            // share its steps too, but their URIs differ.
            Entry created;
            created.uri = QStringLiteral("%1/%2").arg(collection).arg(++m_bridge->m_next_id);
            created.collection = collection;
            created.display_name = values.display_name;
            created.mime_type = values.mime_type;
            m_bridge->entries << created;
            *entry = created.uri;
            return true;
        }
        bool open_output_stream(const QString &entry_uri, std::unique_ptr<AndroidOutputStream> *stream,
                                QString *error) override
        {
            const Entry *target = m_bridge->entry(entry_uri);
            m_bridge->record(QStringLiteral("openOutputStream %1").arg(target ? target->display_name : entry_uri));
            // An unknown URI takes the Fails branch whatever the settings are; Null returns true
            // with an empty stream, which the caller has to check for.
            switch (target ? m_bridge->steps_for(target->display_name).open_output_stream : Outcome::Fails) {
            case Outcome::Null:
                stream->reset();
                return true;
            case Outcome::Fails:
                return refuse(error, QStringLiteral("java.io.FileNotFoundException: no such entry"));
            case Outcome::Works:
                break;
            }
            *stream = std::make_unique<Stream>(m_bridge, entry_uri);
            return true;
        }
        bool delete_entry(const QString &entry_uri, QString *error) override
        {
            const Entry *target = m_bridge->entry(entry_uri);
            m_bridge->record(QStringLiteral("delete %1").arg(target ? target->display_name : entry_uri));
            // Null counts as a refusal here, since a delete has no empty answer; the entry then
            // stays in entries.
            if (!target || m_bridge->steps_for(target->display_name).delete_entry != Outcome::Works) {
                return refuse(error, QStringLiteral("java.lang.SecurityException: delete refused"));
            }
            for (qsizetype i = 0; i < m_bridge->entries.size(); ++i) {
                if (m_bridge->entries[i].uri == entry_uri) {
                    // takeAt shifts the later entries down, so the loop stops at once; URIs are
                    // unique, so there is no second match to look for.
                    m_bridge->deleted << m_bridge->entries.takeAt(i);
                    break;
                }
            }
            return true;
        }

    private:
        SimulatedAndroidBridge *m_bridge;
    };

    int m_next_id = 0;
};
