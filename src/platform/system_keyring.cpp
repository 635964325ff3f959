#include "platform/system_keyring.h"

#ifdef VELMAR_HAS_KEYRING

#include <qt6keychain/keychain.h>

using store_encryption::SecureBytes;

namespace {

class QtKeychainKeyring final : public Keyring
{
public:
    using Keyring::Keyring;

protected:
    void store_text(const QString &entry, SecureBytes text, TextAnswer answer) override
    {
        auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(SERVICE));
        job->setKey(entry);
        QString line = QString::fromLatin1(text.chars(), qsizetype(text.size()));
        job->setTextData(line); // the job keeps its own UTF-8 copy until it is deleted, after it finishes
        store_encryption::wipe(line);
        run(job, [answer](QKeychain::Job *job) { answer(outcome_of(job), {}, reason_of(job)); });
    }

    void read_text(const QString &entry, TextAnswer answer) override
    {
        auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(SERVICE));
        job->setKey(entry);
        run(job, [answer](QKeychain::Job *job) {
            const Outcome outcome = outcome_of(job);
            if (outcome != Outcome::Done) {
                answer(outcome, {}, reason_of(job));
                return;
            }
            QString line = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
            SecureBytes text = SecureBytes::from(line);
            store_encryption::wipe(line);
            answer(outcome, std::move(text), {});
        });
    }

    void remove_entry(const QString &entry, TextAnswer answer) override
    {
        auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(SERVICE));
        job->setKey(entry);
        run(job, [answer](QKeychain::Job *job) { answer(outcome_of(job), {}, reason_of(job)); });
    }

private:
    template <typename Finished>
    void run(QKeychain::Job *job, Finished finished)
    {
        // Never a plain file where the platform has no keyring.
        job->setInsecureFallback(false);
        // No parent: the job lives until the keyring has answered it (the backends' callbacks point at it) and then
        // deletes itself; an answer for a keyring object that is gone by then goes nowhere.
        job->setAutoDelete(true);
        connect(job, &QKeychain::Job::finished, this, finished);
        job->start();
    }

    static Outcome outcome_of(const QKeychain::Job *job)
    {
        switch (job->error()) {
        case QKeychain::NoError:
            return Outcome::Done;
        case QKeychain::EntryNotFound:
            return Outcome::NotFound;
        default:
            return Outcome::Failed;
        }
    }

    static QString reason_of(const QKeychain::Job *job)
    {
        if (job->error() == QKeychain::NoError) {
            return {};
        }
        const QString said = job->errorString();
        return said.isEmpty() ? QStringLiteral("keyring error %1").arg(int(job->error())) : said;
    }
};

} // namespace

std::unique_ptr<Keyring> make_system_keyring(QObject *parent) { return std::make_unique<QtKeychainKeyring>(parent); }

#else

std::unique_ptr<Keyring> make_system_keyring(QObject *) { return nullptr; }

#endif
