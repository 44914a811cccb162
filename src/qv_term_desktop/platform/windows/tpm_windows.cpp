/*
 * Creates, uses, re-PINs and deletes named signing keys that stay inside the TPM; callers get only
 * public points and signatures. Each public operation takes the function table from calls(), opens
 * the provider, then opens or creates the key, and sets the PIN on that key handle before the step
 * that depends on it. Failures leave as TpmFailure with the provider's status, except that
 * tpm_available answers false and tpm_delete reports a missing key as false. The only state shared
 * between operations is the function table and its optional override.
 */
#include "qv_term_desktop/platform/tpm.h"
#include "qv_term_desktop/platform/windows/ncrypt_calls.h"
#include "qv_term_desktop/platform/windows/win_text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

// Named P-256 keys in the TPM through NCrypt's platform crypto provider. Each operation opens
// the provider anew and frees every handle it opened on every path. The silent flag goes
// wherever the provider could otherwise show a window: it then fails instead.
namespace qv::platform {
namespace win {
namespace {

// Not owned: a table set here must outlive its use, since calls() hands out a reference to it and
// each Handle keeps one.
std::atomic<const NcryptCalls*> override_calls{nullptr};

template <class F>
bool bind(HMODULE library, const char* name, F& out)
{
    // The cast checks nothing, so the name must belong to the field it fills; a mismatch would
    // only show when the entry is called.
    out = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
    return out != nullptr;
}

}  // namespace

const NcryptCalls* system_ncrypt()
{
    // Loaded at most once, whichever thread comes first.
    static NcryptCalls calls{};
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // The search is confined to the system directory, so a DLL of the same name beside the
        // program is not picked up. The library is never unloaded, which keeps the stored pointers
        // valid for the life of the process.
        const HMODULE library = ::LoadLibraryExW(L"ncrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        loaded =
            library != nullptr && bind(library, "NCryptOpenStorageProvider", calls.open_storage_provider) &&
            bind(library, "NCryptOpenKey", calls.open_key) &&
            bind(library, "NCryptCreatePersistedKey", calls.create_persisted_key) &&
            bind(library, "NCryptSetProperty", calls.set_property) &&
            bind(library, "NCryptFinalizeKey", calls.finalize_key) &&
            bind(library, "NCryptExportKey", calls.export_key) && bind(library, "NCryptSignHash", calls.sign_hash) &&
            bind(library, "NCryptDeleteKey", calls.delete_key) && bind(library, "NCryptFreeObject", calls.free_object);
    });
    // A table with a missing entry is never handed out, so callers need no null check for each
    // function. A failed load is not tried again.
    return loaded ? &calls : nullptr;
}

void use_ncrypt_calls(const NcryptCalls* calls)
{
    override_calls.store(calls);
}

}  // namespace win

namespace {

constexpr const wchar_t* TPM_PROVIDER = L"Microsoft Platform Crypto Provider";
constexpr const wchar_t* KEY_ALGORITHM = L"ECDSA_P256";
constexpr const wchar_t* PUBLIC_BLOB = L"ECCPUBLICBLOB";
constexpr DWORD SILENT = 0x40;  // NCRYPT_SILENT_FLAG
static_assert(SILENT == NCRYPT_SILENT_FLAG);
constexpr std::size_t DIGEST_BYTES = 32;
constexpr std::size_t SIGNATURE_BYTES = 64;
constexpr std::size_t COORDINATE_BYTES = 32;
// An 8-byte header (magic and coordinate length, four bytes each) followed by X and Y: 8 + 2 * 32
// = 72 bytes.
constexpr std::size_t PUBLIC_BLOB_BYTES = 8 + 2 * COORDINATE_BYTES;
// A bound on what we accept from the provider as a public blob.
constexpr DWORD BLOB_LIMIT = 4096;

// "<step>: 0x<status as eight upper-case hex digits>"; status 0 marks a fault found here.
[[noreturn]] void fail(const char* step, SECURITY_STATUS status)
{
    // Made unsigned so that a negative status keeps its bit pattern, both in the text and in the
    // code that the exception carries.
    const auto code = static_cast<std::uint32_t>(status);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    throw TpmFailure(std::string(step) + ": " + hex, code);
}

// The override is looked at first, so with one set ncrypt.dll need not load at all. An operation
// fetches the table once and uses it throughout, so handles are freed through the table that
// opened them.
const win::NcryptCalls& calls()
{
    if (const win::NcryptCalls* fake = win::override_calls.load()) {
        return *fake;
    }
    if (const win::NcryptCalls* system = win::system_ncrypt()) {
        return *system;
    }
    throw TpmFailure("ncrypt.dll недоступна", TPM_NOT_PRESENT);
}

// An NCrypt handle freed when it goes out of scope.
class Handle {
public:
    explicit Handle(const win::NcryptCalls& api) : api_(api) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    NCRYPT_HANDLE* out() { return &handle_; }
    // NCrypt's handle types are all the same pointer-sized integer, so one field can receive a
    // provider or a key.
    NCRYPT_KEY_HANDLE* key_out() { return reinterpret_cast<NCRYPT_KEY_HANDLE*>(&handle_); }
    NCRYPT_PROV_HANDLE* provider_out() { return reinterpret_cast<NCRYPT_PROV_HANDLE*>(&handle_); }
    NCRYPT_HANDLE get() const { return handle_; }
    // The handle is gone without freeing (the call that took it released it).
    void release() { handle_ = 0; }
    void reset()
    {
        if (handle_ != 0) {
            api_.free_object(handle_);
            // Zero marks an empty handle, so a later reset or the destructor does not free it
            // twice.
            handle_ = 0;
        }
    }

private:
    const win::NcryptCalls& api_;
    NCRYPT_HANDLE handle_ = 0;
};

// The PIN as the provider takes it: the (already NFC) text as UTF-16LE with its NUL, whose two
// bytes count in the length. Wiped when done.
class PinBytes {
public:
    // The PIN "1234" becomes five UTF-16 units with the NUL, so size() gives 10 bytes.
    explicit PinBytes(const std::string& pin) : text_(win::widen(pin)) { text_.push_back(L'\0'); }
    ~PinBytes() { win::wipe(text_.data(), text_.size() * sizeof(wchar_t)); }
    PinBytes(const PinBytes&) = delete;
    PinBytes& operator=(const PinBytes&) = delete;
    BYTE* data() { return reinterpret_cast<BYTE*>(text_.data()); }
    DWORD size() const { return static_cast<DWORD>(text_.size() * sizeof(wchar_t)); }

private:
    std::wstring text_;
};

void open_provider(const win::NcryptCalls& api, Handle& provider)
{
    const SECURITY_STATUS status = api.open_storage_provider(provider.provider_out(), TPM_PROVIDER, 0);
    if (status != ERROR_SUCCESS) {
        // After a failed open the output value means nothing, so it is dropped rather than passed
        // to free_object.
        provider.release();
        fail("открытие поставщика TPM", status);
    }
}

// Returns the status instead of throwing, because tpm_delete treats a missing key as an ordinary
// answer while open_existing_key treats it as a failure.
SECURITY_STATUS open_key(const win::NcryptCalls& api, Handle& provider, const std::string& name, Handle& key)
{
    const std::wstring wide = win::widen(name);
    const SECURITY_STATUS status = api.open_key(provider.get(), key.key_out(), wide.c_str(), 0, SILENT);
    if (status != ERROR_SUCCESS) {
        key.release();
    }
    return status;
}

// The provider and a key that must exist, both open; any failure is a TpmFailure.
void open_existing_key(const win::NcryptCalls& api, Handle& provider, const std::string& name, Handle& key)
{
    open_provider(api, provider);
    const SECURITY_STATUS opened = open_key(api, provider, name, key);
    if (opened != ERROR_SUCCESS) {
        fail("открытие ключа TPM", opened);
    }
}

// The property decides what the PIN does: the PIN property sets it on a new key or presents it for
// an existing one, and the change-password property replaces it. The wide copy is wiped even when
// fail throws, as its destructor still runs.
void set_pin(const win::NcryptCalls& api, Handle& key, const wchar_t* property, const std::string& pin,
             const char* step)
{
    PinBytes bytes(pin);
    const SECURITY_STATUS status = api.set_property(key.get(), property, bytes.data(), bytes.size(), 0);
    if (status != ERROR_SUCCESS) {
        fail(step, status);
    }
}

// Exports the public key in two calls, the first for the size and the second for the data, and
// rewrites it as an uncompressed point: 0x04, X, Y, 65 bytes in all.
std::vector<std::uint8_t> public_point(const win::NcryptCalls& api, Handle& key)
{
    DWORD size = 0;
    SECURITY_STATUS status = api.export_key(key.get(), 0, PUBLIC_BLOB, nullptr, nullptr, 0, &size, 0);
    if (status != ERROR_SUCCESS) {
        fail("чтение открытого ключа из TPM", status);
    }
    // Checked before the allocation, so a size reported by the provider cannot ask for an
    // arbitrary amount of memory.
    if (size < PUBLIC_BLOB_BYTES || size > BLOB_LIMIT) {
        fail("открытый ключ TPM неверного размера", 0);
    }
    std::vector<BYTE> blob(size);
    status = api.export_key(key.get(), 0, PUBLIC_BLOB, nullptr, blob.data(), size, &size, 0);
    if (status != ERROR_SUCCESS) {
        fail("чтение открытого ключа из TPM", status);
    }
    std::uint32_t key_length = 0;
    // The second call has rewritten size, so it is checked again before the fixed offsets below
    // are read.
    if (size < PUBLIC_BLOB_BYTES || size > blob.size()) {
        fail("открытый ключ TPM неверного размера", 0);
    }
    std::memcpy(&key_length, blob.data() + 4, sizeof key_length);  // little-endian, as is x64
    if (key_length != COORDINATE_BYTES) {
        fail("открытый ключ TPM не P-256", 0);
    }
    std::vector<std::uint8_t> point;
    point.reserve(1 + 2 * COORDINATE_BYTES);
    point.push_back(0x04);
    // X and Y are already big-endian and adjacent in the blob, as the point format wants them, so
    // they are copied in one piece.
    point.insert(point.end(), blob.begin() + 8, blob.begin() + PUBLIC_BLOB_BYTES);
    return point;
}

}  // namespace

// Asks only whether the provider opens; no key is touched and no PIN is needed. A missing
// ncrypt.dll makes calls() throw, which also counts as unavailable.
bool tpm_available()
{
    try {
        const win::NcryptCalls& api = calls();
        Handle provider(api);
        if (api.open_storage_provider(provider.provider_out(), TPM_PROVIDER, 0) != ERROR_SUCCESS) {
            provider.release();
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::uint8_t> tpm_create(const std::string& name, const std::string& pin)
{
    const win::NcryptCalls& api = calls();
    Handle provider(api);
    open_provider(api, provider);
    // Declared after the provider so that it is destroyed first: the key handle is freed while its
    // provider is still open. The other operations keep the same order.
    Handle key(api);
    const std::wstring wide = win::widen(name);
    // Without the overwrite flag, a name already in use makes this call fail and leaves the
    // existing key as it was.
    SECURITY_STATUS status = api.create_persisted_key(provider.get(), key.key_out(), KEY_ALGORITHM, wide.c_str(), 0, 0);
    if (status != ERROR_SUCCESS) {
        key.release();
        fail("создание ключа в TPM", status);
    }
    // The PIN has to be set before finalize_key, which is the step that stores the key. If setting
    // it fails, the unfinished key is dropped with its handle.
    set_pin(api, key, NCRYPT_PIN_PROPERTY, pin, "установка PIN ключа TPM");
    status = api.finalize_key(key.get(), SILENT);
    if (status != ERROR_SUCCESS) {
        fail("сохранение ключа в TPM", status);
    }
    return public_point(api, key);
}

std::vector<std::vector<std::uint8_t>> tpm_sign(const std::string& name, const std::string& pin,
                                                const std::vector<std::vector<std::uint8_t>>& digests)
{
    // All digests are checked before the TPM is used, so one of the wrong length fails the whole
    // batch without a PIN being presented.
    for (const auto& digest : digests) {
        if (digest.size() != DIGEST_BYTES) {
            throw TpmFailure("подпись в TPM: дайджест не из 32 байт", 0);
        }
    }
    const win::NcryptCalls& api = calls();
    Handle provider(api);
    Handle key(api);
    open_existing_key(api, provider, name, key);
    // Set once on the key handle, which then serves every digest in the loop.
    set_pin(api, key, NCRYPT_PIN_PROPERTY, pin, "ввод PIN ключа TPM");
    std::vector<std::vector<std::uint8_t>> signatures;
    signatures.reserve(digests.size());
    for (const auto& digest : digests) {
        // Copied because the call takes a pointer to non-const bytes.
        std::vector<BYTE> input(digest.begin(), digest.end());
        std::vector<std::uint8_t> signature(SIGNATURE_BYTES);
        DWORD length = 0;
        const SECURITY_STATUS status = api.sign_hash(key.get(), nullptr, input.data(), static_cast<DWORD>(input.size()),
                                                     signature.data(), SIGNATURE_BYTES, &length, SILENT);
        if (status != ERROR_SUCCESS) {
            // One failure ends the batch: signatures already made are discarded, so the caller
            // gets one for each digest, in order, or none.
            fail("подпись в TPM", status);
        }
        // The buffer holds r and s at 32 bytes each; the result is cut to the length reported, and
        // the cap keeps the resize from growing it.
        signature.resize(std::min<std::size_t>(length, SIGNATURE_BYTES));
        signatures.push_back(std::move(signature));
    }
    return signatures;
}

void tpm_change_pin(const std::string& name, const std::string& old_pin, const std::string& new_pin)
{
    const win::NcryptCalls& api = calls();
    Handle provider(api);
    Handle key(api);
    open_existing_key(api, provider, name, key);
    set_pin(api, key, NCRYPT_PIN_PROPERTY, old_pin, "ввод PIN ключа TPM");
    // Must follow the old PIN on the same handle, since that is what authorizes the change.
    set_pin(api, key, NCRYPT_PCP_CHANGEPASSWORD_PROPERTY, new_pin, "смена PIN ключа TPM");
}

bool tpm_delete(const std::string& name)
{
    const win::NcryptCalls& api = calls();
    Handle provider(api);
    open_provider(api, provider);
    Handle key(api);
    const SECURITY_STATUS opened = open_key(api, provider, name, key);
    // Compared as unsigned, the form in which TpmFailure carries its codes too.
    if (static_cast<std::uint32_t>(opened) == TPM_NO_KEY) {
        return false;
    }
    if (opened != ERROR_SUCCESS) {
        fail("открытие ключа TPM", opened);
    }
    const SECURITY_STATUS status = api.delete_key(key.get(), 0);
    if (status != ERROR_SUCCESS) {
        fail("удаление ключа из TPM", status);  // the key handle is freed on the way out
    }
    key.release();  // the deletion released it
    return true;
}

}  // namespace qv::platform
