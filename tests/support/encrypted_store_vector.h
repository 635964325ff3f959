#pragma once

// The inputs of the encrypted store's test vector (docs/encrypted-store.md, tests/data/encrypted_store_vector.txt).
#include <QByteArray>
#include <QString>

namespace encrypted_store_vector {

// Counting bytes, a run for each input, so a reader sees at once which one a value is.
inline QByteArray counting(int first, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes.append(char(first + i));
    }
    return bytes;
}

inline const QByteArray DATA_KEY = counting(0x00, 32);
inline const QByteArray PASSWORD = "test vector pässwörd"; // UTF-8, as typed
inline const QByteArray PASSWORD_SALT = counting(0x20, 16);
inline const QByteArray PASSWORD_NONCE = counting(0x30, 24);
inline const QByteArray RECOVERY_KEY = counting(0x50, 20);
inline const QByteArray RECOVERY_SALT = counting(0x70, 16);
inline const QByteArray RECOVERY_NONCE = counting(0x80, 24);
inline const QByteArray PAYLOAD_NONCE = counting(0xa0, 24);
// The store's JSON, as a plain accounts.json holds it.
inline const QByteArray PLAINTEXT = R"({
  "accounts": {
    "list": [
      {
        "name": "alice@example.com",
        "secret": "JBSWY3DPEHPK3PXP",
        "issuer": "Example"
      }
    ]
  }
}
)";
inline const QString FILE_PATH = QStringLiteral(TEST_DATA_DIR "/encrypted_store_vector.txt");

} // namespace encrypted_store_vector
