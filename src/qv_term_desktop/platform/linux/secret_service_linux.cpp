#include "qv_term_desktop/platform/data_protection.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <openssl/crypto.h>

// The desktop's Secret Service through QtKeychain. Its jobs are asynchronous: each call here runs
// one job in a local event loop and waits, so it is made once at start-up, before the windows
// exist, and may wait while the desktop asks the user to unlock the keyring.
namespace qv::platform {
namespace {

constexpr const char* SERVICE = "qv-term";
constexpr const char* ENTRY = "data-protection-key";
constexpr int WAIT_MS = 120000;

class SecretServiceVault final : public MasterKeyVault {
public:
    Status read(Bytes& key) override
    {
        QKeychain::ReadPasswordJob job(QString::fromLatin1(SERVICE));
        job.setKey(QString::fromLatin1(ENTRY));
        const Status status = run(job);
        if (status == Status::ok) {
            QByteArray data = job.binaryData();
            key.assign(data.cbegin(), data.cend());
            OPENSSL_cleanse(data.data(), static_cast<std::size_t>(data.size()));
        }
        return status;
    }

    Status write(const Bytes& key) override
    {
        QKeychain::WritePasswordJob job(QString::fromLatin1(SERVICE));
        job.setKey(QString::fromLatin1(ENTRY));
        QByteArray data(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size()));
        job.setBinaryData(data);
        OPENSSL_cleanse(data.data(), static_cast<std::size_t>(data.size()));
        return run(job);
    }

    std::string last_error() const override { return error_; }

private:
    Status run(QKeychain::Job& job)
    {
        if (!QCoreApplication::instance()) {
            error_ = "no application object";
            return Status::no_service;
        }
        job.setAutoDelete(false);
        job.setInsecureFallback(false);  // never a plain-text copy in the settings
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        bool finished = false;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(WAIT_MS);
        job.start();
        if (!finished) {
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (!finished) {
            error_ = "the Secret Service did not answer in time";
            return Status::unavailable;
        }
        error_ = job.errorString().toStdString();
        switch (job.error()) {
        case QKeychain::NoError:
            return Status::ok;
        case QKeychain::EntryNotFound:
            return Status::not_found;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            return Status::no_service;
        default:
            return Status::unavailable;
        }
    }

    std::string error_;
};

}  // namespace

std::unique_ptr<MasterKeyVault> secret_service_vault()
{
    return std::make_unique<SecretServiceVault>();
}

}  // namespace qv::platform
