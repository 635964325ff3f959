#pragma once

// Account links that a reader must refuse without quoting them: a missing "&", "=", "/" or "?" runs the secret,
// the issuer or the name into the text of the type or of a value, and a reason quoting that text would show them
// in the editor, the restore preview and the report that goes on the clipboard unmarked.
#include <QList>
#include <QString>
#include <QStringList>

namespace hostile_links {

inline const QString SECRET = QStringLiteral("KRSXG5CTMVRXEZLUKN2XAZLS");
inline const QString ISSUER = QStringLiteral("Example");
inline const QString NAME = QStringLiteral("alice");

struct HostileLink
{
    QString case_name;
    QString link;
    QString text;   // the type or the value the reason is about, as the link writes it
    QString reason; // the parser's refusal
};

inline QList<HostileLink> links()
{
    const QString s = SECRET;
    const QString not_a_number = QStringLiteral("The link's \"%1\" parameter is not a positive whole number");
    const QString unknown_algorithm =
        QStringLiteral("Unknown algorithm: only SHA1, SHA256 and SHA512 accounts are supported");
    const QString unknown_type =
        QStringLiteral("Unknown account type: only TOTP, HOTP and Steam accounts are supported");
    return {
        {QStringLiteral("digits run into the secret"),
         QStringLiteral("otpauth://totp/Example:alice?digits=8secret=%1&secret=%1").arg(s),
         QStringLiteral("8secret=%1").arg(s), not_a_number.arg(QStringLiteral("digits"))},
        {QStringLiteral("digits run into the issuer"),
         QStringLiteral("otpauth://totp/alice?secret=%1&digits=8issuer=Example").arg(s),
         QStringLiteral("8issuer=Example"), not_a_number.arg(QStringLiteral("digits"))},
        {QStringLiteral("period run into the secret"),
         QStringLiteral("otpauth://totp/Example:alice?issuer=Example&period=30secret=%1&secret=%1").arg(s),
         QStringLiteral("30secret=%1").arg(s), not_a_number.arg(QStringLiteral("period"))},
        {QStringLiteral("period run into the issuer"),
         QStringLiteral("otpauth://totp/alice?secret=%1&period=30issuer=Example").arg(s),
         QStringLiteral("30issuer=Example"), not_a_number.arg(QStringLiteral("period"))},
        {QStringLiteral("algorithm run into the secret"),
         QStringLiteral("otpauth://totp/Example:alice?algorithm=SHA1secret=%1&secret=%1").arg(s),
         QStringLiteral("SHA1secret=%1").arg(s), unknown_algorithm},
        {QStringLiteral("an algorithm we name, run into the secret"),
         QStringLiteral("otpauth://totp/Example:alice?secret=%1&algorithm=SHA256secret=%1").arg(s),
         QStringLiteral("SHA256secret=%1").arg(s), unknown_algorithm},
        {QStringLiteral("algorithm run into the issuer"),
         QStringLiteral("otpauth://totp/alice?secret=%1&algorithm=sha512issuer=Example").arg(s),
         QStringLiteral("sha512issuer=Example"), unknown_algorithm},
        {QStringLiteral("type without its / and ?, run into the secret"),
         QStringLiteral("otpauth://totp:alice&secret=%1").arg(s), QStringLiteral("totp:alice&secret=%1").arg(s),
         unknown_type},
        {QStringLiteral("type run into the whole query"),
         QStringLiteral("otpauth://totp&secret=%1&issuer=Example&digits=8").arg(s),
         QStringLiteral("totp&secret=%1&issuer=Example&digits=8").arg(s), unknown_type},
        {QStringLiteral("type run into the label, a colon for its /"),
         QStringLiteral("otpauth://totp:Example:alice?secret=%1").arg(s), QStringLiteral("totp:Example:alice"),
         unknown_type},
        {QStringLiteral("a secret run into its parameter's name, a broken value after it"),
         QStringLiteral("otpauth://totp/Example:alice?issuer=Example&secret") + s + QStringLiteral("=%E2%82&secret=") +
             s,
         QStringLiteral("secret%1").arg(s), QStringLiteral("Invalid UTF-8 text in an unknown parameter of the link")},
    };
}

// Whether message holds any run of length characters of text, in the same case.
inline bool quotes_part_of(const QString &message, const QString &text, qsizetype length = 4)
{
    for (qsizetype i = 0; i + length <= text.size(); ++i) {
        if (message.contains(QStringView(text).sliced(i, length))) {
            return true;
        }
    }
    return false;
}

// Whether message quotes the link: a part of its secret, issuer or name, or the text it is about.
inline bool quotes_the_link(const QString &message, const HostileLink &link)
{
    return message.contains(link.text) || quotes_part_of(message, SECRET) || quotes_part_of(message, ISSUER) ||
           quotes_part_of(message, NAME);
}

} // namespace hostile_links
