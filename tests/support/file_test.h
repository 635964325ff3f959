#pragma once

// Reading and writing whole files for the tests that check what lands on disk.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace file_test {

// A file's bytes; empty when it cannot be read.
inline QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Replaces the file at path as file-sync tools do: the bytes go into a temporary file beside it, which is then
// renamed over it.
inline bool replace_by_rename(const QString &path, const QByteArray &bytes)
{
    const QString temporary =
        QFileInfo(path).dir().filePath(QStringLiteral(".sync-%1.tmp").arg(QFileInfo(path).fileName()));
    return write_file(temporary, bytes) &&
           std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
}

// The names in a folder, hidden ones too, sorted.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden, QDir::Name);
}

// An accounts.json holding these records, as the app stores them.
inline bool write_accounts(const QString &path, const nlohmann::ordered_json &list)
{
    nlohmann::ordered_json contents = nlohmann::ordered_json::object();
    contents["accounts"]["list"] = list;
    return write_file(path, QByteArray::fromStdString(contents.dump()));
}

// The names of the accounts in the accounts.json at path, in order; none when it holds no list.
inline QStringList stored_names(const QString &path)
{
    const auto store = nlohmann::ordered_json::parse(read_file(path).toStdString(), nullptr, false);
    QStringList names;
    if (store.is_object() && store.contains("accounts") && store["accounts"].is_object() &&
        store["accounts"].contains("list") && store["accounts"]["list"].is_array()) {
        for (const auto &account : store["accounts"]["list"]) {
            names << QString::fromStdString(account.value("name", ""));
        }
    }
    return names;
}

// Text content as a file written in text mode holds it: CR LF on Windows.
inline QByteArray on_disk(QByteArray content)
{
#ifdef Q_OS_WIN
    content.replace("\n", "\r\n");
#endif
    return content;
}

} // namespace file_test
