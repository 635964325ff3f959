#include "store/json_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

JsonStore::JsonStore(QString path, bool file_existed, nlohmann::ordered_json data)
    : m_path(std::move(path))
    , m_file_existed(file_existed)
    , m_data(std::move(data))
{
}

std::optional<JsonStore> JsonStore::open(const QString &path, QString *error)
{
    const auto fail = [error](const QString &reason) -> std::optional<JsonStore> {
        if (error) {
            *error = reason;
        }
        return std::nullopt;
    };

    if (!QFileInfo::exists(path)) {
        return JsonStore(path, false, nlohmann::ordered_json::object());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    file.close();

    nlohmann::ordered_json data;
    try {
        data = nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend());
    } catch (const nlohmann::json::exception &e) {
        return fail(QStringLiteral("%1 is not valid JSON: %2").arg(path, QString::fromUtf8(e.what())));
    }
    if (!data.is_object()) {
        return fail(QStringLiteral("%1 does not hold a JSON object").arg(path));
    }
    return JsonStore(path, true, std::move(data));
}

bool JsonStore::exists(const std::string &key) const
{
    return m_data.contains(key);
}

nlohmann::ordered_json JsonStore::get(const std::string &key) const
{
    const auto it = m_data.find(key);
    return it == m_data.end() ? nlohmann::ordered_json() : *it;
}

bool JsonStore::put(const std::string &key, nlohmann::ordered_json fields, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };

    nlohmann::ordered_json data = m_data;
    data[key] = std::move(fields);
    const std::string text = data.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';

    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return fail(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    // QSaveFile writes a temporary file and renames it over the old one only once everything is on disk.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString()));
    }
    // The file holds every secret in the clear.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    errno = 0;
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        // A full disk or a file-size limit leaves Qt with no reason of its own; the system's is clearer.
        const int system_error = errno;
        const QString reason = system_error != 0 ? qt_error_string(system_error) : file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, reason));
    }
    m_data = std::move(data);
    m_file_existed = true;
    return true;
}
