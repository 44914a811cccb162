#include "qv_term_desktop/platform/data_protection.h"
#include "qv_term_desktop/platform/windows/win_text.h"

#include <windows.h>

#include <dpapi.h>

#include <limits>

// The system's data protection of the signed-in Windows user: a blob opens only for the same
// user and with exactly the same entropy. No description, no prompt (UI forbidden), never the
// machine-wide scope.
namespace qv::platform {
namespace {

// One byte of storage for an empty input: the API wants a buffer even for length 0.
struct Input {
    explicit Input(const Bytes& bytes) : copy(bytes)
    {
        if (bytes.size() > std::numeric_limits<DWORD>::max()) {
            throw DataProtectionFailed("data too large for data protection");
        }
        if (copy.empty()) {
            copy.push_back(0);
        }
        blob.cbData = static_cast<DWORD>(bytes.size());
        blob.pbData = copy.data();
    }
    ~Input() { win::wipe(copy.data(), copy.size()); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    Bytes copy;
    DATA_BLOB blob{};
};

// Copies the system's output out and frees it on every path; `secret` output is wiped first.
Bytes take_output(DATA_BLOB& out, bool secret)
{
    Bytes bytes;
    try {
        bytes.assign(out.pbData, out.pbData + out.cbData);
    } catch (...) {
        if (secret) {
            win::wipe(out.pbData, out.cbData);
        }
        ::LocalFree(out.pbData);
        throw;
    }
    if (secret) {
        win::wipe(out.pbData, out.cbData);
    }
    ::LocalFree(out.pbData);
    return bytes;
}

class Dpapi final : public DataProtection {
public:
    Bytes protect(const Bytes& data, const Bytes& entropy) const override
    {
        Input in(data);
        Input salt(entropy);
        DATA_BLOB out{};
        if (!::CryptProtectData(&in.blob, nullptr, entropy.empty() ? nullptr : &salt.blob, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            throw DataProtectionFailed("CryptProtectData: " + win::system_message(::GetLastError()));
        }
        return take_output(out, false);
    }

    Bytes unprotect(const Bytes& blob, const Bytes& entropy) const override
    {
        Input in(blob);
        Input salt(entropy);
        DATA_BLOB out{};
        if (!::CryptUnprotectData(&in.blob, nullptr, entropy.empty() ? nullptr : &salt.blob, nullptr, nullptr,
                                  CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            throw DataProtectionFailed("CryptUnprotectData: " + win::system_message(::GetLastError()));
        }
        return take_output(out, true);
    }
};

}  // namespace

std::unique_ptr<MasterKeyVault> secret_service_vault()
{
    return nullptr;  // the system keeps the key; there is nothing to store besides
}

std::shared_ptr<const DataProtection> open_data_protection(const std::string&, MasterKeyVault*, std::string* notice)
{
    if (notice) {
        notice->clear();
    }
    return std::make_shared<Dpapi>();
}

}  // namespace qv::platform
