// The encrypted store's published format: the code seals the test vector's inputs into the very bytes of
// tests/data/encrypted_store_vector.txt, each step of docs/encrypted-store.md recomputed here with libsodium alone
// gives the same values, and the values the document prints are these.
#include "store/store_encryption.h"
#include "support/encrypted_store_vector.h"
#include "support/file_test.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

#include <sodium.h>

using namespace Qt::StringLiterals;
using namespace store_encryption;

namespace {

using namespace encrypted_store_vector;

const QString VECTOR_FILE = FILE_PATH;
const QString FORMAT_DOCUMENT = QStringLiteral(VELMAR_SOURCE_DIR "/docs/encrypted-store.md");

SecureBytes secure(const QByteArray &bytes) { return SecureBytes(bytes.constData(), std::size_t(bytes.size())); }
const unsigned char *bytes_of(const QByteArray &bytes) { return reinterpret_cast<const unsigned char *>(bytes.data()); }

// The vector's file as the code writes it.
QByteArray sealed_vector()
{
    const SecureBytes data_key = secure(DATA_KEY);
    QList<Slot> key_slots;
    key_slots.append(
        StoreKey::make_password_slot(data_key, secure(PASSWORD), LEAST_COST, PASSWORD_SALT, PASSWORD_NONCE));
    key_slots.append(StoreKey::make_secret_slot(Slot::Kind::Recovery, data_key, secure(RECOVERY_KEY), RECOVERY_SALT,
                                                RECOVERY_NONCE));
    return StoreKey::from_parts(secure(DATA_KEY), key_slots)->seal_with_nonce(PLAINTEXT, PAYLOAD_NONCE);
}

// The slot keys, derived as the document says, apart from the code under test.
QByteArray password_slot_key()
{
    QByteArray key(32, Qt::Uninitialized);
    if (crypto_pwhash(reinterpret_cast<unsigned char *>(key.data()), 32, PASSWORD.constData(), PASSWORD.size(),
                      bytes_of(PASSWORD_SALT), LEAST_COST.passes, LEAST_COST.memory_bytes,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return {};
    }
    return key;
}
QByteArray recovery_slot_key()
{
    QByteArray key(32, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(key.data()), 32, bytes_of(RECOVERY_SALT), 16,
                       bytes_of(RECOVERY_KEY), std::size_t(RECOVERY_KEY.size()));
    return key;
}

// XChaCha20-Poly1305-IETF decryption; empty when the tag does not hold.
QByteArray decrypt(const QByteArray &ciphertext, const QByteArray &associated, const QByteArray &nonce,
                   const QByteArray &key)
{
    QByteArray plaintext(ciphertext.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES, Qt::Uninitialized);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(plaintext.data()), nullptr,
                                                   nullptr, bytes_of(ciphertext), std::size_t(ciphertext.size()),
                                                   bytes_of(associated), std::size_t(associated.size()),
                                                   bytes_of(nonce), bytes_of(key)) != 0) {
        return {};
    }
    return plaintext;
}

// The text of the first fenced block after the line heading in document, its last newline included.
QByteArray block_after(const QByteArray &document, const QByteArray &heading)
{
    const qsizetype at = document.indexOf('\n' + heading + '\n');
    const qsizetype open = at < 0 ? -1 : document.indexOf("\n```", at + 1);
    const qsizetype start = open < 0 ? -1 : document.indexOf('\n', open + 1) + 1;
    const qsizetype end = start <= 0 ? -1 : document.indexOf("\n```", start - 1);
    return end < 0 ? QByteArray() : document.mid(start, end + 1 - start);
}

} // namespace

class tst_StoreFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }
    void vector_file_reproduced();
    void vector_steps_recomputed();
    void document_values_data();
    void document_values();
    void document_file_and_plaintext();
};

void tst_StoreFormat::vector_file_reproduced()
{
    const QByteArray sealed = sealed_vector();
    const QByteArray kept = file_test::read_file(VECTOR_FILE);
    if (sealed != kept) {
        // For a change of format made on purpose: the new file to review, and to put in place of the kept one.
        const QString written = QDir::current().filePath(u"encrypted_store_vector.txt"_s);
        file_test::write_file(written, sealed);
        QFAIL(qPrintable(u"the code no longer writes the test vector's file; it now writes %1"_s.arg(written)));
    }
    // The code reads its own vector back, with the password and with the recovery key.
    const std::optional<Envelope> envelope = read_envelope(kept);
    QVERIFY(envelope);
    const auto by_password = StoreKey::unlock_with_password(*envelope, secure(PASSWORD));
    const auto by_recovery = StoreKey::unlock_with_recovery_key(*envelope, recovery_key_text(secure(RECOVERY_KEY)));
    QVERIFY(by_password && by_recovery);
    for (const auto &key : {by_password, by_recovery}) {
        const std::optional<SecureBytes> plaintext = key->open(kept);
        QVERIFY(plaintext);
        QCOMPARE(QByteArray(plaintext->chars(), qsizetype(plaintext->size())), PLAINTEXT);
    }
}

void tst_StoreFormat::vector_steps_recomputed()
{
    const QByteArray file = file_test::read_file(VECTOR_FILE);
    const QList<QByteArray> lines = file.split('\n');
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0] + '\n', QByteArray(MAGIC));
    QCOMPARE(lines[4], QByteArray());
    QCOMPARE(lines[3], "checksum " + QCryptographicHash::hash(file.left(file.lastIndexOf("checksum ")),
                                                              QCryptographicHash::Blake2b_256)
                                         .toHex());

    // Each slot unwraps the data key under its slot key, bound to its kind.
    const QByteArray password_key = password_slot_key();
    QVERIFY(!password_key.isEmpty());
    QCOMPARE(decrypt(StoreKey::make_password_slot(secure(DATA_KEY), secure(PASSWORD), LEAST_COST, PASSWORD_SALT,
                                                  PASSWORD_NONCE)
                         .wrapped,
                     "velmar slot password", PASSWORD_NONCE, password_key),
             DATA_KEY);
    const QByteArray recovery_wrapped = StoreKey::make_secret_slot(Slot::Kind::Recovery, secure(DATA_KEY),
                                                                   secure(RECOVERY_KEY), RECOVERY_SALT, RECOVERY_NONCE)
                                            .wrapped;
    QCOMPARE(decrypt(recovery_wrapped, "velmar slot recovery", RECOVERY_NONCE, recovery_slot_key()), DATA_KEY);
    QCOMPARE(decrypt(recovery_wrapped, "velmar slot password", RECOVERY_NONCE, recovery_slot_key()), QByteArray());

    // The payload: its associated data is the first two lines, newlines included.
    const QByteArray ciphertext = QByteArray::fromBase64(lines[2]);
    QCOMPARE(decrypt(ciphertext, lines[0] + '\n' + lines[1] + '\n', PAYLOAD_NONCE, DATA_KEY), PLAINTEXT);
    QCOMPARE(decrypt(ciphertext, lines[0] + '\n' + lines[1], PAYLOAD_NONCE, DATA_KEY), QByteArray());
}

void tst_StoreFormat::document_values_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    const SecureBytes data_key = secure(DATA_KEY);
    QTest::newRow("data key") << QByteArray("data key") << DATA_KEY.toHex();
    QTest::newRow("password") << QByteArray("password") << PASSWORD;
    QTest::newRow("password bytes") << QByteArray("password UTF-8") << PASSWORD.toHex();
    QTest::newRow("memory") << QByteArray("password memory") << QByteArray::number(LEAST_COST.memory_bytes);
    QTest::newRow("passes") << QByteArray("password passes") << QByteArray::number(LEAST_COST.passes);
    QTest::newRow("password salt") << QByteArray("password salt") << PASSWORD_SALT.toHex();
    QTest::newRow("password nonce") << QByteArray("password nonce") << PASSWORD_NONCE.toHex();
    QTest::newRow("password slot key") << QByteArray("password slot key") << password_slot_key().toHex();
    QTest::newRow("password wrapped key")
        << QByteArray("password wrapped key")
        << StoreKey::make_password_slot(data_key, secure(PASSWORD), LEAST_COST, PASSWORD_SALT, PASSWORD_NONCE)
               .wrapped.toHex();
    const SecureBytes shown = recovery_key_text(secure(RECOVERY_KEY));
    QTest::newRow("recovery key") << QByteArray("recovery key") << QByteArray(shown.chars(), qsizetype(shown.size()));
    QTest::newRow("recovery key bytes") << QByteArray("recovery key bytes") << RECOVERY_KEY.toHex();
    QTest::newRow("recovery salt") << QByteArray("recovery salt") << RECOVERY_SALT.toHex();
    QTest::newRow("recovery nonce") << QByteArray("recovery nonce") << RECOVERY_NONCE.toHex();
    QTest::newRow("recovery slot key") << QByteArray("recovery slot key") << recovery_slot_key().toHex();
    QTest::newRow("recovery wrapped key")
        << QByteArray("recovery wrapped key")
        << StoreKey::make_secret_slot(Slot::Kind::Recovery, data_key, secure(RECOVERY_KEY), RECOVERY_SALT,
                                      RECOVERY_NONCE)
               .wrapped.toHex();
    QTest::newRow("payload nonce") << QByteArray("payload nonce") << PAYLOAD_NONCE.toHex();
    const QByteArray file = file_test::read_file(VECTOR_FILE);
    QTest::newRow("checksum")
        << QByteArray("checksum")
        << QCryptographicHash::hash(file.left(file.lastIndexOf("checksum ")), QCryptographicHash::Blake2b_256).toHex();
}

void tst_StoreFormat::document_values()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    // "name:" and the value, one a line, in the block of inputs and values.
    const QByteArray values = block_after(file_test::read_file(FORMAT_DOCUMENT), "### Inputs and values");
    QVERIFY2(!values.isEmpty(), "the document has no block of inputs and values");
    QByteArray documented;
    int found = 0;
    for (const QByteArray &line : values.split('\n')) {
        if (line.startsWith(name + ':')) {
            documented = line.mid(name.size() + 1).trimmed();
            ++found;
        }
    }
    QCOMPARE(found, 1);
    QCOMPARE(documented, value);
}

void tst_StoreFormat::document_file_and_plaintext()
{
    const QByteArray document = file_test::read_file(FORMAT_DOCUMENT);
    QCOMPARE(block_after(document, "### The plaintext"), PLAINTEXT);
    QCOMPARE(block_after(document, "### The file"), file_test::read_file(VECTOR_FILE));
}

QTEST_APPLESS_MAIN(tst_StoreFormat)
#include "tst_store_format.moc"
