#pragma once

#include "translations/tr_key.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Reading QR codes out of a picture (a file handed to the app, an image on the clipboard) and choosing the
// account link among them. What is read is untrusted: the link only goes on to the key URI parser and the
// editor, and its text (it holds a secret) never reaches a log.
namespace qr_reading {

// The reasons are in English; the editor or the notice shows them in the interface language.
inline const QString NO_CODE_TEXT = TR_KEY("No QR code found in the picture");
inline const QString NOT_A_LINK_TEXT = TR_KEY("This QR code is not an account link");
// A migration link holds several accounts: the app hands it to "Restore / import"; where nothing takes it,
// this says where it belongs.
inline const QString MIGRATION_TEXT =
    TR_KEY("This QR code holds a migration link (otpauth-migration://) of several accounts: open it with "
           "Restore / import");

// The text of every QR code found in picture, in the reader's order; empty when there is none (or the picture
// is null). Codes turned by any angle and small codes in a large picture are looked for too.
QStringList read_qr_texts(const QImage &picture);

// What a picture's codes come to: the account links for the editor, or the message that says why there is none.
struct Choice
{
    QStringList links;             // one link to open, or several for the user to pick from
    QString message;               // empty when there are links
    QStringList migration_links{}; // without account links: the migration links, for a restore to read
    bool no_picture = false;       // a file that holds no picture Velmar reads: another reader may take it
};

// The account links among texts (those starting with "otpauth:" in any case, as the editor takes them): every
// distinct one, of any type, in the reader's order, the ones the parser refuses too (the editor then says why).
// Without one, MIGRATION_TEXT, with every distinct migration link, when a code is one, else NOT_A_LINK_TEXT, or
// NO_CODE_TEXT when texts is empty.
Choice choose_account_link(const QStringList &texts);

// read_qr_texts, then choose_account_link.
inline Choice read_account_link(const QImage &picture) { return choose_account_link(read_qr_texts(picture)); }

} // namespace qr_reading

// Reads pictures on a pool thread, so a large one (a 1920x1080 picture takes tens of milliseconds) does not
// stall the window, and hands the choice back on this object's thread. Only the latest request counts: a
// result that a newer request overtook is dropped, and so is every result once the reader is gone.
class QrReader : public QObject
{
    Q_OBJECT

public:
    using Work = std::function<qr_reading::Choice()>;
    using Done = std::function<void(const qr_reading::Choice &)>;

    explicit QrReader(QObject *parent = nullptr);

    // work runs on a pool thread and touches only what it holds; done then runs on this object's thread.
    void read(Work work, Done done);
    // Drops the outstanding request's result, for a link that came after it.
    void drop_pending();
    // A request's result is still to come.
    bool busy() const { return m_busy; }

private:
    quint64 m_serial = 0; // the latest request's
    bool m_busy = false;
};
