#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// A key-value store kept as one JSON object in one file. Each put rewrites the whole file.
class JsonStore
{
public:
    // Reads and parses the file when it exists. No value, and the reason in *error, when it exists but cannot
    // be read or does not hold a JSON object; such a file is never written by this class.
    static std::optional<JsonStore> open(const QString &path, QString *error = nullptr);

    const QString &path() const { return m_path; }
    // Whether the file existed when the store was opened.
    bool file_exists() const { return m_file_existed; }

    bool exists(const std::string &key) const;
    // The record under key; null when the key is absent.
    nlohmann::ordered_json get(const std::string &key) const;
    // Replaces the key's record and writes the file at once, atomically and readable by its owner only.
    // False, with the reason in *error, when the file could not be written; the previous file is then intact.
    bool put(const std::string &key, nlohmann::ordered_json fields, QString *error = nullptr);

private:
    JsonStore(QString path, bool file_existed, nlohmann::ordered_json data);

    QString m_path;
    bool m_file_existed = false;
    nlohmann::ordered_json m_data;
};
