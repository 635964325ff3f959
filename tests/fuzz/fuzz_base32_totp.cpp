// The secret's normalisation, padding and Base32 decoding, and the code generator, on any secret text and any
// digits, period and time, against what each must always give.
//
// Input: byte 0 chooses digits (high bit clear: -2..29 from the low five bits; set: the next four bytes as a
// little-endian int, anything from INT_MIN to INT_MAX), byte 1 chooses period the same way (-2..125 from the
// low seven bits), then eight bytes of Unix time (little-endian, any 64-bit value), then the secret as UTF-8.
#include "fuzz_support.h"

#include "totp_logic/base32.h"
#include "totp_logic/totp.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

class Reader
{
public:
    Reader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    // Missing bytes read as zero.
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint64_t little_endian(int bytes)
    {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= uint64_t(byte()) << (8 * i);
        }
        return value;
    }
    int small_or_raw(int small_mask, int small_offset)
    {
        const uint8_t selector = byte();
        if (selector & 0x80) {
            return int(int32_t(uint32_t(little_endian(4))));
        }
        return (selector & small_mask) - small_offset;
    }
    QByteArray rest() const
    {
        return m_pos < m_size ? QByteArray(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(m_size - m_pos))
                              : QByteArray();
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

int base32_value(QChar c)
{
    if (c >= u'A' && c <= u'Z') {
        return c.unicode() - u'A';
    }
    if (c >= u'2' && c <= u'7') {
        return 26 + (c.unicode() - u'2');
    }
    return -1;
}

// RFC 4648 Base32 decoded group by group: eight characters are 40 bits, trailing "=" count as zero bits, and
// the last group gives 5, 4, 3, 2 or 1 bytes for 0, 1, 3, 4 or 6 padding characters.
std::optional<QByteArray> reference_decode(QStringView text)
{
    if (text.size() % 8 != 0) {
        return std::nullopt;
    }
    qsizetype padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == u'=') {
        ++padding;
    }
    if (padding == 2 || padding == 5 || padding > 6) {
        return std::nullopt;
    }
    QByteArray decoded;
    for (qsizetype group = 0; group < text.size(); group += 8) {
        uint64_t bits = 0;
        for (qsizetype i = group; i < group + 8; ++i) {
            int value = base32_value(text[i]);
            if (value < 0 && text[i] == u'=' && i >= text.size() - padding) {
                value = 0;
            }
            if (value < 0) {
                return std::nullopt;
            }
            bits = (bits << 5) | uint64_t(value);
        }
        const bool last = group + 8 == text.size();
        const int bytes = last ? int(40 - 5 * padding) / 8 : 5;
        for (int b = 0; b < bytes; ++b) {
            decoded.append(char((bits >> (32 - 8 * b)) & 0xFF));
        }
    }
    return decoded;
}

void check_normalize(const QString &secret, const QString &normalized)
{
    qsizetype j = 0;
    for (const QChar c : secret) {
        if (c == u' ') {
            continue;
        }
        FUZZ_CHECK(j < normalized.size());
        const QChar expected = (c >= u'a' && c <= u'z') ? QChar(c.unicode() - (u'a' - u'A')) : c;
        FUZZ_CHECK(normalized[j] == expected);
        ++j;
    }
    FUZZ_CHECK(j == normalized.size());
    FUZZ_CHECK(totp_logic::normalize_secret(normalized) == normalized);
}

void check_pad(const QString &text, const QString &padded)
{
    FUZZ_CHECK(padded.size() % 8 == 0);
    FUZZ_CHECK(padded.startsWith(text));
    FUZZ_CHECK(padded.size() - text.size() < 8);
    for (qsizetype i = text.size(); i < padded.size(); ++i) {
        FUZZ_CHECK(padded[i] == u'=');
    }
    FUZZ_CHECK(totp_logic::pad_base32(padded) == padded);
}

void check_decode(const QString &text)
{
    const std::optional<QByteArray> decoded = totp_logic::base32_decode_strict(text);
    FUZZ_CHECK(decoded == totp_logic::base32_decode_strict(text));
    FUZZ_CHECK(decoded == reference_decode(text));
}

bool is_code(const QString &code)
{
    for (const QChar c : code) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader reader(data, size);
    const int digits = reader.small_or_raw(0x1F, 2);
    const int period = reader.small_or_raw(0x7F, 2);
    const qint64 time = qint64(reader.little_endian(8));
    const QString secret = QString::fromUtf8(reader.rest());

    const QString normalized = totp_logic::normalize_secret(secret);
    check_normalize(secret, normalized);
    const QString padded = totp_logic::pad_base32(normalized);
    check_pad(normalized, padded);
    check_decode(secret);
    check_decode(padded);
    const bool decodes = totp_logic::base32_decode_strict(padded).has_value();

    const std::optional<QString> code = totp_logic::generate_totp_at(time, secret, digits, period);
    FUZZ_CHECK(code == totp_logic::generate_totp_at(time, secret, digits, period));
    // The generator normalises and pads the secret itself.
    FUZZ_CHECK(code == totp_logic::generate_totp_at(time, padded, digits, period));
    if (digits < 1 || period < 1 || !decodes) {
        FUZZ_CHECK(!code);
    }
    if (code) {
        FUZZ_CHECK(code->size() == digits);
        FUZZ_CHECK(is_code(*code));
    }

    const int left = totp_logic::seconds_left_in_step(time, period);
    if (period < 1) {
        FUZZ_CHECK(left == 0);
        return 0;
    }
    FUZZ_CHECK(left >= 1 && left <= period);
    qint64 next_step = 0;
    if (!__builtin_add_overflow(time, qint64(left), &next_step)) {
        FUZZ_CHECK(totp_logic::seconds_left_in_step(next_step, period) == period);
        // The last second of this step still shows this step's code.
        FUZZ_CHECK(totp_logic::generate_totp_at(next_step - 1, secret, digits, period) == code);
    }
    if (!decodes) {
        return 0;
    }

    // 1 to 16 digits always give a code; 10 digits are the whole 31-bit value, zero-padded, and every other
    // length is that value cut to its last digits or padded further.
    const std::optional<QString> ten = totp_logic::generate_totp_at(time, secret, 10, period);
    FUZZ_CHECK(ten && ten->size() == 10 && is_code(*ten));
    FUZZ_CHECK(ten->toLongLong() <= 0x7FFFFFFF);
    if (digits >= 1 && digits <= 16) {
        FUZZ_CHECK(code);
        if (digits < 10) {
            FUZZ_CHECK(*code == ten->right(digits));
        } else {
            FUZZ_CHECK(*code == QString(digits - 10, u'0') + *ten);
        }
    }
    return 0;
}
