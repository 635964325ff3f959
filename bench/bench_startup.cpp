// Start-up to the first frame of velmar beside a bare Qt Quick window, alternating, in one run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Milliseconds from launch until the program prints marker; -1 when it never does.
double time_to_marker(const QString &program, const QByteArray &marker, const QProcessEnvironment &env)
{
    // The clock starts just before the launch, so process creation and library loading count
    // towards the time.
    QProcess process;
    process.setProcessEnvironment(env);
    // waitForReadyRead reports on the current read channel alone, so standard error has to be
    // selected before the wait for the marker.
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray seen;
    double elapsed = -1;
    while (clock.elapsed() < 20000 && process.waitForReadyRead(20000)) {
        // Output is gathered over reads because one read may end in the middle of the marker. When
        // the program exits or stays silent for 20 s, the wait fails and elapsed keeps its -1.
        seen += process.readAllStandardError();
        if (seen.contains(marker)) {
            elapsed = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    // The program is stopped as soon as its time is known, and waited for, so that it does not run
    // into the next measurement.
    process.kill();
    process.waitForFinished();
    return elapsed;
}

// Needs at least one value, which main ensures by raising rounds to 1. An even count gives the
// upper of the two middle values: of 4 samples, the third smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both programs get a home in a temporary folder, deleted when main returns.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.app.info=true"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    // One unmeasured start each: the first creates the account store and warms the disk cache.
    time_to_marker(QStringLiteral(VELMAR_BINARY), "OTPApp: Primer frame mostrado", env);
    time_to_marker(QStringLiteral(BARE_WINDOW_BINARY), "first frame", env);

    std::vector<double> velmar, bare;
    for (int i = 0; i < rounds; ++i) {
        velmar.push_back(time_to_marker(QStringLiteral(VELMAR_BINARY), "OTPApp: Primer frame mostrado", env));
        bare.push_back(time_to_marker(QStringLiteral(BARE_WINDOW_BINARY), "first frame", env));
    }
    // Comparing doubles exactly works here, as -1 is assigned as it stands and never computed.
    if (std::find(velmar.begin(), velmar.end(), -1.0) != velmar.end() ||
        std::find(bare.begin(), bare.end(), -1.0) != bare.end()) {
        std::fputs("a program never showed its first frame\n", stderr);
        return 1;
    }
    const double v = median(velmar), b = median(bare);
    std::printf("start-up to first frame, median of %d alternating runs (platform %s)\n", rounds,
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))));
    std::printf("  velmar        %8.1f ms\n  bare window   %8.1f ms\n  ratio         %8.2f\n", v, b, v / b);
    return 0;
}
