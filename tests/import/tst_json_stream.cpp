// Reading JSON values one after another: what a NUL byte among them does. The JSON reader takes a NUL for the end
// of its input, so a value read only as far as one would silently lose the text after it.
#include "import/json_stream.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString NOT_JSON = u"This record is not valid JSON"_s;

// before, a NUL byte, then after.
QByteArray with_nul(const char *before, const char *after) { return QByteArray(before) + '\0' + after; }

// Every value as "line: JSON text" or "line: error".
QStringList outcomes(const QList<json_stream::StreamValue> &values)
{
    QStringList list;
    for (const json_stream::StreamValue &value : values) {
        list << QString::number(value.line) + u": "_s +
                    (value.value ? QString::fromStdString(value.value->dump()) : value.error);
    }
    return list;
}

} // namespace

class tst_JsonStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_values_with_a_nul_data();
    void read_values_with_a_nul();
};

void tst_JsonStream::read_values_with_a_nul_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a word with a NUL in it") << with_nul("true", "false") << QStringList{u"1: "_s + NOT_JSON};
    QTest::newRow("a number with a NUL in it")
        << with_nul("{\"a\": 1}\n6", "7\n{\"b\": 2}")
        << QStringList{u"1: {\"a\":1}"_s, u"2: "_s + NOT_JSON, u"3: {\"b\":2}"_s};
    QTest::newRow("a NUL and text after a record, a record on the next line")
        << with_nul("{\"a\": 1}", "tail\n{\"b\": 2}")
        << QStringList{u"1: {\"a\":1}"_s, u"1: "_s + NOT_JSON, u"2: {\"b\":2}"_s};
    QTest::newRow("a NUL inside a record")
        << with_nul("{\"a\": 1", ", \"b\": 2}\n{\"c\": 3}") << QStringList{u"1: "_s + NOT_JSON, u"2: {\"c\":3}"_s};
    QTest::newRow("a NUL inside a string")
        << with_nul("{\"secret\": \"NZX5", "KTLQ\"}") << QStringList{u"1: "_s + NOT_JSON};
    QTest::newRow("a NUL written as an escape is text")
        << QByteArray(R"({"name": "a\u0000b"})") << QStringList{u"1: {\"name\":\"a\\u0000b\"}"_s};
}

void tst_JsonStream::read_values_with_a_nul()
{
    QFETCH(QByteArray, bytes);

    QTEST(outcomes(json_stream::read_values(bytes, 100)), "expected");
}

QTEST_APPLESS_MAIN(tst_JsonStream)
#include "tst_json_stream.moc"
