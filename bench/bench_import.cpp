// The restore preview of a backup of 10,000 accounts, from the app's own TXT and HTML writers: reading the file's
// bytes (the floor), read_backup_file (the pool thread's part), ImportPlan against 10,000 other accounts and the
// preview model's reset with the rows a ListView shows first (the window's thread's part), and the whole of it,
// alternating in one run.
#include "export_utils/backup_formats.h"
#include "import/backup_reader.h"
#include "import/import_plan.h"
#include "screens/import_screen.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

using account_import::BackupFormat;
using account_import::BackupReading;
using account_import::Fate;
using account_import::ImportPlan;

namespace {

constexpr int ACCOUNTS = 10'000;
constexpr int VISIBLE_ROWS = 20; // what a preview list shows before any scrolling
constexpr double FRAME_MS = 16.0;

const char *const FIRST_NAMES[] = {"alice", "bob",    "carmen", "dmitri", "elena", "françois", "günther", "hiro",
                                   "inés",  "jürgen", "kofi",   "léa",    "mateo", "nuria",    "øystein", "priya"};
const char *const DOMAINS[] = {"example.com", "mail.example.org", "correo.example.es", "posteo.example.de"};
// Some plain, some with accents, Greek, Cyrillic or CJK, one with an emoji (a surrogate pair in UTF-16); "" is
// an account without an issuer.
const char *const ISSUERS[] = {
    "GitHub",   "Example Bank", "Société Générale", "Müller & Söhne",   "Яндекс", "日本郵便",
    "Café Zoë", "ACME Cloud",   "Banco Ñandú",      "Nextcloud <work>", "Ship 🚀", "Ελληνικά Ταχυδρομεία",
    ""};

QString random_secret(QRandomGenerator &random)
{
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // 16 or 32 letters: 80 or 160 bits, a multiple of 8 letters that needs no padding.
    const int length = random.bounded(2) ? 32 : 16;
    QString secret;
    secret.reserve(length);
    for (int i = 0; i < length; ++i) {
        secret += QChar::fromLatin1(ALPHABET[random.bounded(32)]);
    }
    return secret;
}

// Accounts as the editor saves them, in its key order, with names like "léa.7@example.com" or "Günther 12".
QList<Account> make_accounts(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<Account> accounts;
    accounts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString first = QString::fromUtf8(FIRST_NAMES[random.bounded(int(std::size(FIRST_NAMES)))]);
        const QString name = random.bounded(3) == 0
                                 ? QStringLiteral("%1 %2").arg(first.left(1).toUpper() + first.mid(1)).arg(i)
                                 : QStringLiteral("%1.%2@%3")
                                       .arg(first)
                                       .arg(i)
                                       .arg(QString::fromUtf8(DOMAINS[random.bounded(int(std::size(DOMAINS)))]));
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        record["name"] = name.toStdString();
        record["issuer"] = ISSUERS[random.bounded(int(std::size(ISSUERS)))];
        record["secret"] = random_secret(random).toStdString();
        record["digits"] = random.bounded(10) == 0 ? 8 : 6;
        record["period"] = random.bounded(10) == 0 ? 60 : 30;
        accounts.append(Account(std::move(record)));
    }
    return accounts;
}

// Why the reading is not the written accounts, in file order and none refused; empty when it is.
QString reading_fault(const BackupReading &reading, BackupFormat format, const QList<Account> &written)
{
    if (!reading.error.isEmpty()) {
        return QStringLiteral("the file was refused: %1").arg(reading.error);
    }
    if (reading.format != format) {
        return QStringLiteral("the file was read as another format");
    }
    if (reading.entries.size() != written.size()) {
        return QStringLiteral("%1 entries read of %2").arg(reading.entries.size()).arg(written.size());
    }
    for (qsizetype i = 0; i < written.size(); ++i) {
        const account_import::BackupEntry &entry = reading.entries.at(i);
        if (!entry.account) {
            return QStringLiteral("entry %1 was refused: %2").arg(entry.number).arg(entry.reason);
        }
        // The TXT backup keeps the record itself; the HTML one has the link's fields only.
        const bool same = format == BackupFormat::Txt ? *entry.account == written.at(i)
                                                      : account_import::same_account(*entry.account, written.at(i)) &&
                                                            entry.account->digits() == written.at(i).digits() &&
                                                            entry.account->period() == written.at(i).period();
        if (!same) {
            return QStringLiteral("entry %1 is not the account written").arg(entry.number);
        }
    }
    return {};
}

// Why the plan is not every entry new and ticked, against a list that holds none of them; empty when it is.
QString plan_fault(const ImportPlan &plan, qsizetype count)
{
    if (plan.entries().size() != count) {
        return QStringLiteral("the plan has %1 entries of %2").arg(plan.entries().size()).arg(count);
    }
    for (const account_import::PlannedEntry &entry : plan.entries()) {
        if (entry.fate != Fate::New || !entry.ticked) {
            return QStringLiteral("entry %1 is not new and ticked").arg(entry.number);
        }
    }
    return {};
}

// What a ListView asks of a freshly reset model: the count, then every role of the first rows.
qsizetype read_visible_rows(const ImportPreviewModel &model)
{
    qsizetype characters = model.rowCount();
    const QList<int> roles = model.roleNames().keys();
    for (int row = 0; row < std::min(VISIBLE_ROWS, model.rowCount()); ++row) {
        const QModelIndex index = model.index(row);
        for (const int role : roles) {
            characters += model.data(index, role).toString().size();
        }
    }
    return characters;
}

double elapsed_ms(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    velmar_log::switch_off_output();
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    const QList<Account> existing = make_accounts(ACCOUNTS, 11);
    const QList<Account> backed_up = make_accounts(ACCOUNTS, 23);
    QTemporaryDir folder;
    const QString txt_path = QDir(folder.path()).filePath(QStringLiteral("Velmar-BAK.txt"));
    const QString html_path = QDir(folder.path()).filePath(QStringLiteral("Velmar-BAK.html"));
    const std::optional<QString> html = export_utils::generate_html_content(backed_up, QStringLiteral("Velmar-BAK"));
    QString error;
    if (!folder.isValid() || !html ||
        !export_utils::write_backup_file(txt_path, export_utils::generate_txt_content(backed_up), &error) ||
        !export_utils::write_backup_file(html_path, *html, &error)) {
        std::fprintf(stderr, "the backups were not written: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("restore preview of %d accounts against a list of %d others, median milliseconds of %d alternating "
                "rounds\n%-5s %8s %9s %9s %9s %9s %9s %9s %10s %13s %7s\n",
                ACCOUNTS, ACCOUNTS, rounds, "file", "MB", "bytes", "read", "plan", "reset", "window", "preview",
                "read/bytes", "preview/bytes", "<frame");
    std::size_t checksum = 0;
    for (const auto &[label, path, format] :
         {std::tuple{"txt", txt_path, BackupFormat::Txt}, std::tuple{"html", html_path, BackupFormat::Html}}) {
        // Checked once in full, untimed; the timed rounds then check the counts.
        const BackupReading reading = account_import::read_backup_file(path);
        QString fault = reading_fault(reading, format, backed_up);
        const ImportPlan checked_plan(existing, reading);
        if (fault.isEmpty()) {
            fault = plan_fault(checked_plan, ACCOUNTS);
        }
        if (!fault.isEmpty()) {
            std::fprintf(stderr, "%s backup: %s\n", label, qPrintable(fault));
            return 1;
        }

        ImportPreviewModel model;
        qint64 file_bytes = 0;
        bool all_read = true;
        // What a part makes is kept until the next round is prepared: in the app, the reading stays with the
        // future and the plan goes into the model, so neither is thrown away on the timed path.
        BackupReading last_reading;
        ImportPlan last_plan;
        // path is named in the captures: clang before 16 cannot capture a structured binding.
        const auto bytes = [&, &path = path] {
            QFile file(path);
            all_read &= file.open(QIODevice::ReadOnly);
            file_bytes = file.readAll().size();
            all_read &= file_bytes > 0;
        };
        const auto read = [&, &path = path] {
            last_reading = account_import::read_backup_file(path);
            all_read &= last_reading.entries.size() == ACCOUNTS;
        };
        const auto plan = [&] {
            last_plan = ImportPlan(existing, reading);
            all_read &= last_plan.entries().size() == ACCOUNTS;
        };
        // The plan comes in as ImportScreen::show_reading hands it over, by value into an emptied model.
        const auto reset = [&] {
            model.set_plan(std::move(last_plan));
            checksum += read_visible_rows(model);
        };
        const auto preview = [&, &path = path] {
            last_reading = account_import::read_backup_file(path);
            model.set_plan(ImportPlan(existing, last_reading));
            checksum += read_visible_rows(model);
            all_read &= model.rowCount() == ACCOUNTS;
        };
        const auto prepare = [&] {
            model.set_plan({}); // as ImportScreen::open_file does before reading
            last_reading = {};
            last_plan = checked_plan; // shares the entries: a copy costs nothing until one is changed
        };
        const std::function<void()> parts[] = {bytes, read, plan, reset, preview};
        constexpr int PARTS = int(std::size(parts));

        // One unmeasured run of each warms the caches.
        for (int part = 0; part < PARTS; ++part) {
            prepare();
            parts[part]();
        }
        std::vector<double> samples[PARTS];
        std::vector<double> window_ms; // plan and reset of the same round
        for (int i = 0; i < rounds; ++i) {
            // Turn about who goes first, so a slow spell of the shared machine falls on all of them.
            for (int k = 0; k < PARTS; ++k) {
                const int part = (i + k) % PARTS;
                prepare();
                samples[part].push_back(elapsed_ms(parts[part]));
            }
            window_ms.push_back(samples[2].back() + samples[3].back());
        }
        if (!all_read) {
            std::fprintf(stderr, "%s backup: a timed round did not read all %d entries\n", label, ACCOUNTS);
            return 1;
        }
        const double floor_ms = median(samples[0]), preview_ms = median(samples[4]), window = median(window_ms);
        std::printf("%-5s %8.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.1fx %12.1fx %7s\n", label,
                    file_bytes / (1024.0 * 1024.0), floor_ms, median(samples[1]), median(samples[2]),
                    median(samples[3]), window, preview_ms, median(samples[1]) / floor_ms, preview_ms / floor_ms,
                    window < FRAME_MS ? "yes" : "NO");
    }
    std::printf("bytes: QFile::readAll (the floor); read: read_backup_file (the pool thread); plan: ImportPlan "
                "against the list; reset: ImportPreviewModel::set_plan and every role of the first %d rows; window: "
                "plan + reset of each round, all on the window's thread; preview: read + plan + reset; <frame: window "
                "under %.0f ms (checksum %zu)\n",
                VISIBLE_ROWS, FRAME_MS, checksum);
    return 0;
}
