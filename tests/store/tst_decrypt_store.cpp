// tools/decrypt_store.py, the stand-alone reader of the published format, run as a user runs it: on a store the
// code sealed under a real password slot and on the test vector's file, with the password or the recovery key on
// its standard input; what it prints and its exit status.
#include "store/store_encryption.h"
#include "support/encrypted_store_vector.h"
#include "support/file_test.h"
#include "support/script_run.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace store_encryption;

namespace {

const QByteArray PASSWORD = "the store's password";
const QByteArray STORE_JSON = R"({
  "accounts": {
    "list": [
      {
        "name": "bob@example.com",
        "secret": "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
        "issuer": "Ünïcode Issuer"
      }
    ]
  }
}
)";

SecureBytes secure(const QByteArray &bytes) { return SecureBytes(bytes.constData(), std::size_t(bytes.size())); }
QByteArray bytes_of(const SecureBytes &bytes) { return QByteArray(bytes.chars(), qsizetype(bytes.size())); }

using script_run::Run;

Run decrypt_store(const QString &file, const QStringList &options, const QByteArray &input)
{
    const QStringList arguments = QStringList{QStringLiteral(DECRYPT_STORE)} + options + QStringList{file};
    return script_run::run(QStringLiteral(PYTHON3), arguments, input);
}

// Runs the tool on a terminal of its own, as a person at a terminal runs it: typed goes in once the prompt shows.
// What the terminal showed (standard output and error both), and the exit status.
Run on_terminal(const QString &file, const QStringList &options, const QByteArray &prompt, const QByteArray &typed)
{
    // Everything the child needs is made before the fork: after it, only exec.
    QList<QByteArray> arguments{QByteArray(PYTHON3), QByteArray(DECRYPT_STORE)};
    for (const QString &option : options) {
        arguments << option.toLocal8Bit();
    }
    arguments << QFile::encodeName(file);
    QList<char *> argv;
    for (QByteArray &argument : arguments) {
        argv << argument.data();
    }
    argv << nullptr;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    Run run;
    bool typed_in = false;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, int(deadline.remainingTime())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) {
            break; // EIO: the tool has closed the terminal
        }
        run.out.append(buffer, got);
        if (!typed_in && run.out.endsWith(prompt)) {
            typed_in = write(terminal, typed.constData(), std::size_t(typed.size())) == typed.size();
        }
    }
    int status = 0;
    if (waitpid(pid, &status, deadline.hasExpired() ? WNOHANG : 0) != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        status = -1;
    }
    close(terminal);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

class tst_DecryptStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decrypts_data();
    void decrypts();
    void refuses_data();
    void refuses();
    void reads_the_terminal_without_echo_data();
    void reads_the_terminal_without_echo();

private:
    QTemporaryDir m_folder;
    QString m_sealed;          // written by the code under PASSWORD
    QByteArray m_recovery_key; // of m_sealed, as shown
};

void tst_DecryptStore::initTestCase()
{
    QVERIFY(m_folder.isValid());
    SecureBytes recovery;
    const auto key = StoreKey::create(secure(PASSWORD), LEAST_COST, &recovery);
    QVERIFY(key);
    m_recovery_key = bytes_of(recovery);
    m_sealed = m_folder.filePath(u"accounts.json"_s);
    QVERIFY(file_test::write_file(m_sealed, key->seal(STORE_JSON)));
}

void tst_DecryptStore::decrypts_data()
{
    QTest::addColumn<bool>("vector");
    QTest::addColumn<bool>("recovery");
    QTest::addColumn<QByteArray>("input");
    const QByteArray vector_recovery = bytes_of(recovery_key_text(secure(encrypted_store_vector::RECOVERY_KEY)));
    QTest::newRow("sealed by the code, password") << false << false << PASSWORD + '\n';
    QTest::newRow("sealed by the code, password without a newline") << false << false << PASSWORD;
    QTest::newRow("sealed by the code, recovery key") << false << true << QByteArray();
    QTest::newRow("vector, password") << true << false << PASSWORD + '\n';
    QTest::newRow("vector, recovery key") << true << true << vector_recovery + '\n';
    QTest::newRow("vector, recovery key as typed") << true << true << vector_recovery.toLower().replace('-', ' ');
}

void tst_DecryptStore::decrypts()
{
    QFETCH(bool, vector);
    QFETCH(bool, recovery);
    QFETCH(QByteArray, input);
    if (vector && !recovery) {
        input = encrypted_store_vector::PASSWORD + '\n';
    } else if (!vector && recovery) {
        input = m_recovery_key + '\n';
    }
    QStringList options{u"--password-stdin"_s};
    if (recovery) {
        options << u"--recovery-key"_s;
    }
    const Run run = decrypt_store(vector ? encrypted_store_vector::FILE_PATH : m_sealed, options, input);
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(run.out, vector ? encrypted_store_vector::PLAINTEXT : STORE_JSON);
    QCOMPARE(run.err, QByteArray());
}

void tst_DecryptStore::refuses_data()
{
    QTest::addColumn<QByteArray>("file"); // none: the store the code sealed
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("message");
    const QByteArray sealed = file_test::read_file(encrypted_store_vector::FILE_PATH);
    const QStringList password{u"--password-stdin"_s};
    const QStringList recovery{u"--password-stdin"_s, u"--recovery-key"_s};
    QTest::newRow("wrong password") << QByteArray() << password << QByteArray("the store's passwore\n")
                                    << QByteArray("wrong password");
    QTest::newRow("empty password") << QByteArray() << password << QByteArray("\n") << QByteArray("wrong password");
    QTest::newRow("another recovery key")
        << QByteArray() << recovery << QByteArray("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567\n")
        << QByteArray("wrong recovery key");
    QTest::newRow("no recovery key") << QByteArray() << recovery << QByteArray("ABCD-EFGH\n")
                                     << QByteArray(
                                            "that is not a recovery key (32 letters and digits, in groups of four)");
    QByteArray changed = sealed;
    changed[changed.indexOf('\n', 30) + 40] = char(changed[changed.indexOf('\n', 30) + 40] ^ 0x01);
    QTest::newRow("a byte of the payload changed") << changed << password << encrypted_store_vector::PASSWORD + '\n'
                                                   << QByteArray("the encrypted store is damaged");
    // The payload's last letter respelled (its unused bits set), the checksum made to match: the same bytes, but
    // not as the format spells them.
    QList<QByteArray> lines = sealed.split('\n');
    lines[2][lines[2].size() - 2] = char(lines[2][lines[2].size() - 2] ^ 0x01);
    const QByteArray respelled = lines[0] + '\n' + lines[1] + '\n' + lines[2] + '\n';
    QTest::newRow("payload spelled otherwise")
        << respelled + "checksum " + QCryptographicHash::hash(respelled, QCryptographicHash::Blake2b_256).toHex() + '\n'
        << password << encrypted_store_vector::PASSWORD + '\n'
        << QByteArray("the encrypted store is damaged");
    QTest::newRow("cut short") << sealed.chopped(10) << password << encrypted_store_vector::PASSWORD + '\n'
                               << QByteArray("the encrypted store is damaged");
    QTest::newRow("a newer version") << QByteArray(sealed).replace("\"version\":1,", "\"version\":2,") << password
                                     << encrypted_store_vector::PASSWORD + '\n'
                                     << QByteArray("it was written by a newer version of Velmar");
    QTest::newRow("plain JSON") << QByteArray(encrypted_store_vector::PLAINTEXT) << password << QByteArray("x\n")
                                << QByteArray("it is not an encrypted Velmar store");
    QTest::newRow("a slot's kind changed")
        << QByteArray(sealed).replace("\"kind\":\"recovery\"", "\"kind\":\"keyring\"") << recovery << QByteArray("x\n")
        << QByteArray("the encrypted store is damaged");
}

void tst_DecryptStore::refuses()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, message);
    QString path = m_sealed;
    if (!file.isEmpty()) {
        path = m_folder.filePath(u"refused.json"_s);
        QVERIFY(file_test::write_file(path, file));
    }
    const Run run = decrypt_store(path, options, input);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, "decrypt_store: " + message + '\n');
}

void tst_DecryptStore::reads_the_terminal_without_echo_data()
{
    QTest::addColumn<bool>("recovery");
    QTest::addColumn<bool>("right");
    QTest::newRow("password") << false << true;
    QTest::newRow("wrong password") << false << false;
    QTest::newRow("recovery key") << true << true;
}

void tst_DecryptStore::reads_the_terminal_without_echo()
{
    QFETCH(bool, recovery);
    QFETCH(bool, right);
    const QByteArray secret = recovery ? m_recovery_key : right ? PASSWORD : QByteArray("not the password");
    const Run run = on_terminal(m_sealed, recovery ? QStringList{u"--recovery-key"_s} : QStringList(),
                                recovery ? "Recovery key: " : "Password: ", secret + '\n');
    QCOMPARE(run.status, right ? 0 : 1);
    QVERIFY2(!run.out.contains(secret), "the secret was echoed");
    // The terminal shows the output with its line feeds as CR LF.
    QVERIFY2(
        run.out.contains(right ? QByteArray(STORE_JSON).replace("\n", "\r\n") : "decrypt_store: wrong password\r\n"),
        run.out.constData());
}

QTEST_GUILESS_MAIN(tst_DecryptStore)
#include "tst_decrypt_store.moc"
