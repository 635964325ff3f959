// The app's window beside a bare Qt Quick window (the floor), in an X server of the bench's own with Qt
// Quick's software renderer: time from launch to the first frame, resident memory with the window up, CPU
// used while it shows a code, the start with 10,000 accounts beside one, and the export of 10,000 accounts.
// Programs run alternately, round after round, so the machine's noise falls on all of them alike.
//
//   bench_window [--rounds N] [--idle-rounds N] [--idle-seconds S] [--baseline VELMAR_BINARY] [--opengl]
//
// --baseline adds another build of the app (the landed one, say) to every comparison.
#include "export_utils/export_flow.h"
#include "sample_accounts.h"
#include "store/account.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

// Used both for the large store the app starts with and for the export.
constexpr int MANY_ACCOUNTS = 10000;

// One program under comparison. The label is more than a heading: it keys the sample maps, and one
// ending in "10k" keeps the program out of the idle rounds.
struct Program
{
    QString label;
    QString binary;
    QByteArray marker; // printed on standard error at the first frame
    QString home;      // empty: the bench's shared home
};

struct Sample
{
    double start_ms = -1;
    double rss_mb = -1;
};

// CPU time of every thread of pid so far, in nanoseconds (the scheduler's own count, not clock ticks).
std::optional<double> cpu_ns(qint64 pid)
{
    // Linux lists each live thread as a folder here. No entry means the process is gone, reported
    // as nullopt rather than as zero CPU time.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty()) {
        return std::nullopt;
    }
    double total = 0;
    for (const QString &thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/schedstat")));
        // A thread that ends between the listing and this read has no file left to open and adds
        // nothing.
        if (stat.open(QIODevice::ReadOnly)) {
            // The first field of schedstat is the time spent on a CPU; the two after it, waiting
            // time and time slices, are not wanted.
            total += stat.readAll().split(' ').value(0).toDouble();
        }
    }
    return total;
}

// Resident memory of pid in units of 1024 kB, or -1 when the process or its VmRSS line is not
// there.
double rss_mb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // The kernel writes the value in kB after padding: "VmRSS:   51200 kB" is cut to
            // "51200 kB", split to 51200 and divided to 50.
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return -1;
}

// One launch of a program, alive as long as the object. The constructor blocks until the first
// frame's marker arrives or waiting fails, so a caller can measure the process by its pid straight
// away; the destructor ends it. All times count from the launch.
class Run
{
public:
    Run(const Program &program, const QProcessEnvironment &base)
    {
        QProcessEnvironment env = base;
        // Set over the base environment, so only programs with a store of their own leave the
        // shared home. The data folder named here must be the one write_store fills.
        if (!program.home.isEmpty()) {
            env.insert(QStringLiteral("HOME"), program.home);
            env.insert(QStringLiteral("XDG_DATA_HOME"), program.home + QStringLiteral("/data"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), program.home + QStringLiteral("/config"));
        }
        m_process.setProcessEnvironment(env);
        m_process.setReadChannel(QProcess::StandardError);
        // Started before the process, so that the cost of launching it is part of the figure.
        m_clock.start();
        m_process.start(program.binary, {});
        QByteArray seen;
        while (m_clock.elapsed() < 20000 && m_process.waitForReadyRead(20000)) {
            // The marker may come in pieces, hence the search through all the output so far. If
            // the program exits or falls silent first, m_first_frame_ms stays at -1.
            seen += m_process.readAllStandardError();
            if (seen.contains(program.marker)) {
                m_first_frame_ms = double(m_clock.nsecsElapsed()) / 1e6;
                break;
            }
        }
    }
    ~Run()
    {
        // Killed rather than asked to close, then waited for: the next program of the round starts
        // only once this one is gone.
        m_process.kill();
        m_process.waitForFinished();
    }
    double first_frame_ms() const { return m_first_frame_ms; }
    qint64 pid() const { return m_process.processId(); }
    // Sleeps until ms after the launch.
    void wait_until(double ms) const
    {
        // A first frame at 300 ms and a target of 1800 ms leave 1490 ms to sleep if 310 ms have
        // passed. A target already past returns at once, since a negative value must not reach the
        // unsigned argument of usleep.
        const double left = ms - double(m_clock.nsecsElapsed()) / 1e6;
        if (left > 0) {
            QThread::usleep(static_cast<unsigned long>(left * 1000));
        }
    }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    double m_first_frame_ms = -1;
};

// Returns -1 for an empty list, as idle figures are with --idle-rounds 0. With an even count it
// takes the upper of the two middle values.
double median(std::vector<double> values)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes the app's account file by hand, in the folder that XDG_DATA_HOME points to once Run has
// set it to home/data.
void write_store(const QString &home, int count)
{
    // The folders have to exist first, because opening a file for writing does not create them.
    QDir().mkpath(home + QStringLiteral("/data/velmar"));
    QFile store(home + QStringLiteral("/data/velmar/accounts.json"));
    store.open(QIODevice::WriteOnly);
    QByteArray text = "{\n  \"accounts\": {\n    \"list\": [\n";
    for (int i = 0; i < count; ++i) {
        // JSON allows no comma after the last element, so %3 is empty for it; a store of one
        // account has no comma at all. Names are distinct while issuers repeat every 50: account
        // 51 is user51 with "Example 1".
        text += QStringLiteral("      {\"name\": \"user%1@example.com\", \"secret\": \"JBFHX9CSUMMI2IFV\", \"issuer\": "
                               "\"Example %2\", \"digits\": 6, \"period\": 30}%3\n")
                    .arg(i)
                    .arg(i % 50)
                    .arg(i + 1 < count ? QStringLiteral(",") : QString())
                    .toUtf8();
    }
    text += "    ]\n  }\n}\n";
    store.write(text);
}

// An X server of the bench's own; its display number, or empty when Xvfb is missing or does not answer.
QString start_xvfb(QProcess &xvfb)
{
    // With -displayfd 1 the server picks a free display itself and writes its number to standard
    // output once it is ready, so it cannot collide with a server already running.
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1000x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    const QDeadlineTimer deadline(10000);
    // The closing newline shows that the number is complete, as it could arrive digit by digit.
    // waitForStarted turns false when Xvfb cannot be run, which ends the loop without using up the
    // ten seconds.
    while (xvfb.waitForStarted() && !number.contains('\n') && !deadline.hasExpired()) {
        xvfb.waitForReadyRead(500);
        number += xvfb.readAllStandardOutput();
    }
    // "99\n" becomes ":99", the form DISPLAY takes.
    return number.contains('\n') ? u':' + QString::fromLatin1(number.trimmed()) : QString();
}

// Median time of nine exports in this process, or -1 as soon as one fails. Accounts and
// environment are prepared before the clock starts, and the temporary folder goes away on return.
double export_ms(int count)
{
    const QList<Account> accounts = bench::sample_accounts(count);
    QTemporaryDir home;
    const export_utils::ExportEnvironment env = bench::export_environment(home.path());
    std::vector<double> samples;
    for (int round = 0; round < 9; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (!export_utils::export_accounts_to_files(
                accounts, [](const QString &) {}, QStringLiteral("linux"), home.path(), env)) {
            return -1;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(samples);
}

} // namespace

int main(int argc, char *argv[])
{
    velmar_log::switch_off_output();
    QCoreApplication application(argc, argv);
    int rounds = 15;
    int idle_rounds = 3;
    double idle_seconds = 10;
    QString baseline;
    bool opengl = false;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // Empty for the last argument, which then converts to 0 and is raised to the option's
        // minimum: a trailing --rounds means one round.
        const QString next = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (arguments[i] == QLatin1String("--rounds")) {
            // The extra step of i passes over the value, which would otherwise be rejected as an
            // unknown argument.
            rounds = std::max(1, next.toInt()), ++i;
        } else if (arguments[i] == QLatin1String("--idle-rounds")) {
            // Zero is allowed and leaves out the idle measurement, whereas at least one start
            // round is needed for the medians.
            idle_rounds = std::max(0, next.toInt()), ++i;
        } else if (arguments[i] == QLatin1String("--idle-seconds")) {
            idle_seconds = std::max(1.0, next.toDouble()), ++i;
        } else if (arguments[i] == QLatin1String("--baseline")) {
            baseline = next, ++i;
        } else if (arguments[i] == QLatin1String("--opengl")) {
            opengl = true;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(arguments[i]));
            return 2;
        }
    }

    // Has to outlive every program started below. On an early return the destructor of QProcess
    // kills the server.
    QProcess xvfb;
    const QString display = start_xvfb(xvfb);
    if (display.isEmpty()) {
        std::fputs("Xvfb did not start (apt-get install xvfb)\n", stderr);
        return 1;
    }
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited platform choice such as offscreen would keep the programs away from the X
    // server started above.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
    env.insert(QStringLiteral("HOME"), root.path());
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.app.info=true"));
    // With --opengl the variable is left as inherited.
    if (!opengl) {
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    }
    // Separate homes let the same binary start with one account or with many, with nothing but the
    // store differing.
    const QString one_home = root.filePath(QStringLiteral("one"));
    const QString many_home = root.filePath(QStringLiteral("many"));
    write_store(one_home, 1);
    write_store(many_home, MANY_ACCOUNTS);

    const QByteArray app_marker = "OTPApp: Primer frame mostrado";
    // The order here is both the launch order within a round and the order of the table's rows.
    // The labels are looked up again, letter for letter, by the ratios at the end.
    std::vector<Program> programs = {
        {QStringLiteral("floor"), QStringLiteral(BARE_WINDOW_BINARY), "first frame", {}},
        {QStringLiteral("floor+Controls"), QStringLiteral(BARE_CONTROLS_WINDOW_BINARY), "first frame", {}},
        {QStringLiteral("floor+texts"), QStringLiteral(BARE_TEXTS_WINDOW_BINARY), "first frame", {}},
        {QStringLiteral("velmar"), QStringLiteral(VELMAR_BINARY), app_marker, one_home},
        {QStringLiteral("velmar 10k"), QStringLiteral(VELMAR_BINARY), app_marker, many_home},
    };
    // The other build shares the stores of the current one, so both start with the same accounts.
    if (!baseline.isEmpty()) {
        programs.push_back({QStringLiteral("baseline"), baseline, app_marker, one_home});
        programs.push_back({QStringLiteral("baseline 10k"), baseline, app_marker, many_home});
    }

    // One unmeasured start each: the disk cache, the font cache.
    for (const Program &program : programs) {
        // Leaving the scope at once still makes for a full start, because the constructor waits
        // for the first frame.
        Run warm(program, env);
    }
    // cpu: the CPU time of every thread up to the first frame, steadier than its wall time on a busy machine.
    std::map<QString, std::vector<double>> starts, cpu, memory, idle;
    for (int round = 0; round < rounds; ++round) {
        for (const Program &program : programs) {
            Run run(program, env);
            // One failed start ends the whole bench, as a -1 among the samples would distort the
            // median.
            if (run.first_frame_ms() < 0) {
                std::fprintf(stderr, "%s never showed its first frame\n", qPrintable(program.label));
                return 1;
            }
            starts[program.label].push_back(run.first_frame_ms());
            // Read before the wait below, so that work done after the first frame stays out of the
            // figure.
            if (const std::optional<double> used = cpu_ns(run.pid())) {
                cpu[program.label].push_back(*used / 1e6);
            }
            // Gives the program 1.5 s after its first frame to finish loading, so memory is read
            // at the same stage for each.
            run.wait_until(run.first_frame_ms() + 1500);
            memory[program.label].push_back(rss_mb(run.pid()));
        }
    }
    // Idle: the CPU used from the first frame on, while the window shows and nothing is done with it.
    for (int round = 0; round < idle_rounds; ++round) {
        for (const Program &program : programs) {
            // The idle column of these programs stays blank in the table.
            if (program.label.endsWith(QLatin1String("10k"))) {
                continue;
            }
            Run run(program, env);
            // A fresh start for each sample. Two readings are subtracted, which removes the CPU
            // time spent on starting up.
            const std::optional<double> before = cpu_ns(run.pid());
            run.wait_until(run.first_frame_ms() + idle_seconds * 1000);
            const std::optional<double> after = cpu_ns(run.pid());
            if (before && after) {
                // Share of one core, in percent: 5 ms of CPU time over 10 s is 100 * 5e6 / 1e10 =
                // 0.05. Several busy threads together could exceed 100.
                idle[program.label].push_back(100.0 * (*after - *before) / (idle_seconds * 1e9));
            }
        }
    }

    std::printf("Under Xvfb, Qt Quick %s; median of %d alternating rounds (%d for idle, %.0f s each)\n\n",
                opengl ? "OpenGL" : "software renderer", rounds, idle_rounds, idle_seconds);
    std::printf("%-16s %12s %12s %10s %10s\n", "program", "first frame", "CPU to it", "RSS", "idle CPU");
    for (const Program &program : programs) {
        // Indexing creates an empty list for a program without idle samples, and the row then ends
        // after the memory column.
        const auto &idle_samples = idle[program.label];
        std::printf("%-16s %9.1f ms %9.1f ms %7.1f MB", qPrintable(program.label), median(starts[program.label]),
                    median(cpu[program.label]), median(memory[program.label]));
        if (idle_samples.empty()) {
            std::puts("");
        } else {
            std::printf(" %9.3f %%\n", median(idle_samples));
        }
    }

    // Median of a over median of b, so a result above 1 means that a costs more: 330 ms against
    // 300 ms gives 1.10x. The map is passed as non-const because indexing it may insert.
    const auto ratio = [&](const QString &a, const QString &b, std::map<QString, std::vector<double>> &figures) {
        return median(figures[a]) / median(figures[b]);
    };
    // Runs after the last measured program has been stopped, so neither disturbs the other.
    const double exported = export_ms(MANY_ACCOUNTS);
    std::printf("\n%-40s %10s %10s\n", "figure", "measured", "goal");
    // The goals are printed for comparison only; missing one does not change the exit code.
    std::printf("%-40s %9.2fx %10s\n", "start to first frame vs floor", ratio("velmar", "floor", starts), "<= 1.10x");
    std::printf("%-40s %9.2fx %10s\n", "resident memory vs floor", ratio("velmar", "floor", memory), "<= 1.15x");
    std::printf("%-40s %9.3f%% %10s   (floor %.3f %%)\n", "idle CPU with a code shown", median(idle["velmar"]),
                "<= 0.10%", median(idle["floor"]));
    // Both sides are the same binary, so the ratio isolates what the larger store adds to the
    // start.
    std::printf("%-40s %9.2fx %10s\n", "start with 10,000 accounts vs one", ratio("velmar 10k", "velmar", starts),
                "<= 1.30x");
    std::printf("%-40s %8.1f ms %10s\n", "export of 10,000 accounts", exported, "< 100 ms");
    // The figures from here on have no goal; they help explain the ones above.
    std::printf("\n%-40s %9.2fx\n", "CPU to first frame vs floor", ratio("velmar", "floor", cpu));
    std::printf("%-40s %9.2fx\n", "floor+Controls start vs floor", ratio("floor+Controls", "floor", starts));
    std::printf("%-40s %9.2fx\n", "floor+Controls memory vs floor", ratio("floor+Controls", "floor", memory));
    // What the app's typography alone costs: its fonts and text styles in a window with nothing else.
    std::printf("%-40s %9.2fx\n", "floor+texts start vs floor", ratio("floor+texts", "floor", starts));
    std::printf("%-40s %9.2fx\n", "floor+texts memory vs floor", ratio("floor+texts", "floor", memory));
    // What the app adds to the start beyond its fonts and text styles.
    std::printf("%-40s %9.2fx\n", "velmar start vs floor+texts", ratio("velmar", "floor+texts", starts));
    // Without a baseline its labels have no samples, and the ratios would mean nothing.
    if (!baseline.isEmpty()) {
        std::printf("%-40s %9.2fx\n", "baseline start vs floor", ratio("baseline", "floor", starts));
        std::printf("%-40s %9.2fx\n", "baseline CPU to first frame vs floor", ratio("baseline", "floor", cpu));
        std::printf("%-40s %9.2fx\n", "baseline memory vs floor", ratio("baseline", "floor", memory));
        // Measured against the baseline's own start with one account, to be read beside the same
        // ratio for the current build.
        std::printf("%-40s %9.2fx\n", "baseline 10k start vs one", ratio("baseline 10k", "baseline", starts));
    }
    xvfb.kill();
    xvfb.waitForFinished();
    return 0;
}
