// tools/decrypt_aegis_vault.py, a reader of the sealed Aegis vault written from Aegis's description of its file
// apart from Velmar's writer (Python's scrypt, python3-cryptography's AES-GCM), run on vaults the export sealed: the
// entries it prints against the accounts, and its refusal of a wrong password and of a damaged file.
#include "export_utils/aegis_vault.h"

#include "store/store_encryption.h"
#include "support/file_test.h"
#include "support/script_run.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using store_encryption::SecureBytes;

namespace {

// A TOTP account beyond ASCII, a HOTP one, a Steam one, and each entry the vault must hold for it.
const QList<QByteArray> RECORDS = {
    R"({"name":"bob@example.com","issuer":"Ünïcode Issuer","secret":"gezd gnbv gy3t qojq gezd gnbv gy3t qojq",)"
    R"("digits":8,"period":60,"algorithm":"SHA256"})",
    R"({"name":"Counter","issuer":"Forge","secret":"KRSXG5A=","digits":6,"period":30,"algorithm":"SHA512",)"
    R"("type":"hotp","counter":42})",
    R"({"name":"gamer","issuer":"Steam","secret":"NZX5KTLQ","digits":6,"period":30,"type":"steam"})",
};
const QList<QByteArray> ENTRIES = {
    R"({"type":"totp","name":"bob@example.com","issuer":"Ünïcode Issuer","note":"",)"
    R"("info":{"secret":"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ","algo":"SHA256","digits":8,"period":60}})",
    R"({"type":"hotp","name":"Counter","issuer":"Forge","note":"",)"
    R"("info":{"secret":"KRSXG5A","algo":"SHA512","digits":6,"counter":42}})",
    R"({"type":"steam","name":"gamer","issuer":"Steam","note":"",)"
    R"("info":{"secret":"NZX5KTLQ","algo":"SHA1","digits":5,"period":30}})",
};

using script_run::Run;

Run decrypt(const QString &file, const QByteArray &input)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PYTHONIOENCODING"_s, u"utf-8"_s);
    return script_run::run(QStringLiteral(PYTHON3), {QStringLiteral(DECRYPT_AEGIS_VAULT), file}, input, environment);
}

QList<Account> accounts()
{
    QList<Account> list;
    for (const QByteArray &record : RECORDS) {
        list << Account(nlohmann::ordered_json::parse(record.toStdString()));
    }
    return list;
}

} // namespace

class tst_DecryptAegisVault : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decrypts_data();
    void decrypts();
    void refuses_data();
    void refuses();

private:
    QTemporaryDir m_folder;
};

void tst_DecryptAegisVault::initTestCase() { QVERIFY(m_folder.isValid()); }

void tst_DecryptAegisVault::decrypts_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ASCII") << u"the vault's password"_s;
    QTest::newRow("beyond ASCII, as UTF-8") << u"pässwörd ☃"_s;
    QTest::newRow("empty") << QString();
}

void tst_DecryptAegisVault::decrypts()
{
    QFETCH(QString, password);
    const std::optional<QByteArray> sealed = export_utils::aegis_vault_sealed(accounts(), SecureBytes::from(password));
    QVERIFY(sealed);
    const QString path = m_folder.filePath(u"aegis.json"_s);
    QVERIFY(file_test::write_file(path, *sealed));

    const Run run = decrypt(path, password.toUtf8() + '\n');
    QVERIFY2(run.status == 0, run.err.constData());
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), ENTRIES.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Compared as JSON values: the tool sorts its keys.
        QCOMPARE(nlohmann::json::parse(lines.at(i).toStdString()), nlohmann::json::parse(ENTRIES.at(i).toStdString()));
    }
}

void tst_DecryptAegisVault::refuses_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("changed_at"); // a character of the sealed contents changed there; -1 for none
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("a wrong password") << QByteArray("the vault's Password") << -1 << QByteArray("wrong password");
    QTest::newRow("the contents changed") << QByteArray("the vault's password") << 10 << QByteArray("damaged");
}

void tst_DecryptAegisVault::refuses()
{
    QFETCH(QByteArray, password);
    QFETCH(int, changed_at);
    QFETCH(QByteArray, message);
    const std::optional<QByteArray> sealed =
        export_utils::aegis_vault_sealed(accounts(), SecureBytes::from(u"the vault's password"_s));
    QVERIFY(sealed);
    nlohmann::ordered_json vault = nlohmann::ordered_json::parse(sealed->toStdString());
    if (changed_at >= 0) {
        char &c = vault["db"].get_ref<std::string &>().at(std::size_t(changed_at));
        c = c == 'A' ? 'B' : 'A';
    }
    const QString path = m_folder.filePath(u"changed.json"_s);
    QVERIFY(file_test::write_file(path, QByteArray::fromStdString(vault.dump())));

    const Run run = decrypt(path, password);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(message), run.err.constData());
}

QTEST_APPLESS_MAIN(tst_DecryptAegisVault)
#include "tst_decrypt_aegis_vault.moc"
