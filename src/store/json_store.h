#pragma once

#include "store/file_writing.h"
#include "store/store_encryption.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A key-value store kept as one JSON object in one file. Each put rewrites the whole file from what the store
// holds in memory; the file is read again only when another program has changed it since, and a version of the
// file this class has not read is never replaced. With a key, the file is the object sealed under it
// (store_encryption); without one it is the plain JSON.
class JsonStore
{
public:
    using Key = std::shared_ptr<const store_encryption::StoreKey>;

    // Reads and parses the file when it exists, after removing the temporaries that interrupted writes left
    // beside it. No value, and the reason in *error, when it exists but cannot be read, is no JSON object or
    // nests deeper than json_document::MAX_DEPTH; such a file is never written by this class. The reason
    // names the position and kind of a parse error, never the file's text.
    // An encrypted file opens with the key it was sealed under and is refused without it (*needs_key is then
    // true, and false in every other case); a plain file opened with a key is read as it is, and written
    // encrypted from the next put.
    static std::optional<JsonStore> open(const QString &path, QString *error = nullptr, Key key = {},
                                         bool *needs_key = nullptr);

    // "accounts.json could not be read and is kept untouched:" and the reason, as the user is told.
    static QString unreadable_message(const QString &path, const QString &reason);
    // A file that changes faster than it can be written is left to the program changing it, after this many
    // tries, and the writer is told so in these words.
    static constexpr int WRITE_ROUNDS = 16;
    static QString keeps_changing_message(const QString &path);

    const QString &path() const { return m_path; }
    // What the file is written under: none for plain JSON.
    const Key &key() const { return m_key; }
    // From the next write on, the file is written under key (none: plain), as one atomic replacement.
    void set_key(Key key) { m_key = std::move(key); }
    // Overwrites every string the store holds with zeros, then lets it go: on locking.
    void wipe();
    // Whether the file existed when the store was opened or was last written by it.
    bool file_exists() const { return m_file_existed; }

    bool exists(const std::string &key) const;
    // The record under key; null when the key is absent.
    const nlohmann::ordered_json &get(const std::string &key) const;
    // Moves the key's record out of the store, leaving null (the file is unchanged): for a reader that keeps the
    // record itself and writes the key anew with its next put, so the data is not held twice.
    nlohmann::ordered_json take(const std::string &key);
    // Whether the file is no longer the version that was read or last written here.
    bool changed_on_disk() const;

    // Replaces the key's record and writes the file at once, atomically and readable by its owner only. A file
    // that changed since it was read or written here is read again first (its other keys are kept), and refused
    // as open() refuses it. False, with the reason in *error, when the file was not written; the previous file
    // is then intact and the store holds what it held before, or what the file held when it was read again.
    bool put(const std::string &key, nlohmann::ordered_json fields, QString *error = nullptr);
    // The same, with the key's record made by change from the record the file holds in each round (null when
    // absent), so a change another program made to the record is kept too.
    bool update(const std::string &key,
                const std::function<nlohmann::ordered_json(const nlohmann::ordered_json &current)> &change,
                QString *error = nullptr);
    // The same write, but only over the version of the file that was read or last written here: Changed, with
    // nothing written and the store as it was, when another program has changed the file since (or changes it
    // during the write). The caller reads the file again and decides what the key is to hold.
    file_writing::Replacement put_if_unchanged(const std::string &key, nlohmann::ordered_json fields,
                                               QString *error = nullptr);
    // The same for several records at once, in one write: the file holds all of them or none.
    using Records = std::vector<std::pair<std::string, nlohmann::ordered_json>>;
    file_writing::Replacement put_if_unchanged(Records records, QString *error = nullptr);
    // The file as it was read or last written here.
    const file_writing::FileStamp &stamp() const { return m_stamp; }

private:
    JsonStore(QString path, file_writing::FileStamp stamp, nlohmann::ordered_json data, Key key);

    QString m_path;
    bool m_file_existed = false;
    file_writing::FileStamp m_stamp; // the file as it was read or last written
    nlohmann::ordered_json m_data;
    Key m_key;
};

// The bytes a store holding data is written as: its JSON, or that JSON sealed under key when there is one (the
// plaintext made on the way is wiped). A backup made of them is a store file that opens as the store does.
QByteArray store_file_bytes(const nlohmann::ordered_json &data, const JsonStore::Key &key);

// Overwrites every string of value with zeros (its structure stays), before it is let go.
void wipe_strings(nlohmann::ordered_json &value);
