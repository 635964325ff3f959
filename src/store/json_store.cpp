#include "store/json_store.h"

#include "translations/tr_key.h"

#include "store/json_document.h"
#include "velmar_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// An allocator that zeroes what it frees, so the store's plaintext leaves nothing behind as its text grows.
template <typename T>
struct WipingAllocator
{
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n) { return static_cast<T *>(::operator new(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept
    {
        store_encryption::SecureBytes::zero(p, n * sizeof(T));
        ::operator delete(p);
    }
    friend bool operator==(const WipingAllocator &, const WipingAllocator &) { return true; }
};
using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// The file's bytes for data, sealed under key when there is one.
QByteArray file_bytes(const nlohmann::ordered_json &data, const JsonStore::Key &key, std::string *plain)
{
    if (!key) {
        *plain = data.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
        return QByteArray::fromRawData(plain->data(), qsizetype(plain->size()));
    }
    WipedString text;
    nlohmann::detail::serializer<nlohmann::ordered_json> serializer(
        nlohmann::detail::output_adapter<char, WipedString>(text), ' ', nlohmann::json::error_handler_t::replace);
    serializer.dump(data, true, false, 2);
    text += '\n';
    QByteArray sealed = key->seal(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    store_encryption::SecureBytes::zero(text.data(), text.size());
    return sealed;
}

} // namespace

QByteArray store_file_bytes(const nlohmann::ordered_json &data, const JsonStore::Key &key)
{
    std::string plain;
    const QByteArray bytes = file_bytes(data, key, &plain);
    return key ? bytes : QByteArray(plain.data(), qsizetype(plain.size()));
}

void wipe_strings(nlohmann::ordered_json &value)
{
    // Iterative: a store nests at most json_document::MAX_DEPTH deep, but nothing here relies on it.
    QList<nlohmann::ordered_json *> pending{&value};
    while (!pending.isEmpty()) {
        nlohmann::ordered_json *each = pending.takeLast();
        if (each->is_string()) {
            store_encryption::wipe(each->get_ref<std::string &>());
        } else if (each->is_structured()) {
            for (auto &child : *each) {
                pending.append(&child);
            }
        }
    }
}

JsonStore::JsonStore(QString path, file_writing::FileStamp stamp, nlohmann::ordered_json data, Key key)
    : m_path(std::move(path))
    , m_file_existed(stamp.exists)
    , m_stamp(stamp)
    , m_data(std::move(data))
    , m_key(std::move(key))
{
}

void JsonStore::wipe()
{
    wipe_strings(m_data);
    m_data = nlohmann::ordered_json::object();
}

QString JsonStore::unreadable_message(const QString &path, const QString &reason)
{
    // Two lines, each a text of the translation table: the reason is one on its own.
    return TR_KEY("%1 could not be read and is kept untouched:").arg(QFileInfo(path).fileName()) + u'\n' + reason;
}

std::optional<JsonStore> JsonStore::open(const QString &path, QString *error, Key key, bool *needs_key)
{
    const auto fail = [error](const QString &reason) -> std::optional<JsonStore> {
        if (error) {
            *error = reason;
        }
        return std::nullopt;
    };
    if (needs_key) {
        *needs_key = false;
    }

    for (const QString &name : file_writing::remove_leftover_temporaries(path)) {
        qCInfo(lc_store).noquote() << "OTPApp: Eliminada una copia temporal de un guardado interrumpido:" << name;
    }

    // The stamp is taken before reading: a change while reading then shows at the next put.
    const file_writing::FileStamp stamp = file_writing::stamp_of(path);
    if (!stamp.exists && !QFileInfo(path).isSymLink()) {
        return JsonStore(path, stamp, nlohmann::ordered_json::object(), std::move(key));
    }
    const QFileInfo info(path);
    if (info.isDir()) {
        return fail(TR_KEY("it is a folder, not a file"));
    }
    // A pipe would block the start for good and a device (a link to /dev/zero) never ends.
    if (stamp.exists && !info.isFile()) {
        return fail(TR_KEY("it is not a regular file"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(TR_KEY("cannot read it: %1").arg(file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return fail(TR_KEY("cannot read it: %1").arg(file.errorString()));
    }
    file.close();

    QString reason;
    std::optional<store_encryption::SecureBytes> plaintext;
    if (store_encryption::looks_encrypted(bytes)) {
        if (needs_key) {
            *needs_key = !key;
        }
        if (!key) {
            return fail(TR_KEY("it is encrypted, and the store is locked"));
        }
        store_encryption::Refusal refusal = store_encryption::Refusal::None;
        plaintext = key->open(bytes, &refusal);
        if (!plaintext) {
            return fail(refusal == store_encryption::Refusal::Damaged
                            ? TR_KEY("it is encrypted under another key, or damaged")
                            : store_encryption::refusal_message(refusal));
        }
    }
    std::optional<nlohmann::ordered_json> data = json_document::parse(plaintext ? plaintext->view() : bytes, &reason);
    if (!data) {
        return fail(TR_KEY("it is not valid JSON (%1)").arg(reason));
    }
    if (!data->is_object()) {
        return fail(TR_KEY("it does not hold a JSON object"));
    }
    return JsonStore(path, stamp, std::move(*data), std::move(key));
}

bool JsonStore::exists(const std::string &key) const { return m_data.contains(key); }

const nlohmann::ordered_json &JsonStore::get(const std::string &key) const
{
    static const nlohmann::ordered_json absent;
    const auto it = m_data.find(key);
    return it == m_data.end() ? absent : *it;
}

nlohmann::ordered_json JsonStore::take(const std::string &key)
{
    const auto it = m_data.find(key);
    return it == m_data.end() ? nlohmann::ordered_json() : std::exchange(*it, nlohmann::ordered_json());
}

bool JsonStore::changed_on_disk() const { return file_writing::stamp_of(m_path) != m_stamp; }

QString JsonStore::keeps_changing_message(const QString &path)
{
    return TR_KEY("cannot write %1: another program keeps changing it").arg(path);
}

bool JsonStore::put(const std::string &key, nlohmann::ordered_json fields, QString *error)
{
    return update(
        key, [&fields](const nlohmann::ordered_json &) { return fields; }, error);
}

bool JsonStore::update(const std::string &key,
                       const std::function<nlohmann::ordered_json(const nlohmann::ordered_json &current)> &change,
                       QString *error)
{
    // Each round reads what another program wrote meanwhile, so its other keys are kept and the change is made
    // on its record.
    for (int round = 0; round < WRITE_ROUNDS; ++round) {
        if (changed_on_disk()) {
            // Read under the store's key: without it an encrypted file is refused, and a plain one would be
            // written back plain.
            QString reason;
            std::optional<JsonStore> current = open(m_path, &reason, m_key);
            if (!current) {
                if (error) {
                    *error = unreadable_message(m_path, reason);
                }
                return false;
            }
            *this = std::move(*current);
        }
        switch (put_if_unchanged(key, change(get(key)), error)) {
        case file_writing::Replacement::Done:
            return true;
        case file_writing::Replacement::Failed:
            return false;
        case file_writing::Replacement::Changed:
            break;
        }
    }
    if (error) {
        *error = keeps_changing_message(m_path);
    }
    return false;
}

file_writing::Replacement JsonStore::put_if_unchanged(const std::string &key, nlohmann::ordered_json fields,
                                                      QString *error)
{
    Records records;
    records.emplace_back(key, std::move(fields));
    return put_if_unchanged(std::move(records), error);
}

file_writing::Replacement JsonStore::put_if_unchanged(Records records, QString *error)
{
    using file_writing::Replacement;
    const auto fail = [error](const QString &reason) {
        if (error) {
            *error = reason;
        }
        return Replacement::Failed;
    };
    if (changed_on_disk()) {
        return Replacement::Changed;
    }

    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return fail(TR_KEY("cannot create the folder %1").arg(folder));
    }
    // A store that is a link to a file elsewhere (a synced folder, say) is written where the link points.
    const QFileInfo info(m_path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : m_path;
    if (target.isEmpty()) {
        return fail(TR_KEY("cannot write %1: the link points nowhere").arg(m_path));
    }

    // The new records go in by swapping, so a write that did not happen can put the old ones back without a copy.
    std::vector<bool> had_key;
    had_key.reserve(records.size());
    for (auto &[key, fields] : records) {
        had_key.push_back(m_data.contains(key));
        std::swap(m_data[key], fields);
    }
    std::string plain;
    const QByteArray bytes = file_bytes(m_data, m_key, &plain);
    file_writing::FileStamp written;
    const Replacement outcome = file_writing::replace_if_unchanged(target, bytes, m_stamp, &written, error);
    if (outcome != Replacement::Done) {
        for (std::size_t i = records.size(); i-- > 0;) {
            if (had_key[i]) {
                std::swap(m_data[records[i].first], records[i].second);
            } else {
                m_data.erase(records[i].first);
            }
        }
        return outcome;
    }
    m_stamp = written;
    m_file_existed = true;
    return outcome;
}
