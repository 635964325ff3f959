#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Reading the Protocol Buffers binary wire format field by field, without a schema: the caller knows what its
// field numbers mean. Bounded: no read goes past the bytes given, and a length, varint or group that does not fit
// in them is an error, never a short read.
namespace protobuf_wire {

enum class WireType
{
    Varint = 0,
    Fixed64 = 1,
    Len = 2,
    StartGroup = 3,
    EndGroup = 4,
    Fixed32 = 5,
};

struct Field
{
    quint32 number = 0;
    WireType type = WireType::Varint;
    quint64 value = 0;    // Varint, Fixed64 and Fixed32 (little-endian)
    QByteArrayView bytes; // Len: the payload; StartGroup: everything up to its end group
};

// Groups nested deeper than this are refused rather than followed.
inline constexpr int MAX_GROUP_DEPTH = 32;

class Reader
{
public:
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    // The next field. No value at the end of the bytes or when they are broken: a varint longer than 10 bytes or
    // above 64 bits, field number 0 or above 2^29-1, wire type 6 or 7, a length or fixed value past the end, a
    // group without its end or an end group without its start. failed() tells the two apart.
    std::optional<Field> next();
    bool failed() const { return m_failed; }
    bool at_end() const { return m_position >= m_bytes.size(); }

private:
    std::optional<quint64> read_varint();
    std::optional<quint64> read_fixed(int size);
    std::optional<QByteArrayView> read_bytes(quint64 length);
    std::optional<qsizetype> skip_group(quint32 number);
    std::optional<Field> fail();

    QByteArrayView m_bytes;
    qsizetype m_position = 0;
    bool m_failed = false;
};

} // namespace protobuf_wire
