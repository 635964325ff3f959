// Cost of one keystroke in the main screen's search with 10,000 accounts: the filter's new text (every row's key
// compared, the proxy's rows rebuilt), beside the list model's reset of the same 10,000 rows, measured in one
// run. Models only, no view: the figures are the models' share of a frame.

#include "screens/account_filter.h"
#include "screens/account_list_model.h"
#include "velmar_log.h"

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int COUNT = 10'000;
constexpr int ROUNDS = 101;
constexpr double FRAME_US = 16'000;

QList<Account> accounts()
{
    QList<Account> list;
    list.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        record["name"] = (i % 7 == 0 ? "J\u00fcrgen " : "Account ") + std::to_string(i);
        record["secret"] = "JBSWY3DPEHPK3PXP";
        record["issuer"] = i % 3 == 0 ? "\u00c9xample Bank" : "Example";
        record["digits"] = 6;
        record["period"] = 30;
        list.append(Account(record));
    }
    return list;
}

template <typename Body>
double timed_us(Body body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    velmar_log::switch_off_output();
    QGuiApplication application(argc, argv);

    const QList<Account> list = accounts();
    AccountListModel bare;  // the reset alone
    AccountListModel shown; // the reset with the filter attached (its keys are made when a search starts)
    AccountFilter filter;
    filter.setSourceModel(&shown);
    bare.reset(list);
    shown.reset(list);
    filter.rowCount();

    // Typing "jurgen 1" and deleting it again: each step one keystroke, some narrowing, some widening.
    const QStringList keystrokes = {"j",       "ju",     "jur",   "jurg", "jurge", "jurgen", "jurgen ", "jurgen 1",
                                    "jurgen ", "jurgen", "jurge", "jurg", "jur",   "ju",     "j",       ""};
    std::vector<double> keystroke, widest, reset_bare, reset_keyed;
    for (int round = 0; round < ROUNDS; ++round) {
        for (const QString &text : keystrokes) {
            // The view asks for the row count at once; the proxy maps its rows then.
            keystroke.push_back(timed_us([&] {
                filter.set_text(text);
                filter.rowCount();
            }));
        }
        // From no match to every row: the most rows the proxy maps again in one step.
        filter.set_text(QStringLiteral("zzz"));
        filter.rowCount();
        widest.push_back(timed_us([&] {
            filter.set_text(QString());
            filter.rowCount();
        }));
        reset_bare.push_back(timed_us([&] { bare.reset(list); }));
        reset_keyed.push_back(timed_us([&] {
            shown.reset(list);
            filter.rowCount();
        }));
    }
    if (filter.rowCount() != COUNT) {
        std::fprintf(stderr, "bench_account_filter: %d rows shown, %d expected\n", filter.rowCount(), COUNT);
        return 1;
    }

    const double reset = median(reset_bare);
    const auto line = [reset](const char *what, double us) {
        std::printf("%-44s %10.1f %10.2f %10.3f\n", what, us, us / reset, us / FRAME_US);
    };
    std::printf("median microseconds, %d accounts, %d rounds, models only (no view)\n\n", COUNT, ROUNDS);
    std::printf("%-44s %10s %10s %10s\n", "operation", "us", "x reset", "x frame");
    line("AccountListModel::reset (no filter attached)", reset);
    line("reset with the filter attached", median(reset_keyed));
    line("keystroke: filter text changed", median(keystroke));
    std::vector<double> sorted = keystroke;
    std::sort(sorted.begin(), sorted.end());
    line("keystroke, 99th percentile", sorted[sorted.size() * 99 / 100]);
    line("no match to every row", median(widest));
    std::printf("\nx reset: against the bare reset of the same run; x frame: against a 16 ms frame\n");
    return 0;
}
