// Export of many accounts to both backup files, end to end, and the share spent making the contents.
#include "export_utils/backup_formats.h"
#include "export_utils/export_flow.h"
#include "sample_accounts.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Times each call of work on its own with the steady clock, passing it the round number, and
// returns the middle sample after sorting, so one slow round does not shift the figure as it would
// a mean. With 9 rounds that is index 4, the fifth smallest. rounds must be at least 1, as an
// empty list has no middle element to read.
template <typename F>
double median_ms(int rounds, F &&work)
{
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work(i);
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    velmar_log::switch_off_output();
    QCoreApplication application(argc, argv);
    const int rounds = 9;
    std::printf("median milliseconds of %d rounds\n%9s %10s %10s %12s %12s %12s %10s\n", rounds, "accounts", "txt",
                "html", "contents", "export", "files", "contents%");
    for (const int count : {1, 1000, 10000}) {
        const QList<Account> accounts = bench::sample_accounts(count);
        // Lives for one pass of the loop: each account count gets its own folder, removed with its
        // files at the end of the pass, while the nine export rounds within a pass share it.
        QTemporaryDir home;
        const export_utils::ExportEnvironment env = bench::export_environment(home.path());

        // Summing the sizes and printing the total keeps the generated texts in use, so the timed
        // work cannot be dropped as having no effect.
        std::size_t checksum = 0;
        const double txt =
            median_ms(rounds, [&](int) { checksum += export_utils::generate_txt_content(accounts).size(); });
        const double html = median_ms(rounds, [&](int) {
            checksum += export_utils::generate_html_content(accounts, QStringLiteral("Velmar-BAK"))->size();
        });
        // Both texts are made in one timed round, because the median of a sum need not equal the
        // sum of the two medians above.
        const double contents = median_ms(rounds, [&](int) {
            checksum += export_utils::generate_txt_content(accounts).size();
            checksum += export_utils::generate_html_content(accounts, QStringLiteral("Velmar-BAK"))->size();
        });
        // Stays false after one failed round; &= does not short-circuit, so the later rounds still
        // export and are timed.
        bool all_exported = true;
        const double exported = median_ms(rounds, [&](int) {
            all_exported &= export_utils::export_accounts_to_files(
                accounts, [](const QString &) {}, QStringLiteral("linux"), home.path(), env);
        });
        if (!all_exported) {
            std::fputs("an export failed\n", stderr);
            return 1;
        }
        // The two medians come from separate runs, so noise can put contents above the export; the
        // difference then stops at zero. An export of 10 ms with contents of 8 ms gives files 2 ms
        // and 80%.
        const double files = std::max(0.0, exported - contents);
        std::printf("%9d %10.2f %10.2f %12.2f %12.2f %12.2f %9.0f%%   (checksum %zu)\n", count, txt, html, contents,
                    exported, files, 100.0 * contents / exported, checksum);
    }
    std::puts("contents: generate_txt_content + generate_html_content; export: export_accounts_to_files end to "
              "end; files: the difference (choosing the folder, writing both files)");

    // Escaping must cost the same per character whatever the text holds: a name of nothing but "<" and "&"
    // beside plain letters of the same length.
    std::printf("\nhtml_escape, median milliseconds of 5 rounds\n%12s %10s %10s %8s\n", "characters", "plain",
                "specials", "ratio");
    // Four times the characters should take about four times as long if the cost grows linearly; a
    // steeper rise shows in the second row.
    for (const int length : {1'000'000, 4'000'000}) {
        const QString plain(length, u'a');
        QString specials;
        for (int i = 0; i < length; ++i) {
            // Even positions get "<" and odd ones "&", so every character needs escaping.
            specials += i % 2 ? u'&' : u'<';
        }
        std::size_t checksum = 0;
        const double plain_ms = median_ms(5, [&](int) { checksum += export_utils::html_escape(plain).size(); });
        const double specials_ms = median_ms(5, [&](int) { checksum += export_utils::html_escape(specials).size(); });
        std::printf("%12d %10.2f %10.2f %7.1fx   (checksum %zu)\n", length, plain_ms, specials_ms,
                    specials_ms / plain_ms, checksum);
    }
    return 0;
}
