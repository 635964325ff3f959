// Cost of the main screen's list operations with 1, 1,000 and 10,000 accounts, in the real layout: selecting a row,
// deleting one and adding one (each with the rows' refresh; deleting and adding also write accounts.json), and one
// tick of the countdown. The write is timed on its own too, so the figures can be read without it.

#include "screens/main_screen.h"
#include "shell/otp_app.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngineExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

namespace {

constexpr int SIZES[] = {1, 1'000, 10'000};
// Mid-step (20 seconds left) for a 30-second period; STEP_START + 30 opens the next step.
constexpr qint64 STEP_START = 1'699'999'980;

// Runs the event loop until the list has handled the outcome of every change handed to its saver, as the window
// would.
void wait_until_written(MainScreen &screen)
{
    AccountListModel &list = *screen.accounts_list_box();
    QEventLoop loop;
    QObject::connect(&list, &AccountListModel::save_reported, &loop, [&] {
        if (list.reported_change() >= list.last_change()) {
            loop.quit();
        }
    });
    if (list.reported_change() < list.last_change()) {
        loop.exec();
    }
}

ordered_json account_record(int number)
{
    ordered_json account = ordered_json::object();
    account["name"] = "Account " + std::to_string(number);
    account["secret"] = "JBSWY3DPEHPK3PXP";
    account["issuer"] = "Example";
    account["digits"] = 6;
    account["period"] = 30;
    return account;
}

bool write_store(const QString &path, int count)
{
    ordered_json list = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(account_record(i));
    }
    ordered_json contents = ordered_json::object();
    contents["accounts"]["list"] = std::move(list);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::fromStdString(contents.dump())) > 0;
}

double elapsed_us(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Runs round(i) for every round, each returning the microseconds of its timed part, and gives the median.
template <typename Round>
double median_us(int rounds, Round round)
{
    std::vector<double> samples;
    samples.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        samples.push_back(round(i));
        // The view lays out and repaints between operations, outside the timed part, as between user actions.
        QCoreApplication::processEvents();
    }
    return median(std::move(samples));
}

template <typename Body>
double timed(Body body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return elapsed_us(start);
}

struct Figures
{
    int count = 0;
    double select = 0;
    double remove = 0;
    double add = 0;
    double refresh = 0; // build_accounts_list() alone
    double save = 0;    // save_accounts() on the GUI thread: hands the list to the writer, one refresh
    double written = 0; // save_accounts() until the writer thread has the file on disk
    double tick = 0;
    double tick_new_step = 0;
};

bool measure(int count, Figures &figures)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !write_store(dir.filePath(QStringLiteral("accounts.json")), count)) {
        std::fprintf(stderr, "bench_account_list: could not write the store for %d accounts\n", count);
        return false;
    }
    OTPApp app(OTPApp::Options{QStringLiteral("linux"), dir.path(), nullptr});
    if (!app.build()) {
        return false;
    }
    app.window()->show();
    QElapsedTimer exposing;
    exposing.start();
    while (!app.window()->isExposed() && exposing.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    MainScreen &screen = *app.parts().main_screen;
    qint64 now = STEP_START + 10;
    screen.set_clock([&now] { return now; });
    if (screen.accounts().size() != count) {
        std::fprintf(stderr, "bench_account_list: %d accounts loaded, %d expected\n", int(screen.accounts().size()),
                     count);
        return false;
    }

    const int rounds = count >= 10'000 ? 31 : 201;
    figures.count = count;

    figures.select = median_us(rounds, [&](int i) {
        const Account account = screen.accounts().at(int((qint64(i) * 7919) % count));
        return timed([&] { screen.select_account(account); });
    });
    figures.refresh = median_us(rounds, [&](int) { return timed([&] { screen.build_accounts_list(); }); });
    // Every timed operation starts with the writer idle, so none is measured while the disk is busy for it.
    figures.save = median_us(rounds, [&](int) {
        wait_until_written(screen);
        return timed([&] { screen.save_accounts(); });
    });
    figures.written = median_us(rounds, [&](int) {
        wait_until_written(screen);
        return timed([&] {
            screen.save_accounts();
            wait_until_written(screen);
        });
    });

    // Deletes an unselected row from the middle (the only, selected one when there is one), then puts the record
    // back, untimed, and selects the first row again.
    figures.remove = median_us(rounds, [&](int) {
        screen.select_account(0);
        const int row = count / 2;
        const Account account = screen.accounts().at(row);
        wait_until_written(screen);
        const double us = timed([&] { screen.delete_account(row); });
        screen.add_account_callback(account);
        return us;
    });

    // Adds a new record at the end, then deletes it again, untimed.
    int next_number = count;
    figures.add = median_us(rounds, [&](int) {
        const Account account(account_record(++next_number));
        wait_until_written(screen);
        const double us = timed([&] { screen.add_account_callback(account); });
        screen.delete_account(count);
        return us;
    });

    screen.select_account(0);
    figures.tick = median_us(rounds, [&](int) {
        now = STEP_START + 10;
        return timed([&] { screen.update_otp_timer(); });
    });
    figures.tick_new_step = median_us(rounds, [&](int i) {
        now = STEP_START + 30 * (i + 1); // the first second of a step: the code is renewed
        return timed([&] { screen.update_otp_timer(); });
    });

    if (screen.accounts().size() != count) {
        std::fprintf(stderr, "bench_account_list: the list drifted to %d accounts\n", int(screen.accounts().size()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    velmar_log::switch_off_output();
    QGuiApplication application(argc, argv);

    std::vector<Figures> table;
    for (const int count : SIZES) {
        Figures figures;
        if (!measure(count, figures)) {
            return 1;
        }
        table.push_back(figures);
    }

    std::printf("median microseconds per operation, real layout shown offscreen\n");
    std::printf(
        "work on the GUI thread; select, delete and add include the rows' refresh, delete and add the save\n\n");
    std::printf("%9s %10s %10s %10s | %10s %10s | %16s\n", "accounts", "select", "delete", "add", "refresh", "save",
                "file written");
    for (const Figures &f : table) {
        std::printf("%9d %10.1f %10.1f %10.1f | %10.1f %10.1f | %16.1f\n", f.count, f.select, f.remove, f.add,
                    f.refresh, f.save, f.written);
    }
    std::printf("\n%9s %22s %22s\n", "accounts", "update_otp_timer tick", "tick at a new step");
    for (const Figures &f : table) {
        std::printf("%9d %22.2f %22.2f\n", f.count, f.tick, f.tick_new_step);
    }
    std::printf("\nrefresh: build_accounts_list() alone; save: save_accounts(), which hands the list to the writer\n"
                "thread and refreshes the rows; file written: save_accounts() until the writer has stored the file\n"
                "(reading the store afresh, writing it whole), time the GUI thread does not wait for\n");
    return 0;
}
