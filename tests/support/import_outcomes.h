#pragma once

#include "import/backup_reader.h"

#include <QFile>
#include <QStringList>

#include <nlohmann/json.hpp>

// What a reader of another app's export made of a fixture, as text a test compares whole.
namespace import_outcomes {

inline QByteArray read_fixture(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline nlohmann::ordered_json fixture_json(const QString &path)
{
    return nlohmann::ordered_json::parse(read_fixture(path).toStdString());
}

// An entry as "number: JSON text" or "number: refused: reason [name|issuer]".
inline QStringList outcomes(const account_import::BackupReading &reading)
{
    QStringList list;
    for (const account_import::BackupEntry &entry : reading.entries) {
        list << QString::number(entry.number) + QStringLiteral(": ") +
                    (entry.account ? QString::fromStdString(entry.account->json().dump())
                                   : QStringLiteral("refused: %1 [%2|%3]").arg(entry.reason, entry.name, entry.issuer));
    }
    return list;
}

} // namespace import_outcomes
