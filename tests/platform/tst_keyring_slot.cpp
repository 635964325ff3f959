// The store's keyring slot over a keyring in this process: the secret's line, turning the slot on and off, and
// unlocking through it, where every way the keyring lets the app down is "not available" and leaves the password
// and the recovery key opening the store.
#include "platform/keyring.h"
#include "platform/keyring_slot.h"
#include "support/keyring_test.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using keyring_test::Awaited;
using keyring_test::SealedStore;
using store_encryption::SecureBytes;
using store_encryption::Slot;
using store_encryption::StoreKey;

namespace {

SecureBytes bytes_of(const QByteArray &bytes) { return SecureBytes(bytes.constData(), std::size_t(bytes.size())); }

} // namespace

class tst_KeyringSlot : public QObject
{
    Q_OBJECT

private:
    SealedStore m_store;

    // The store's key with a keyring slot whose secret keyring keeps.
    keyring_slot::StoreKeyPtr turned_on(Keyring &keyring, keyring_slot::StoreKeyPtr key)
    {
        Awaited<keyring_slot::Change> change;
        keyring_slot::turn_on(keyring, std::move(key), this, change.callback());
        change.check_not_yet();
        if (!change.wait()) {
            return nullptr;
        }
        return change.value().key;
    }

    // Waits until everything asked of keyring so far has been answered: it answers in order.
    bool settle(MemoryKeyring &keyring)
    {
        Awaited<Keyring::Result> marker;
        keyring.read(QStringLiteral("marker"), this, marker.callback());
        return marker.wait();
    }

    keyring_slot::Unlocked unlocked(Keyring &keyring, const store_encryption::Envelope &envelope)
    {
        Awaited<keyring_slot::Unlocked> unlocked;
        keyring_slot::unlock(keyring, envelope, this, unlocked.callback());
        unlocked.check_not_yet();
        if (!unlocked.wait()) {
            return {nullptr, QStringLiteral("no single, later answer")};
        }
        return std::move(unlocked.value());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_store.create()); }

    void secret_line_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("secret"); // empty: no secret of ours

        const QByteArray secret = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"
                                                      "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        QTest::newRow("its line") << secret.toBase64() << secret;
        QTest::newRow("a line break after it, as a keyring's tools add") << secret.toBase64() + "\n" << secret;
        QTest::newRow("16 bytes") << secret.left(16).toBase64() << QByteArray();
        QTest::newRow("33 bytes") << (secret + "x").toBase64() << QByteArray();
        QTest::newRow("64 bytes") << (secret + secret).toBase64() << QByteArray();
        QTest::newRow("URL-safe Base64") << secret.toBase64(QByteArray::Base64UrlEncoding) << QByteArray();
        QTest::newRow("a password typed in") << QByteArray("hunter2") << QByteArray();
        QTest::newRow("text after it") << secret.toBase64() + " trailing" << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void secret_line()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, secret);
        const std::optional<SecureBytes> read = Keyring::secret_of(bytes_of(text));
        QCOMPARE(read.has_value(), !secret.isEmpty());
        if (read) {
            QCOMPARE(read->view(), secret);
            // The line kept is standard Base64 without a line break.
            QCOMPARE(Keyring::text_of(*read).view(), secret.toBase64());
        }
    }

    void turn_on()
    {
        MemoryKeyring keyring;
        const keyring_slot::StoreKeyPtr key = turned_on(keyring, m_store.key);
        QVERIFY(key);
        const Slot *slot = key->slot(Slot::Kind::Keyring);
        QVERIFY(slot);
        QCOMPARE(keyring.entries(), QList<QString>{slot->keyring_entry});
        QVERIFY(slot->keyring_entry.startsWith(QLatin1String("store-")));
        QCOMPARE(slot->keyring_entry.size(), 6 + 32);
        // The other slots stay, and the key given is not changed.
        QVERIFY(key->slot(Slot::Kind::Password) && key->slot(Slot::Kind::Recovery));
        QVERIFY(!m_store.key->slot(Slot::Kind::Keyring));

        // The keyring keeps a 32-byte secret as one Base64 line, and that secret opens the store saved under the key.
        const QByteArray line = keyring.text(slot->keyring_entry);
        QCOMPARE(line.size(), 44);
        QCOMPARE(QByteArray::fromBase64(line, QByteArray::AbortOnBase64DecodingErrors).size(), 32);
        const store_encryption::Envelope envelope = m_store.envelope_under(*key);
        const auto by_secret = StoreKey::unlock_with_keyring_secret(envelope, bytes_of(QByteArray::fromBase64(line)));
        QVERIFY(by_secret && m_store.opens(*by_secret, envelope));
        // The data key is the same: what the earlier key saved opens under the new one.
        QVERIFY(m_store.opens(*key, m_store.envelope_under(*m_store.key)));

        // Two stores (or two turns) never share an entry or a secret.
        MemoryKeyring other;
        const keyring_slot::StoreKeyPtr second = turned_on(other, m_store.key);
        QVERIFY(second);
        QVERIFY(second->slot(Slot::Kind::Keyring)->keyring_entry != slot->keyring_entry);
        QVERIFY(other.text(second->slot(Slot::Kind::Keyring)->keyring_entry) != line);
    }

    void turn_on_again_replaces_the_entry()
    {
        MemoryKeyring keyring;
        const keyring_slot::StoreKeyPtr first = turned_on(keyring, m_store.key);
        QVERIFY(first);
        const keyring_slot::StoreKeyPtr second = turned_on(keyring, first);
        QVERIFY(second);
        const QString entry = second->slot(Slot::Kind::Keyring)->keyring_entry;
        QCOMPARE(std::count_if(second->key_slots().begin(), second->key_slots().end(),
                               [](const Slot &slot) { return slot.kind == Slot::Kind::Keyring; }),
                 1);
        // The earlier entry goes (its removal answers after a turn of the loop).
        QTRY_COMPARE(keyring.entries(), QList<QString>{entry});
        QVERIFY(unlocked(keyring, m_store.envelope_under(*second)).key);
    }

    void turn_on_refused()
    {
        MemoryKeyring keyring;
        keyring.fail(MemoryKeyring::Request::Store, QStringLiteral("the collection is locked"));
        Awaited<keyring_slot::Change> change;
        keyring_slot::turn_on(keyring, m_store.key, this, change.callback());
        change.check_not_yet();
        QVERIFY(change.wait());
        QVERIFY(!change.value().key);
        QCOMPARE(change.value().reason, QStringLiteral("the collection is locked"));
        QCOMPARE(keyring.size(), 0);
    }

    // A secret kept for a screen that is gone by the keyring's answer is not left behind in the keyring.
    void turn_on_for_someone_gone()
    {
        MemoryKeyring keyring;
        auto screen = std::make_unique<QObject>();
        Awaited<keyring_slot::Change> change;
        keyring_slot::turn_on(keyring, m_store.key, screen.get(), change.callback());
        screen.reset();
        QTRY_COMPARE(keyring.size(), 0);
        QVERIFY(settle(keyring));
        QVERIFY(!change.answered());
    }

    void turn_off_data()
    {
        QTest::addColumn<bool>("entry_gone"); // removed behind the app's back first
        QTest::addColumn<QString>("failure"); // of the removal
        QTest::newRow("its entry removed") << false << QString();
        QTest::newRow("its entry gone already") << true << QString();
        QTest::newRow("the keyring refuses the removal") << false << QStringLiteral("access denied");
    }
    void turn_off()
    {
        QFETCH(bool, entry_gone);
        QFETCH(QString, failure);
        MemoryKeyring keyring;
        const keyring_slot::StoreKeyPtr with_slot = turned_on(keyring, m_store.key);
        QVERIFY(with_slot);
        const QString entry = with_slot->slot(Slot::Kind::Keyring)->keyring_entry;
        if (entry_gone) {
            keyring.erase(entry);
        }
        keyring.fail(MemoryKeyring::Request::Remove, failure);

        Awaited<keyring_slot::Change> change;
        keyring_slot::turn_off(keyring, with_slot, this, change.callback());
        change.check_not_yet();
        QVERIFY(change.wait());
        // The slot goes whatever the keyring does; only a refusal leaves the entry, and says why.
        const keyring_slot::StoreKeyPtr without = change.value().key;
        QVERIFY(without && !without->slot(Slot::Kind::Keyring));
        QVERIFY(without->slot(Slot::Kind::Password) && without->slot(Slot::Kind::Recovery));
        QCOMPARE(change.value().reason, failure);
        QCOMPARE(keyring.contains(entry), !failure.isEmpty());
        const store_encryption::Envelope envelope = m_store.envelope_under(*without);
        QVERIFY(!unlocked(keyring, envelope).key);
        QVERIFY(m_store.opens_without_keyring(envelope));

        // Turning off a key without the slot gives it back as it is.
        Awaited<keyring_slot::Change> again;
        keyring_slot::turn_off(keyring, without, this, again.callback());
        again.check_not_yet();
        QVERIFY(again.wait());
        QCOMPARE(again.value().key, without);
        QVERIFY(again.value().reason.isEmpty());
    }

    void unlock()
    {
        MemoryKeyring keyring;
        const keyring_slot::StoreKeyPtr key = turned_on(keyring, m_store.key);
        QVERIFY(key);
        const store_encryption::Envelope envelope = m_store.envelope_under(*key);
        const keyring_slot::Unlocked result = unlocked(keyring, envelope);
        QVERIFY2(result.key, qPrintable(result.reason));
        QVERIFY(result.reason.isEmpty());
        QVERIFY(m_store.opens(*result.key, envelope));
        // The key unlocked keeps the slots, so the store is saved again with its keyring slot.
        QVERIFY(result.key->slot(Slot::Kind::Keyring));
        QCOMPARE(result.key->slot(Slot::Kind::Keyring)->keyring_entry, key->slot(Slot::Kind::Keyring)->keyring_entry);
    }

    void unlock_not_available_data()
    {
        QTest::addColumn<QString>("harm");
        QTest::newRow("the store has no keyring slot") << "no slot";
        QTest::newRow("the secret removed from the keyring") << "erased";
        QTest::newRow("the keyring locked") << "read fails";
        QTest::newRow("another secret under the entry") << "stale";
        QTest::newRow("text of no secret under the entry") << "foreign";
    }
    void unlock_not_available()
    {
        QFETCH(QString, harm);
        MemoryKeyring keyring;
        keyring_slot::StoreKeyPtr key = turned_on(keyring, m_store.key);
        QVERIFY(key);
        const QString entry = key->slot(Slot::Kind::Keyring)->keyring_entry;
        if (harm == QLatin1String("no slot")) {
            key = m_store.key;
        } else if (harm == QLatin1String("erased")) {
            keyring.erase(entry);
        } else if (harm == QLatin1String("read fails")) {
            keyring.fail(MemoryKeyring::Request::Read, QStringLiteral("the collection is locked"));
        } else if (harm == QLatin1String("stale")) {
            const SecureBytes other = SecureBytes::random(store_encryption::KEYRING_SECRET_BYTES);
            keyring.put_text(entry, Keyring::text_of(other).view());
        } else {
            keyring.put_text(entry, "not a secret of ours");
        }
        const store_encryption::Envelope envelope = m_store.envelope_under(*key);
        const keyring_slot::Unlocked result = unlocked(keyring, envelope);
        QVERIFY(!result.key);
        QVERIFY(!result.reason.isEmpty());
        // The store is as it was: the password and the recovery key open it.
        QVERIFY(m_store.opens_without_keyring(envelope));
    }

    // The lock screen may be gone before the keyring answers: its answer is then dropped.
    void unlock_for_someone_gone()
    {
        MemoryKeyring keyring;
        const keyring_slot::StoreKeyPtr key = turned_on(keyring, m_store.key);
        QVERIFY(key);
        auto screen = std::make_unique<QObject>();
        Awaited<keyring_slot::Unlocked> result;
        keyring_slot::unlock(keyring, m_store.envelope_under(*key), screen.get(), result.callback());
        keyring_slot::unlock(keyring, m_store.envelope_under(*m_store.key), screen.get(), result.callback());
        screen.reset();
        QVERIFY(settle(keyring));
        QVERIFY(!result.answered());
    }
};

QTEST_GUILESS_MAIN(tst_KeyringSlot)
#include "tst_keyring_slot.moc"
