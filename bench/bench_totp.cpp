// Cost of one generate_totp_at call beside the HMAC-SHA-1 it is built on, so that the overhead of
// normalising, padding and decoding the secret and formatting the code shows as a ratio.

#include "totp_logic/totp.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int CALLS = 200'000;
constexpr int ROUNDS = 7;

// Runs body CALLS times per round and returns the median of the rounds in nanoseconds per call.
template <typename Body>
double median_ns_per_call(Body body)
{
    std::vector<double> rounds;
    for (int round = 0; round < ROUNDS; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < CALLS; ++i) {
            body(i);
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        rounds.push_back(elapsed.count() / CALLS);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main()
{
    // A typical 32-character secret: 20 key bytes, the size of the raw HMAC key below.
    const QString secret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    const QByteArray key = QByteArrayLiteral("12345678901234567890");
    const qint64 base_time = 1'700'000'000;

    // Every result feeds the checksum, which is printed, so no call can be left out.
    quint64 checksum = 0;

    const double totp_ns = median_ns_per_call([&](int i) {
        const std::optional<QString> code = totp_logic::generate_totp_at(base_time + i * 30LL, secret, 6, 30);
        checksum += code ? code->at(5).unicode() : 1;
    });

    const double hmac_ns = median_ns_per_call([&](int i) {
        char message[8];
        qToBigEndian(quint64(base_time / 30 + i), message);
        const QByteArray digest = QMessageAuthenticationCode::hash(QByteArray::fromRawData(message, sizeof message),
                                                                   key, QCryptographicHash::Sha1);
        checksum += quint8(digest.back());
    });

    std::printf("%d calls per round, median of %d rounds\n", CALLS, ROUNDS);
    std::printf("generate_totp_at:                  %8.1f ns/call\n", totp_ns);
    std::printf("QMessageAuthenticationCode::hash:  %8.1f ns/call (8-byte message, 20-byte key, SHA-1)\n", hmac_ns);
    std::printf("ratio:                             %8.2f\n", totp_ns / hmac_ns);
    std::printf("checksum:                          %llu\n", static_cast<unsigned long long>(checksum));
    return 0;
}
