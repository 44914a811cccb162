#pragma once

// A protected secrets folder of its own for each test: real data protection over an owner-only
// key file in a temporary folder, and the ciphers of the two stores over it.

#include "qv_term_desktop/platform/data_protection.h"
#include "qv_term_desktop/runtime/identity/cipher.h"
#include "qv_term_desktop/runtime/identity/passcode_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include <sys/stat.h>

namespace qv::identity::test {

// Protection that is out of reach, as with a locked keyring.
class UnavailableProtection final : public platform::DataProtection {
public:
    platform::Bytes protect(const platform::Bytes&, const platform::Bytes&) const override
    {
        throw platform::DataProtectionUnavailable("keyring locked");
    }
    platform::Bytes unprotect(const platform::Bytes&, const platform::Bytes&) const override
    {
        throw platform::DataProtectionUnavailable("keyring locked");
    }
};

// Cheap scrypt parameters, so that the tests derive in milliseconds.
inline KdfParams quick_params()
{
    KdfParams params = new_params();
    params.n = 16;
    params.r = 1;
    return params;
}

// Runs `work` on another thread (the derivation refuses the GUI thread) and returns its value.
template <class F>
auto off_gui(F work)
{
    return std::async(std::launch::async, std::move(work)).get();
}

inline mode_t mode_of(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 0777;
}

class SecretsFolderTest : public ::testing::Test {
protected:
    SecretsFolderTest()
        : protection(platform::open_data_protection(secrets().toStdString(), nullptr)),
          session_cipher(std::make_shared<DpapiCipher>(protection, session_store_entropy(), true)),
          device_cipher(std::make_shared<DpapiCipher>(protection, device_key_entropy(), false))
    {}

    QString secrets() const { return dir.path() + QStringLiteral("/secrets"); }
    QString path(const char* name) const { return secrets() + u'/' + QString::fromLatin1(name); }
    QByteArray read(const char* name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const char* name, const QByteArray& data) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    QTemporaryDir dir;
    std::shared_ptr<const platform::DataProtection> protection;
    std::shared_ptr<DpapiCipher> session_cipher;
    std::shared_ptr<DpapiCipher> device_cipher;
};

}  // namespace qv::identity::test
