#include "import/protobuf_wire.h"

#include <QVarLengthArray>

namespace protobuf_wire {

namespace {

constexpr int MAX_VARINT_BYTES = 10;
constexpr quint64 MAX_TAG = 0xFFFFFFFFu; // field numbers have 29 bits, the wire type 3

} // namespace

std::optional<Field> Reader::fail()
{
    m_failed = true;
    return std::nullopt;
}

// Base 128, least significant group first; the 10th byte may only carry the 64th bit.
std::optional<quint64> Reader::read_varint()
{
    quint64 value = 0;
    for (int i = 0; i < MAX_VARINT_BYTES; ++i) {
        if (m_position >= m_bytes.size()) {
            return std::nullopt;
        }
        const auto byte = quint8(m_bytes[m_position++]);
        if (i == MAX_VARINT_BYTES - 1 && byte > 1) {
            return std::nullopt;
        }
        value |= quint64(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<quint64> Reader::read_fixed(int size)
{
    if (m_bytes.size() - m_position < size) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
        value |= quint64(quint8(m_bytes[m_position + i])) << (8 * i);
    }
    m_position += size;
    return value;
}

std::optional<QByteArrayView> Reader::read_bytes(quint64 length)
{
    if (length > quint64(m_bytes.size() - m_position)) {
        return std::nullopt;
    }
    const QByteArrayView bytes = m_bytes.sliced(m_position, qsizetype(length));
    m_position += qsizetype(length);
    return bytes;
}

// Reads past the fields of the group just opened up to its own end group, following nested groups without
// recursion; where that end group's tag starts. No value when the bytes end first, an end group closes another
// group or the nesting goes too deep.
std::optional<qsizetype> Reader::skip_group(quint32 number)
{
    QVarLengthArray<quint32, MAX_GROUP_DEPTH> open;
    open.append(number);
    qsizetype tag_start = m_position;
    while (!open.isEmpty()) {
        tag_start = m_position;
        const std::optional<quint64> tag = read_varint();
        if (!tag || *tag > MAX_TAG || (*tag >> 3) == 0) {
            return std::nullopt;
        }
        const auto field = quint32(*tag >> 3);
        bool read = true;
        switch (WireType(*tag & 7)) {
        case WireType::Varint:
            read = read_varint().has_value();
            break;
        case WireType::Fixed64:
            read = read_fixed(8).has_value();
            break;
        case WireType::Len: {
            const std::optional<quint64> length = read_varint();
            read = length && read_bytes(*length);
            break;
        }
        case WireType::StartGroup:
            read = open.size() < MAX_GROUP_DEPTH;
            if (read) {
                open.append(field);
            }
            break;
        case WireType::EndGroup:
            read = open.last() == field;
            if (read) {
                open.removeLast();
            }
            break;
        case WireType::Fixed32:
            read = read_fixed(4).has_value();
            break;
        default:
            read = false;
        }
        if (!read) {
            return std::nullopt;
        }
    }
    return tag_start;
}

std::optional<Field> Reader::next()
{
    if (m_failed || at_end()) {
        return std::nullopt;
    }
    const std::optional<quint64> tag = read_varint();
    if (!tag || *tag > MAX_TAG || (*tag >> 3) == 0) {
        return fail();
    }
    Field field;
    field.number = quint32(*tag >> 3);
    field.type = WireType(*tag & 7);
    std::optional<quint64> value;
    switch (field.type) {
    case WireType::Varint:
        value = read_varint();
        break;
    case WireType::Fixed64:
        value = read_fixed(8);
        break;
    case WireType::Fixed32:
        value = read_fixed(4);
        break;
    case WireType::Len: {
        const std::optional<quint64> length = read_varint();
        const std::optional<QByteArrayView> bytes = length ? read_bytes(*length) : std::nullopt;
        if (!bytes) {
            return fail();
        }
        field.bytes = *bytes;
        return field;
    }
    case WireType::StartGroup: {
        const qsizetype start = m_position;
        const std::optional<qsizetype> end = skip_group(field.number);
        if (!end) {
            return fail();
        }
        field.bytes = m_bytes.sliced(start, *end - start);
        return field;
    }
    default: // an end group without its start, or wire type 6 or 7
        return fail();
    }
    if (!value) {
        return fail();
    }
    field.value = *value;
    return field;
}

} // namespace protobuf_wire
