// The encrypted store: a sealed file refuses every changed byte, only the right password or recovery key opens it,
// the recovery key as it is typed, the cost Argon2id is asked for, and JsonStore and StoreSaver under a key.
// Passwords use LEAST_COST wherever the cost is not what is tested, so the suite stays fast.
#include "store/account.h"
#include "store/account_change.h"
#include "store/json_store.h"
#include "store/store_encryption.h"
#include "store/store_saver.h"
#include "support/file_test.h"
#include "support/saves.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace store_encryption;
using Json = nlohmann::ordered_json;

// Qt Test carries data columns as metatypes, so the types used in addColumn and QFETCH are
// declared here. The macro specializes a template of Qt's and has to stand outside any namespace.
Q_DECLARE_METATYPE(store_encryption::KdfCost)
Q_DECLARE_METATYPE(store_encryption::Refusal)

namespace {

const QByteArray PASSWORD = "right horse battery";
// Written into the store, and looked for in the file.
const std::string SECRET = "KZMO3NTSOS2HWEBEVR4PYWVA";
const std::string ACCOUNT_NAME = "sealed.account@example.com";

SecureBytes secure(const QByteArray &bytes) { return SecureBytes(bytes.constData(), std::size_t(bytes.size())); }
// Copies the secret into an ordinary QByteArray, so that QCOMPARE can compare it and print it on a
// mismatch.
QByteArray bytes_of(const SecureBytes &bytes) { return QByteArray(bytes.chars(), qsizetype(bytes.size())); }

// The store's JSON as a plain accounts.json holds it.
Json store_json()
{
    // ordered_json keeps keys in the order they are added, so two calls dump to the same bytes.
    // Tests that compare whole plaintexts depend on this.
    Json account = Json::object();
    account["name"] = ACCOUNT_NAME;
    account["secret"] = SECRET;
    account["issuer"] = "Example";
    Json store = Json::object();
    store["accounts"]["list"] = Json::array({account});
    return store;
}
// Has to match the layout JsonStore writes, two blanks of indent and a closing newline:
// json_store_writes_no_plaintext compares an opened file with this byte for byte.
QByteArray plain_bytes(const Json &store) { return QByteArray::fromStdString(store.dump(2) + '\n'); }

// The checksum line for the first three lines, computed apart from the code under test.
QByteArray with_checksum(const QByteArray &lines)
{
    // The hash covers the newlines inside lines too, so callers pass the text exactly as it stands
    // before the checksum line. The 32 bytes of the hash become 64 lower-case hex digits.
    return lines + "checksum " + QCryptographicHash::hash(lines, QCryptographicHash::Blake2b_256).toHex() + '\n';
}
QByteArray without_checksum(const QByteArray &file) { return file.left(file.lastIndexOf("checksum ")); }

// The file with its header line replaced (and the checksum made to match).
QByteArray with_header(const QByteArray &file, const Json &header)
{
    // A sealed file splits into magic, header, payload, checksum and an empty piece after the last
    // newline. Only the first three are put back; the old checksum is dropped and computed anew.
    QList<QByteArray> lines = file.split('\n');
    lines[1] = QByteArray::fromStdString(header.dump());
    return with_checksum(lines[0] + '\n' + lines[1] + '\n' + lines[2] + '\n');
}
Json header_of(const QByteArray &file) { return Json::parse(file.split('\n').value(1).toStdString()); }

// The same bytes spelled otherwise: the bits of the last letter that padding leaves unused set.
QByteArray with_stray_bits(QByteArray text)
{
    static const QByteArray ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Steps back over the padding to the last real letter. In "QQ==" that is index 1, a Q; its
    // place 16 in the alphabet becomes 17, giving "QR==", and both spellings decode to the single
    // byte 0x41. Without padding every bit of the last letter counts, and the flip changes the
    // bytes instead.
    const qsizetype last = text.size() - 1 - (text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0);
    text[last] = ALPHABET[ALPHABET.indexOf(text[last]) ^ 1];
    return text;
}

// The false turns exceptions off: bytes that don't parse give a discarded value, which is no
// object, so the answer is false rather than a throw.
bool is_json_object(const QByteArray &bytes) { return Json::parse(bytes.toStdString(), nullptr, false).is_object(); }

} // namespace

// Qt Test runs initTestCase first, and then each test once per row of the _data slot of the same
// name, where there is one. The members filled by initTestCase are shared by the tests, which only
// read them and change copies, so no test depends on another having run.
class tst_StoreEncryption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void changed_byte_refused_data();
    void changed_byte_refused();
    void non_canonical_base64_refused_data();
    void non_canonical_base64_refused();
    void unlock_data();
    void unlock();
    void recovery_key_round_trip();
    void recovery_key_typed_data();
    void recovery_key_typed();
    void cost_for_free_memory_data();
    void cost_for_free_memory();
    void too_costly_slot_refused_data();
    void too_costly_slot_refused();
    void newer_version_refused();
    void with_password();

    void json_store_needs_key();
    void json_store_writes_no_plaintext();
    void json_store_without_key_writes_plain_json();
    void json_store_keeps_key_over_outside_change_data();
    void json_store_keeps_key_over_outside_change();
    void saver_save_under_then_forget();

private:
    // What reading file and opening it with the recovery key and with the key it was sealed under ends in: None
    // when any of them opened it.
    Refusal refusal_of(const QByteArray &file) const;

    std::shared_ptr<const StoreKey> m_key;
    QByteArray m_recovery_key; // as shown
    // store_json() sealed once under m_key. Its password slot comes first among the slots, which
    // the tests that edit slots[0] count on.
    QByteArray m_sealed;
};

void tst_StoreEncryption::initTestCase()
{
    QVERIFY(initialize());
    SecureBytes recovery;
    // The recovery key comes back through the last argument as text. It is kept here because later
    // tests unlock with it, while others pass nullptr when they have no use for one.
    m_key = StoreKey::create(secure(PASSWORD), LEAST_COST, &recovery);
    QVERIFY(m_key);
    m_recovery_key = bytes_of(recovery);
    m_sealed = m_key->seal(plain_bytes(store_json()));
    // The untouched file has to open, or every test that expects a refusal could pass for the
    // wrong reason.
    QCOMPARE(refusal_of(m_sealed), Refusal::None);
}

// Goes through the stages in order: reading the envelope, which needs no key, then the data key
// itself, then the recovery slot. A refusal while reading ends it at once; after that the file
// counts as refused only if both ways fail, and the data key's reason is the one reported.
Refusal tst_StoreEncryption::refusal_of(const QByteArray &file) const
{
    Refusal refusal = Refusal::None;
    const std::optional<Envelope> envelope = read_envelope(file, &refusal);
    if (!envelope) {
        return refusal;
    }
    Refusal by_key = Refusal::None;
    if (m_key->open(*envelope, &by_key)) {
        return Refusal::None;
    }
    Refusal by_recovery = Refusal::None;
    // Getting a key out of the recovery slot already counts as opened. For a changed payload
    // behind a matching checksum, the slot itself is intact, so the expected Damaged is reached
    // only if unlocking checks the payload as well.
    if (StoreKey::unlock_with_recovery_key(*envelope, secure(m_recovery_key), &by_recovery)) {
        return Refusal::None;
    }
    return by_key;
}

void tst_StoreEncryption::changed_byte_refused_data()
{
    // Lines count from 0: magic, header, payload, checksum. The allowed column is a list because
    // what a flipped header byte breaks depends on where it falls: the JSON, the version, a slot's
    // cost or the wrapped key.
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("checksum_made_to_match");
    QTest::addColumn<QList<Refusal>>("allowed");
    const QList<Refusal> damaged{Refusal::Damaged};
    // A changed version digit reads as a newer format before the checksum is looked at.
    const QList<Refusal> header{Refusal::Damaged, Refusal::NewerVersion};
    QTest::newRow("magic: no encrypted store any more") << 0 << false << QList<Refusal>{Refusal::NotEncrypted};
    QTest::newRow("header: the checksum") << 1 << false << header;
    QTest::newRow("payload: the checksum") << 2 << false << damaged;
    QTest::newRow("checksum line") << 3 << false << damaged;
    // Anyone can compute an unkeyed checksum: behind it, the payload's authentication covers every byte.
    QTest::newRow("header, checksum matching: authenticated")
        << 1 << true
        << QList<Refusal>{Refusal::Damaged, Refusal::NewerVersion, Refusal::TooCostly, Refusal::WrongPassword};
    QTest::newRow("payload, checksum matching: authenticated") << 2 << true << damaged;
}

void tst_StoreEncryption::changed_byte_refused()
{
    QFETCH(int, line);
    QFETCH(bool, checksum_made_to_match);
    QFETCH(QList<Refusal>, allowed);
    qsizetype start = 0;
    for (int i = 0; i < line; ++i) {
        start = m_sealed.indexOf('\n', start) + 1;
    }
    const qsizetype end = m_sealed.indexOf('\n', start) + 1; // the newline too
    // If the newline is missing, indexOf gives -1 and end becomes 0. Without this check the loop
    // below would run no times and the row would pass untested.
    QVERIFY(end > start);
    for (qsizetype at = start; at < end; ++at) {
        // The low bit turns a character into a neighbour, such as '2' into '3' or a newline (0x0A)
        // into 0x0B, which joins two lines. The high bit takes the byte out of ASCII.
        for (const char mask : {char(0x01), char(0x80)}) {
            // A fresh copy each time, so exactly one byte differs from the sealed file.
            QByteArray file = m_sealed;
            file[at] = char(file[at] ^ mask);
            if (checksum_made_to_match) {
                // Cuts at the checksum line's first word, not at a newline. That still works when
                // the changed byte is the newline ending the payload: the checksum text then
                // simply follows the changed byte.
                file = with_checksum(without_checksum(file));
            }
            const Refusal refusal = refusal_of(file);
            // The cast through uchar prints the mask 0x80 as 80; where char is signed, a direct
            // cast to int would give a negative number.
            QVERIFY2(allowed.contains(refusal),
                     qPrintable(u"byte %1 of line %2 changed by %3: refusal %4"_s.arg(at - start)
                                    .arg(line + 1)
                                    .arg(int(uchar(mask)), 0, 16)
                                    .arg(int(refusal))));
        }
    }
}

void tst_StoreEncryption::non_canonical_base64_refused_data()
{
    QTest::addColumn<QByteArray>("field"); // none: the payload
    QTest::addColumn<bool>("padding_left_off");
    QTest::newRow("payload, stray bits") << QByteArray() << false;
    QTest::newRow("payload, no padding") << QByteArray() << true;
    QTest::newRow("password salt, stray bits") << QByteArray("salt") << false;
    QTest::newRow("password salt, no padding") << QByteArray("salt") << true;
}

void tst_StoreEncryption::non_canonical_base64_refused()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, padding_left_off);
    // A payload whose last letter has unused bits: its length is no multiple of three.
    QByteArray plaintext = plain_bytes(store_json());
    // Adds newlines, which JSON ignores at the end, until the payload's length leaves a remainder
    // of 1 by three. With 100 bytes, 116 leaves 2, 117 leaves 0 and 118 leaves 1, so two are
    // added. Base64 then ends in "==", and the last letter has four unused bits.
    while ((plaintext.size() + 16) % 3 != 1) {
        plaintext += '\n';
    }
    const QByteArray sealed = m_key->seal(plaintext);
    QCOMPARE(refusal_of(sealed), Refusal::None);
    // Gives an empty array when the new spelling decodes to other bytes or is no different from
    // the old one. The callers check for that, so a row can't pass on a change that missed its
    // purpose.
    const auto respelled = [padding_left_off](const QByteArray &text) {
        QByteArray changed = padding_left_off ? QByteArray(text).replace('=', "") : with_stray_bits(text);
        // The same bytes: only the spelling differs.
        return QByteArray::fromBase64(changed) == QByteArray::fromBase64(text) && changed != text ? changed
                                                                                                  : QByteArray();
    };
    QByteArray file;
    if (field.isEmpty()) {
        QList<QByteArray> lines = sealed.split('\n');
        lines[2] = respelled(lines[2]);
        QVERIFY(!lines[2].isEmpty());
        file = with_checksum(lines[0] + '\n' + lines[1] + '\n' + lines[2] + '\n');
    } else {
        Json header = header_of(sealed);
        // slots[0] is the password slot. Its salt must encode with padding for either row to work;
        // otherwise the check below fails.
        const QByteArray text = respelled(QByteArray::fromStdString(header["slots"][0][field.toStdString()]));
        QVERIFY(!text.isEmpty());
        header["slots"][0][field.toStdString()] = text.toStdString();
        file = with_header(sealed, header);
    }
    Refusal refusal = Refusal::None;
    // The checksum was made to match and no key is involved, so the refusal has to come from the
    // strict reading of the Base64 itself.
    QVERIFY(!read_envelope(file, &refusal));
    QCOMPARE(refusal, Refusal::Damaged);
}

void tst_StoreEncryption::unlock_data()
{
    QTest::addColumn<bool>("recovery");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<Refusal>("expected");
    QTest::newRow("right password") << false << PASSWORD << Refusal::None;
    QTest::newRow("wrong password") << false << QByteArray("wrong horse battery") << Refusal::WrongPassword;
    QTest::newRow("password one letter short") << false << PASSWORD.chopped(1) << Refusal::WrongPassword;
    // In a password row an empty secret really is an empty password. In a recovery row it stands
    // for the key made in initTestCase, which unlock() puts in.
    QTest::newRow("empty password") << false << QByteArray() << Refusal::WrongPassword;
    QTest::newRow("right recovery key") << true << QByteArray() << Refusal::None;
    QTest::newRow("another recovery key")
        << true << QByteArray("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567") << Refusal::WrongPassword;
    // This can't be read as a recovery key at all, having 17 letters where 32 are needed. It still
    // answers WrongPassword, the same as a well-formed key that doesn't fit.
    QTest::newRow("the password as recovery key") << true << PASSWORD << Refusal::WrongPassword;
}

void tst_StoreEncryption::unlock()
{
    QFETCH(bool, recovery);
    QFETCH(QByteArray, secret);
    QFETCH(Refusal, expected);
    if (recovery && secret.isEmpty()) {
        secret = m_recovery_key;
    }
    const std::optional<Envelope> envelope = read_envelope(m_sealed);
    QVERIFY(envelope);
    Refusal refusal = Refusal::None;
    const auto key = recovery ? StoreKey::unlock_with_recovery_key(*envelope, secure(secret), &refusal)
                              : StoreKey::unlock_with_password(*envelope, secure(secret), &refusal);
    QCOMPARE(refusal, expected);
    // A key is returned exactly when there is no refusal; neither may come without the other.
    QCOMPARE(bool(key), expected == Refusal::None);
    if (key) {
        const std::optional<SecureBytes> plaintext = key->open(m_sealed);
        QVERIFY(plaintext);
        QCOMPARE(bytes_of(*plaintext), plain_bytes(store_json()));
    }
    // The store has no keyring slot: that way is refused as such, not as a wrong secret.
    QVERIFY(!StoreKey::unlock_with_keyring_secret(*envelope, SecureBytes::random(KEYRING_SECRET_BYTES), &refusal));
    QCOMPARE(refusal, Refusal::NoSuchSlot);
}

void tst_StoreEncryption::recovery_key_round_trip()
{
    // RFC 4648 Base32 of RFC 6238's SHA-1 seed.
    const SecureBytes seed = secure("12345678901234567890");
    QCOMPARE(bytes_of(recovery_key_text(seed)), QByteArray("GEZD-GNBV-GY3T-QOJQ-GEZD-GNBV-GY3T-QOJQ"));
    const QRegularExpression shown(u"^([A-Z2-7]{4}-){7}[A-Z2-7]{4}$"_s);
    // Random keys reach letters and bit patterns the fixed seed doesn't. Each key has to come out
    // as eight groups of four with no padding, and read back to the same bytes.
    for (int i = 0; i < 200; ++i) {
        const SecureBytes key = SecureBytes::random(RECOVERY_KEY_BYTES);
        const QByteArray text = bytes_of(recovery_key_text(key));
        QVERIFY2(shown.match(QString::fromLatin1(text)).hasMatch(), text.constData());
        const std::optional<SecureBytes> parsed = parse_recovery_key(secure(text));
        QVERIFY(parsed);
        QCOMPARE(bytes_of(*parsed), bytes_of(key));
    }
}

void tst_StoreEncryption::recovery_key_typed_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("read");
    // Every letter of the alphabet once: what each typing reads as is this key's bytes.
    QTest::newRow("as shown") << QByteArray("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567") << true;
    QTest::newRow("lower case") << QByteArray("abcd-efgh-ijkl-mnop-qrst-uvwx-yz23-4567") << true;
    QTest::newRow("no dashes") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") << true;
    QTest::newRow("blanks for dashes") << QByteArray("ABCD EFGH IJKL MNOP QRST UVWX YZ23 4567") << true;
    QTest::newRow("blanks, tabs and dashes anywhere")
        << QByteArray("  A-BC D\tEFGHIJ--KLMN OPQRSTU VWXYZ2 3456-7 ") << true;
    // 0, 1 and 8 are not in the Base32 alphabet, so reading them as the letters they resemble
    // can't clash with a real digit: A8CD reads as ABCD, 1JKL as IJKL and MN0P as MNOP.
    QTest::newRow("0 for O, 1 for I, 8 for B") << QByteArray("A8CD-EFGH-1JKL-MN0P-QRST-UVWX-YZ23-4567") << true;
    QTest::newRow("one letter short") << QByteArray("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-456") << false;
    // Surplus letters have to be refused, not cut off: the first 32 alone would make a valid key.
    QTest::newRow("one letter more") << QByteArray("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567A") << false;
    QTest::newRow("a group short") << QByteArray("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23") << false;
    QTest::newRow("9, no Base32 digit") << QByteArray("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4569") << false;
    // The last letter is replaced by an accented E in UTF-8, two bytes that are both outside
    // ASCII.
    QTest::newRow("a foreign letter") << QByteArray("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-456\xc3\x89") << false;
    // All 32 letters are there; the dot alone causes the refusal, since only blanks, tabs and
    // dashes are skipped.
    QTest::newRow("a dot") << QByteArray("ABCD.EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_StoreEncryption::recovery_key_typed()
{
    QFETCH(QByteArray, typed);
    QFETCH(bool, read);
    const std::optional<SecureBytes> shown = parse_recovery_key(secure("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"));
    QVERIFY(shown);
    // Written back as text, the reference key is shown to be right by itself. Comparing only
    // parsed keys with each other would miss a parser that is wrong the same way each time.
    QCOMPARE(bytes_of(recovery_key_text(*shown)), QByteArray("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"));
    const std::optional<SecureBytes> parsed = parse_recovery_key(secure(typed));
    QCOMPARE(parsed.has_value(), read);
    if (parsed) {
        QCOMPARE(bytes_of(*parsed), bytes_of(*shown));
    }
}

void tst_StoreEncryption::cost_for_free_memory_data()
{
    QTest::addColumn<quint64>("free_bytes");
    QTest::addColumn<KdfCost>("expected");
    const quint64 mib = 1ull << 20;
    QTest::newRow("plenty") << (16ull << 30) << DEFAULT_COST;
    QTest::newRow("1 GiB") << (1ull << 30) << DEFAULT_COST;
    // 600 / 4 is 150 MiB, less than the default memory, so memory shrinks while the passes stay at
    // the default.
    QTest::newRow("600 MiB: a quarter") << 600 * mib << KdfCost{150 * mib, DEFAULT_COST.passes};
    // 100 / 4 is 25 MiB, still above the least memory, but here the passes drop to the least as
    // well.
    QTest::newRow("100 MiB: a quarter, fewer passes") << 100 * mib << KdfCost{25 * mib, LEAST_COST.passes};
    // A quarter would be 2.5 MiB, which is under the least, so the lower limit applies.
    QTest::newRow("10 MiB: the least") << 10 * mib << LEAST_COST;
    QTest::newRow("none free: the least") << quint64(0) << LEAST_COST;
}

void tst_StoreEncryption::cost_for_free_memory()
{
    QFETCH(quint64, free_bytes);
    QFETCH(KdfCost, expected);
    // The namespace is needed: inside the class the plain name finds the test slot, which takes no
    // arguments and hides the function under test.
    const KdfCost cost = store_encryption::cost_for_free_memory(free_bytes);
    QCOMPARE(cost.memory_bytes, expected.memory_bytes);
    QCOMPARE(cost.passes, expected.passes);
    // read_envelope refuses a slot that costs less than the least, so a cost below it would make a
    // store that can't be opened again.
    QVERIFY(cost.memory_bytes >= LEAST_COST.memory_bytes && cost.passes >= LEAST_COST.passes);
}

void tst_StoreEncryption::too_costly_slot_refused_data()
{
    QTest::addColumn<quint64>("memory");
    QTest::addColumn<quint64>("passes");
    // Were Argon2id run at these costs, the slot (wrapped at LEAST_COST) would answer WrongPassword.
    QTest::newRow("more passes than the most") << LEAST_COST.memory_bytes << quint64(MOST_COST.passes + 1);
    QTest::newRow("a billion passes") << LEAST_COST.memory_bytes << quint64(1'000'000'000);
    QTest::newRow("more memory than the most") << MOST_COST.memory_bytes + (1ull << 20) << quint64(LEAST_COST.passes);
    // TooCostly also stands for a cost that is too low: either side of the permitted range gives
    // the same refusal.
    QTest::newRow("less memory than the least") << LEAST_COST.memory_bytes - (1ull << 20) << quint64(LEAST_COST.passes);
    QTest::newRow("one pass") << LEAST_COST.memory_bytes << quint64(1);
}

void tst_StoreEncryption::too_costly_slot_refused()
{
    QFETCH(quint64, memory);
    QFETCH(quint64, passes);
    Json header = header_of(m_sealed);
    header["slots"][0]["memory"] = memory;
    header["slots"][0]["passes"] = passes;
    Refusal refusal = Refusal::None;
    // The checksum matches the edited header, so it is the slot's cost that gets refused, already
    // on reading and before any password is tried.
    QVERIFY(!read_envelope(with_header(m_sealed, header), &refusal));
    QCOMPARE(refusal, Refusal::TooCostly);

    // An envelope put together by hand is refused the same way by the unlocking itself.
    std::optional<Envelope> envelope = read_envelope(m_sealed);
    QVERIFY(envelope && envelope->key_slots.first().kind == Slot::Kind::Password);
    // The cost holds passes in 32 bits, so the 64-bit column is capped at twice the most before
    // the cast. A billion is then still over the limit, and small values such as 1 pass through
    // unchanged.
    envelope->key_slots.first().cost = {memory, quint32(std::min<quint64>(passes, MOST_COST.passes * 2))};
    QVERIFY(!StoreKey::unlock_with_password(*envelope, secure(PASSWORD), &refusal));
    QCOMPARE(refusal, Refusal::TooCostly);
}

void tst_StoreEncryption::newer_version_refused()
{
    Json header = header_of(m_sealed);
    header["version"] = FORMAT_VERSION + 1;
    Refusal refusal = Refusal::None;
    QVERIFY(!read_envelope(with_header(m_sealed, header), &refusal));
    QCOMPARE(refusal, Refusal::NewerVersion);
    // The version is read first: a newer format may lay out the rest otherwise, without a checksum even.
    QVERIFY(!read_envelope(QByteArray(MAGIC) + R"({"version":2,"layout":"other"})"
                                               "\nwhatever follows",
                           &refusal));
    QCOMPARE(refusal, Refusal::NewerVersion);

    const QTemporaryDir folder;
    const QString path = folder.filePath(u"accounts.json"_s);
    const QByteArray newer = with_header(m_sealed, header);
    QVERIFY(file_test::write_file(path, newer));
    QString error;
    // The key is the right one and the open fails all the same, over the version. The file must
    // stay byte for byte as it was, so that a newer program can still read it.
    QVERIFY(!JsonStore::open(path, &error, m_key));
    QCOMPARE(error, refusal_message(Refusal::NewerVersion));
    QCOMPARE(file_test::read_file(path), newer);
}

void tst_StoreEncryption::with_password()
{
    const QByteArray new_password = "a new password";
    const auto changed = m_key->with_password(secure(new_password), LEAST_COST);
    QVERIFY(changed);
    const QByteArray file = changed->seal(plain_bytes(store_json()));
    const std::optional<Envelope> envelope = read_envelope(file);
    QVERIFY(envelope);

    Refusal refusal = Refusal::None;
    QVERIFY(!StoreKey::unlock_with_password(*envelope, secure(PASSWORD), &refusal));
    QCOMPARE(refusal, Refusal::WrongPassword);
    // The last of the three is m_key, made before the password change. That it opens the new file
    // shows the data key is the same: with_password replaces the password slot and leaves the data
    // key alone.
    for (const auto &key : {StoreKey::unlock_with_password(*envelope, secure(new_password), &refusal),
                            StoreKey::unlock_with_recovery_key(*envelope, secure(m_recovery_key), &refusal), m_key}) {
        QVERIFY(key);
        const std::optional<SecureBytes> plaintext = key->open(file);
        QVERIFY(plaintext);
        QCOMPARE(bytes_of(*plaintext), plain_bytes(store_json()));
    }
    // The password slot is new (its salt too); the recovery slot is the one the recovery key was shown for.
    QVERIFY(changed->slot(Slot::Kind::Password)->salt != m_key->slot(Slot::Kind::Password)->salt);
    QCOMPARE(changed->slot(Slot::Kind::Recovery)->wrapped, m_key->slot(Slot::Kind::Recovery)->wrapped);
}

void tst_StoreEncryption::json_store_needs_key()
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"accounts.json"_s);
    QVERIFY(file_test::write_file(path, m_sealed));

    QString error;
    bool needs_key = false;
    QVERIFY(!JsonStore::open(path, &error, {}, &needs_key));
    QVERIFY(needs_key);
    QCOMPARE(error, u"it is encrypted, and the store is locked"_s);

    // Another data key: not a matter of a missing key, and the file is kept.
    const auto other = StoreKey::create(secure(PASSWORD), LEAST_COST, nullptr);
    QVERIFY(!JsonStore::open(path, &error, other, &needs_key));
    QVERIFY(!needs_key);
    QCOMPARE(error, u"it is encrypted under another key, or damaged"_s);

    // Set to true beforehand, so the check below proves that open() clears the flag on success and
    // doesn't just leave it alone.
    needs_key = true;
    std::optional<JsonStore> store = JsonStore::open(path, &error, m_key, &needs_key);
    QVERIFY(store);
    QVERIFY(!needs_key);
    QCOMPARE(store->get("accounts"), store_json()["accounts"]);
    // Opening only reads: a rewrite would show, since sealing again takes a new nonce.
    QCOMPARE(file_test::read_file(path), m_sealed);

    // A plain file needs no key, and says so.
    QVERIFY(file_test::write_file(path, plain_bytes(store_json())));
    needs_key = true;
    QVERIFY(JsonStore::open(path, &error, {}, &needs_key));
    QVERIFY(!needs_key);
}

void tst_StoreEncryption::json_store_writes_no_plaintext()
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"accounts.json"_s);
    // Plain first: the switch to the key replaces the file.
    QVERIFY(file_test::write_file(path, plain_bytes(store_json())));
    std::optional<JsonStore> store = JsonStore::open(path, nullptr, m_key);
    QVERIFY(store);
    // The file is still plain when opened with the key. This first put is what turns it into a
    // sealed one.
    QVERIFY(store->put("accounts", store_json()["accounts"]));
    QVERIFY(store->put("settings", Json{{"note", "second record"}}));

    const QByteArray file = file_test::read_file(path);
    QVERIFY(looks_encrypted(file));
    for (const std::string &plaintext : {SECRET, ACCOUNT_NAME, std::string("second record"), std::string("accounts")}) {
        QVERIFY2(!file.contains(QByteArray::fromStdString(plaintext)), plaintext.c_str());
    }
    QCOMPARE(file_test::entries(folder.path()), QStringList{u"accounts.json"_s}); // no temporary left with it
    // Each write has a nonce of its own.
    QVERIFY(header_of(file)["nonce"] != header_of(m_sealed)["nonce"]);

    const std::optional<SecureBytes> plaintext = m_key->open(file);
    QVERIFY(plaintext);
    Json expected = store_json();
    // The new key lands behind "accounts", the order in which the store was given its records, so
    // the byte comparison below holds.
    expected["settings"]["note"] = "second record";
    QCOMPARE(bytes_of(*plaintext), plain_bytes(expected));
}

void tst_StoreEncryption::json_store_without_key_writes_plain_json()
{
    const QTemporaryDir folder;
    const QString plain_path = folder.filePath(u"plain.json"_s);
    const QString sealed_path = folder.filePath(u"accounts.json"_s);
    const Json settings{{"theme", "dark"}, {"café", "ünïcode"}};

    // No file exists at this path yet; open() then gives an empty store, and the first put creates
    // the file.
    std::optional<JsonStore> plain = JsonStore::open(plain_path);
    QVERIFY(plain);
    QVERIFY(plain->put("accounts", store_json()["accounts"]));
    QVERIFY(plain->put("settings", settings));

    std::optional<JsonStore> sealed = JsonStore::open(sealed_path, nullptr, m_key);
    QVERIFY(sealed);
    QVERIFY(sealed->put("accounts", store_json()["accounts"]));
    QVERIFY(sealed->put("settings", settings));
    QVERIFY(looks_encrypted(file_test::read_file(sealed_path)));
    sealed->set_key(nullptr);
    // The same value as before, put once more. It has to be written even though nothing in it
    // changed, because this write is what turns the file plain after the key is dropped.
    QVERIFY(sealed->put("settings", settings));

    QCOMPARE(file_test::read_file(sealed_path), file_test::read_file(plain_path));
    QVERIFY(is_json_object(file_test::read_file(sealed_path)));
}

void tst_StoreEncryption::json_store_keeps_key_over_outside_change_data()
{
    QTest::addColumn<bool>("outside_writes_plain");
    QTest::newRow("another writer under the same key") << false;
    QTest::newRow("a plain file put in its place") << true;
}

void tst_StoreEncryption::json_store_keeps_key_over_outside_change()
{
    QFETCH(bool, outside_writes_plain);
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"accounts.json"_s);
    // This store stays open while the file changes beneath it, so what it holds in memory is out
    // of date when it next writes.
    std::optional<JsonStore> store = JsonStore::open(path, nullptr, m_key);
    QVERIFY(store);
    QVERIFY(store->put("accounts", store_json()["accounts"]));

    if (outside_writes_plain) {
        QVERIFY(file_test::replace_by_rename(path, R"({"outside": {"note": "kept"}})"));
    } else {
        std::optional<JsonStore> outside = JsonStore::open(path, nullptr, m_key);
        QVERIFY(outside);
        QVERIFY(outside->put("outside", Json{{"note", "kept"}}));
    }
    QVERIFY(store->changed_on_disk());

    // The store reads the changed file under its key and keeps writing under it.
    QString error;
    // The put has to take in the changed file before writing, or the outside record would be lost.
    // In the plain row "accounts" is gone with the replaced file, so only the outside record and
    // the new one are checked below.
    QVERIFY2(store->put("settings", Json{{"theme", "dark"}}, &error), qPrintable(error));
    const QByteArray file = file_test::read_file(path);
    QVERIFY(looks_encrypted(file));
    std::optional<JsonStore> reread = JsonStore::open(path, &error, m_key);
    QVERIFY2(reread, qPrintable(error));
    QCOMPARE(reread->get("outside")["note"], "kept");
    QCOMPARE(reread->get("settings")["theme"], "dark");
}

void tst_StoreEncryption::saver_save_under_then_forget()
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"accounts.json"_s);
    QVERIFY(file_test::write_accounts(path, store_json()["accounts"]["list"]));

    StoreSaver saver;
    saves::SaverReports reports(saver);
    // Seals a file that is already there and plain. The saver holds on to the key from here on, as
    // the later save() is given none.
    QList<StoreSaver::Result> results = reports.wait_for(saver.save_under(path, m_key));
    QVERIFY(!results.isEmpty());
    QVERIFY2(results.last().saved, qPrintable(results.last().error));
    QCOMPARE(results.last().count, 1);
    QByteArray file = file_test::read_file(path);
    QVERIFY(looks_encrypted(file));
    QVERIFY(!file.contains(QByteArray::fromStdString(SECRET)));

    // Later changes stay under the key.
    Json added = Json::object();
    added["name"] = "second@example.com";
    added["secret"] = "GEZDGNBVGY3TQOJQ";
    results = reports.wait_for(saver.save(path, AccountChange::append({Account(added)})));
    QVERIFY(!results.isEmpty() && results.last().saved);
    file = file_test::read_file(path);
    QVERIFY(looks_encrypted(file));
    std::optional<JsonStore> store = JsonStore::open(path, nullptr, m_key);
    QVERIFY(store);
    // The account the file began with and the one appended under the key.
    QCOMPARE(take_accounts(*store).accounts.size(), 2);

    // Locked: the saver holds no key any more, so a look at the file finds it needs one.
    saver.forget();
    saver.check(path);
    saver.wait_until_idle();
    results = reports.take();
    // Exactly one report, from the check: wait_for() has left nothing over from the earlier saves.
    QCOMPARE(results.size(), 1);
    QVERIFY(!results.last().saved);
    QCOMPARE(results.last().error, JsonStore::unreadable_message(path, u"it is encrypted, and the store is locked"_s));
    QVERIFY(!results.last().read_from_file);

    // A change asked for while locked is refused, never written over the file plain.
    results = reports.wait_for(saver.save(path, AccountChange::append({Account(added)})));
    QVERIFY(!results.isEmpty());
    QVERIFY(!results.last().saved);
    // Equal bytes prove nothing was written: even the same accounts sealed again would differ
    // through a new nonce.
    QCOMPARE(file_test::read_file(path), file);
}

// Runs the tests with a QCoreApplication, so they need no display. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_StoreEncryption)
#include "tst_store_encryption.moc"
