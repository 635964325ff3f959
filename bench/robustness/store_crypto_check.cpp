// The store for kill_crypto_loop.sh, and its check after each kill of velmar encrypt, decrypt or change-password.
//
//   store_crypto_check seed DIR N                  writes DIR/accounts.json, N accounts in the clear, as the app
//                                                  writes it
//   store_crypto_check check DIR PLAIN [PASSWORD...]
//                                                  opens DIR/accounts.json as the app does (which removes the
//                                                  temporaries of interrupted writes): it must be the file PLAIN
//                                                  byte for byte, or PLAIN's text sealed under one of the
//                                                  passwords, and nothing else may be left in DIR. Prints "plain"
//                                                  or "password K" (the first password is 1); exits 1 otherwise.
#include "store/json_store.h"
#include "store/store_encryption.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>

using store_encryption::SecureBytes;

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(message));
    std::exit(1);
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

int seed(const QString &dir, int accounts)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < accounts; ++i) {
        list.push_back({{"name", "seed-" + std::to_string(i) + "@example.com"},
                        {"issuer", "Example " + std::to_string(i % 50)},
                        {"secret", "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"},
                        {"digits", 6},
                        {"period", 30}});
    }
    QString error;
    std::optional<JsonStore> store = JsonStore::open(QDir(dir).filePath(QStringLiteral("accounts.json")), &error);
    if (!store || !store->put("accounts", {{"list", list}}, &error)) {
        fail(error);
    }
    return 0;
}

int check(const QString &dir, const QString &plain_path, const QStringList &passwords)
{
    const QString path = QDir(dir).filePath(QStringLiteral("accounts.json"));
    const QByteArray plain = read_file(plain_path);
    const QByteArray bytes = read_file(path);
    JsonStore::Key key;
    QString found = QStringLiteral("plain");
    if (!store_encryption::looks_encrypted(bytes)) {
        if (bytes != plain) {
            fail(
                QStringLiteral("the plain store is neither the old file nor the new one (%1 bytes)").arg(bytes.size()));
        }
    } else {
        store_encryption::Refusal refusal = store_encryption::Refusal::None;
        const std::optional<store_encryption::Envelope> envelope = store_encryption::read_envelope(bytes, &refusal);
        if (!envelope) {
            fail(QStringLiteral("the encrypted store does not read: ") + store_encryption::refusal_message(refusal));
        }
        for (qsizetype i = 0; i < passwords.size() && !key; ++i) {
            const SecureBytes password = SecureBytes::from(passwords.at(i));
            key = store_encryption::StoreKey::unlock_with_password(*envelope, password);
            found = QStringLiteral("password %1").arg(i + 1);
        }
        if (!key) {
            fail(QStringLiteral("none of the passwords opens the encrypted store"));
        }
        const std::optional<SecureBytes> text = key->open(*envelope, &refusal);
        if (!text || text->view() != plain) {
            fail(QStringLiteral("the encrypted store does not hold the accounts"));
        }
    }
    QString error;
    if (!JsonStore::open(path, &error, key)) {
        fail(QStringLiteral("the store does not open: ") + error);
    }
    QStringList left = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.removeAll(QStringLiteral("accounts.json"));
    if (!left.isEmpty()) {
        fail(QStringLiteral("left beside the store after opening it: ") + left.join(u' '));
    }
    std::printf("%s\n", qPrintable(found));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("seed")) {
        return seed(arguments.at(2), arguments.at(3).toInt());
    }
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("check")) {
        return check(arguments.at(2), arguments.at(3), arguments.mid(4));
    }
    std::fputs("usage: store_crypto_check seed DIR N | check DIR PLAIN [PASSWORD...]\n", stderr);
    return 2;
}
