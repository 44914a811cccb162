/*
 * Runs the TPM functions against an in-memory key store reached through the NcryptCalls function
 * table. The fixture installs FAKE_CALLS, the functions under test call through it, and the fake
 * calls read and change the single global `fake`. There a handle is the address of an Object in
 * `live`, while `keys` holds what outlasts the handles. Except for free_object, the fake calls
 * pass through Fake::step before they do their work, which logs them and can make them fail. Tests
 * then look at results, log, flags and handles still live.
 */
#include "qv_term_desktop/platform/tpm.h"
#include "qv_term_desktop/platform/windows/ncrypt_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Wine has no platform crypto provider: the NCrypt calls are answered by a small in-memory
// provider that keeps keys by name with their PIN, and that a test can make fail at one step.
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr SECURITY_STATUS AUTH_FAILED = static_cast<SECURITY_STATUS>(0x8028008Eu);

struct StoredKey {
    std::wstring pin;  // as received, NUL included
    // Takes the place of key material: exported points and signatures are built from it, so a test
    // can tell which key made them.
    std::uint8_t seed = 0;
};

struct Object {
    bool provider = false;
    std::wstring name;       // a key's
    std::wstring pin;        // the PIN set on this handle
    // False between create_key and finalize; in that time a PIN is stored on the handle without
    // being compared with `keys`.
    bool finalized = false;  // a key being created
    std::uint8_t seed = 0;
};

struct Fake {
    std::wstring provider_name;
    std::map<std::wstring, StoredKey> keys;
    // Owns the objects: make() adds them, drop() deletes them, and TearDown reports and deletes
    // what remains.
    std::set<Object*> live;
    std::vector<std::string> calls;
    std::map<std::string, SECURITY_STATUS> fail_at;  // call name -> status it returns
    DWORD flags_seen_open = 0;
    DWORD flags_seen_sign = 0;
    DWORD flags_seen_finalize = 0;
    std::uint8_t next_seed = 1;
    DWORD public_key_length = 32;

    // Logs the call even when it is told to fail, so counts over `calls` include failed attempts.
    // ERROR_SUCCESS is 0, which is why callers can test the result in an `if` and return it at
    // once.
    SECURITY_STATUS step(const std::string& name)
    {
        calls.push_back(name);
        const auto it = fail_at.find(name);
        return it == fail_at.end() ? ERROR_SUCCESS : it->second;
    }
    NCRYPT_HANDLE make(Object object)
    {
        auto* made = new Object(std::move(object));
        live.insert(made);
        return reinterpret_cast<NCRYPT_HANDLE>(made);
    }
    // Looks the address up before anything reads through it, so a zero, foreign or already dropped
    // handle gives nullptr instead of a bad access.
    Object* of(NCRYPT_HANDLE handle)
    {
        auto* object = reinterpret_cast<Object*>(handle);
        return live.count(object) ? object : nullptr;
    }
    // An unknown handle is a no-op: `live` holds no nullptr to erase, and deleting nullptr does
    // nothing.
    void drop(NCRYPT_HANDLE handle)
    {
        Object* object = of(handle);
        live.erase(object);
        delete object;
    }
} fake;

std::wstring pin_from(const BYTE* bytes, DWORD length)
{
    // The length is in bytes and wchar_t has 2 of them on Windows: "1234" with its NUL arrives as
    // 10 bytes and gives 5 characters.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes), length / sizeof(wchar_t));
}

SECURITY_STATUS WINAPI open_provider(NCRYPT_PROV_HANDLE* out, LPCWSTR name, DWORD)
{
    if (const SECURITY_STATUS s = fake.step("open_provider")) {
        return s;
    }
    fake.provider_name = name;
    *out = fake.make({true});
    return ERROR_SUCCESS;
}

SECURITY_STATUS WINAPI open_key(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE* out, LPCWSTR name, DWORD spec,
                                DWORD flags)
{
    // Recorded before step(), so the flags are known even for a call made to fail.
    fake.flags_seen_open = flags;
    if (const SECURITY_STATUS s = fake.step("open_key")) {
        return s;
    }
    if (!fake.of(provider) || spec != 0) {
        return NTE_INVALID_HANDLE;
    }
    // A handle to a stored key starts out finalized, which makes a later set_pin compare against
    // the stored PIN.
    const auto it = fake.keys.find(name);
    if (it == fake.keys.end()) {
        return NTE_BAD_KEYSET;
    }
    *out = fake.make({false, name, {}, true, it->second.seed});
    return ERROR_SUCCESS;
}

SECURITY_STATUS WINAPI create_key(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE* out, LPCWSTR algorithm, LPCWSTR name,
                                  DWORD spec, DWORD flags)
{
    if (const SECURITY_STATUS s = fake.step("create")) {
        return s;
    }
    // Pins down the algorithm and the zero spec and flags, so a create call with other arguments
    // fails with a status instead of going unnoticed.
    if (!fake.of(provider) || std::wstring(algorithm) != L"ECDSA_P256" || spec != 0 || flags != 0) {
        return NTE_INVALID_PARAMETER;
    }
    // A key enters `keys` in finalize(), so one that was created but not finalized does not block
    // its name.
    if (fake.keys.count(name)) {
        return NTE_EXISTS;
    }
    *out = fake.make({false, name, {}, false, fake.next_seed++});
    return ERROR_SUCCESS;
}

SECURITY_STATUS WINAPI set_property(NCRYPT_HANDLE handle, LPCWSTR property, PBYTE bytes, DWORD length, DWORD)
{
    Object* key = fake.of(handle);
    const std::wstring which = property;
    // Setting and changing a PIN share this entry point, so they get separate step names that a
    // test can fail or count on their own. The name is chosen before the property is checked: one
    // that is not supported is logged as change_pin.
    if (const SECURITY_STATUS s = fake.step(which == L"SmartCardPin" ? "set_pin" : "change_pin")) {
        return s;
    }
    if (!key) {
        return NTE_INVALID_HANDLE;
    }
    if (which == L"SmartCardPin") {
        key->pin = pin_from(bytes, length);
        // On a stored key the PIN is an authorisation and must match, NUL included. On a new key
        // it is only kept for finalize().
        if (key->finalized && fake.keys.at(key->name).pin != key->pin) {
            return AUTH_FAILED;
        }
        return ERROR_SUCCESS;
    }
    if (which == L"PCP_CHANGEPASSWORD") {
        // Replaces the stored PIN only; the copy on this handle keeps the old value.
        fake.keys.at(key->name).pin = pin_from(bytes, length);
        return ERROR_SUCCESS;
    }
    return NTE_NOT_SUPPORTED;
}

SECURITY_STATUS WINAPI finalize(NCRYPT_KEY_HANDLE handle, DWORD flags)
{
    fake.flags_seen_finalize = flags;
    if (const SECURITY_STATUS s = fake.step("finalize")) {
        return s;
    }
    Object* key = fake.of(handle);
    key->finalized = true;
    // From here on the key outlives its handle, since PIN and seed are copied out of the Object.
    fake.keys[key->name] = {key->pin, key->seed};
    return ERROR_SUCCESS;
}

SECURITY_STATUS WINAPI export_key(NCRYPT_KEY_HANDLE handle, NCRYPT_KEY_HANDLE, LPCWSTR type, NCryptBufferDesc*,
                                  PBYTE out, DWORD size, DWORD* written, DWORD)
{
    if (const SECURITY_STATUS s = fake.step("export")) {
        return s;
    }
    Object* key = fake.of(handle);
    if (!key || std::wstring(type) != L"ECCPUBLICBLOB") {
        return NTE_INVALID_PARAMETER;
    }
    *written = 72;
    // The size query of the two-call pattern: 8 header bytes plus 32 for X and 32 for Y make 72.
    // It counts as an "export" step like the real export.
    if (out == nullptr) {
        return ERROR_SUCCESS;
    }
    if (size < 72) {
        return NTE_BUFFER_TOO_SMALL;
    }
    const DWORD magic = 0x31534345;
    std::memcpy(out, &magic, 4);
    // Taken from `fake` so that a test can announce a coordinate length that does not fit the
    // bytes that follow.
    std::memcpy(out + 4, &fake.public_key_length, 4);
    for (int i = 0; i < 64; ++i) {
        // Rising bytes expose a shifted copy: with seed 1 the blob's byte 8 is 1 and its byte 71
        // is 1 + 63 = 64.
        out[8 + i] = static_cast<BYTE>(key->seed + i);
    }
    return ERROR_SUCCESS;
}

// A stand-in signature: the digest, then the key's seed, so that order and key can be checked.
SECURITY_STATUS WINAPI sign(NCRYPT_KEY_HANDLE handle, VOID* padding, PBYTE digest, DWORD digest_length, PBYTE out,
                            DWORD size, DWORD* written, DWORD flags)
{
    fake.flags_seen_sign = flags;
    if (const SECURITY_STATUS s = fake.step("sign")) {
        return s;
    }
    Object* key = fake.of(handle);
    if (!key || padding != nullptr || digest_length != 32 || size != 64) {
        return NTE_INVALID_PARAMETER;
    }
    std::memcpy(out, digest, 32);
    std::memset(out + 32, key->seed, 32);
    *written = 64;
    return ERROR_SUCCESS;
}

SECURITY_STATUS WINAPI delete_key(NCRYPT_KEY_HANDLE handle, DWORD)
{
    // A failing delete returns before drop(), so the handle stays live and the caller still has to
    // free it.
    if (const SECURITY_STATUS s = fake.step("delete")) {
        return s;
    }
    Object* key = fake.of(handle);
    fake.keys.erase(key->name);
    fake.drop(handle);  // the call releases the handle
    return ERROR_SUCCESS;
}

SECURITY_STATUS WINAPI free_object(NCRYPT_HANDLE handle)
{
    // No step() here: frees cannot be made to fail and do not show in `calls`.
    if (!fake.of(handle)) {
        ADD_FAILURE() << "a handle freed twice or never opened";
        return NTE_INVALID_HANDLE;
    }
    fake.drop(handle);
    return ERROR_SUCCESS;
}

// The initialisers are positional, so their order has to follow the members of NcryptCalls.
const qv::platform::win::NcryptCalls FAKE_CALLS = {open_provider, open_key, create_key, set_property, finalize,
                                                   export_key,    sign,     delete_key, free_object};

class WindowsTpm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts the seeds at 1 again, which the expected point bytes rely on.
        fake = Fake{};
        qv::platform::win::use_ncrypt_calls(&FAKE_CALLS);
    }
    void TearDown() override
    {
        EXPECT_TRUE(fake.live.empty()) << fake.live.size() << " handle(s) left open";
        // SetUp overwrites the set without freeing what it points to, so leaked objects are
        // deleted here once they have been reported.
        for (Object* object : fake.live) {
            delete object;
        }
        qv::platform::win::use_ncrypt_calls(nullptr);
    }
};

Bytes digest(std::uint8_t fill)
{
    return Bytes(32, fill);
}

// Gives 0 both when nothing is thrown and when the failure itself carries status 0. An exception
// of another type passes through and fails the test.
std::uint32_t status_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const qv::platform::TpmFailure& e) {
        return e.status;
    }
    return 0;
}

TEST_F(WindowsTpm, CreateSignChangePinDelete)
{
    using namespace qv::platform;
    ASSERT_TRUE(tpm_available());
    EXPECT_EQ(fake.provider_name, L"Microsoft Platform Crypto Provider");

    const Bytes point = tpm_create("Quenvale Velthorn device key", "1234");
    ASSERT_EQ(point.size(), 65u);
    EXPECT_EQ(point[0], 0x04);
    EXPECT_EQ(point[1], 1);    // X starts at the blob's byte 8
    EXPECT_EQ(point[64], 64);  // Y ends at its byte 71
    EXPECT_EQ(fake.flags_seen_finalize, DWORD(NCRYPT_SILENT_FLAG));
    // The PIN arrives as UTF-16 with its NUL counted.
    EXPECT_EQ(fake.keys.at(L"Quenvale Velthorn device key").pin, std::wstring(L"1234\0", 5));

    const auto signatures =
        tpm_sign("Quenvale Velthorn device key", "1234", {digest(0xA1), digest(0xB2), digest(0xC3)});
    ASSERT_EQ(signatures.size(), 3u);
    EXPECT_EQ(signatures[0][0], 0xA1);
    EXPECT_EQ(signatures[2][0], 0xC3);
    EXPECT_EQ(signatures[1].size(), 64u);
    EXPECT_EQ(fake.flags_seen_open, DWORD(NCRYPT_SILENT_FLAG));
    EXPECT_EQ(fake.flags_seen_sign, DWORD(NCRYPT_SILENT_FLAG));
    // One authorisation for the whole batch.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "set_pin"), 2);

    tpm_change_pin("Quenvale Velthorn device key", "1234", "пароль-5678");
    EXPECT_EQ(fake.keys.at(L"Quenvale Velthorn device key").pin, std::wstring(L"пароль-5678") + L'\0');
    EXPECT_EQ(tpm_sign("Quenvale Velthorn device key", "пароль-5678", {digest(1)}).size(), 1u);
    // The old PIN no longer equals the stored one, so set_property answers AUTH_FAILED, and that
    // status has to arrive unchanged.
    EXPECT_EQ(status_of([] { tpm_sign("Quenvale Velthorn device key", "1234", {digest(1)}); }), 0x8028008Eu);

    EXPECT_TRUE(tpm_delete("Quenvale Velthorn device key"));
    // With the key gone, open_key answers NTE_BAD_KEYSET; deletion reports that as false and not
    // as an exception.
    EXPECT_FALSE(tpm_delete("Quenvale Velthorn device key"));
    EXPECT_TRUE(fake.keys.empty());
}

TEST_F(WindowsTpm, StatusesReachTheCallerAsThePartsName)
{
    using namespace qv::platform;
    tpm_create("k", "1");
    EXPECT_EQ(status_of([] { tpm_create("k", "1"); }), TPM_KEY_EXISTS);
    try {
        tpm_sign("missing", "1", {digest(0)});
        FAIL() << "signed with no key";
    } catch (const TpmFailure& e) {
        EXPECT_EQ(e.status, TPM_NO_KEY);
        const std::string text = e.what();
        // The message has to end in the raw status, which takes 10 characters in hex; 0x80090016
        // is NTE_BAD_KEYSET.
        EXPECT_EQ(text.substr(text.size() - 10), "0x80090016");
    }
    EXPECT_EQ(status_of([] { tpm_change_pin("missing", "1", "2"); }), TPM_NO_KEY);
}

TEST_F(WindowsTpm, EveryFailingStepFreesWhatItOpened)
{
    using namespace qv::platform;
    // set_pin appears twice because creating and signing reach it with different keys open: one
    // unfinished, one stored. The create rows use "new", since "k" is already in the store and
    // would be refused as existing.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"open_provider", [] { tpm_create("new", "1"); }},
        {"create", [] { tpm_create("new", "1"); }},
        {"set_pin", [] { tpm_create("new", "1"); }},
        {"finalize", [] { tpm_create("new", "1"); }},
        {"export", [] { tpm_create("new", "1"); }},
        {"open_key", [] { tpm_sign("k", "1", {digest(0)}); }},
        {"set_pin", [] { tpm_sign("k", "1", {digest(0)}); }},
        {"sign",
         [] {
             tpm_sign("k", "1", {digest(0), digest(1)});
         }},
        {"change_pin", [] { tpm_change_pin("k", "1", "2"); }},
        {"delete", [] { tpm_delete("k"); }},
    };
    for (const auto& [step, call] : steps) {
        SCOPED_TRACE(step);
        // A creation that fails at export has already stored "new", so the store is rebuilt with
        // just "k" before the next step.
        fake.keys.clear();
        fake.fail_at.clear();
        fake.keys[L"k"] = {std::wstring(L"1") + L'\0', 9};
        fake.fail_at[step] = NTE_DEVICE_NOT_READY;
        // SECURITY_STATUS is signed and the failure's status is not, hence the cast.
        EXPECT_EQ(status_of(call), static_cast<std::uint32_t>(NTE_DEVICE_NOT_READY));
        EXPECT_TRUE(fake.live.empty()) << fake.live.size() << " handle(s) left open";
    }
}

TEST_F(WindowsTpm, AProviderThatCannotBeOpenedIsNoTpm)
{
    fake.fail_at["open_provider"] = NTE_PROV_DLL_NOT_FOUND;
    EXPECT_FALSE(qv::platform::tpm_available());
}

TEST_F(WindowsTpm, BadShapesAreRefused)
{
    using namespace qv::platform;
    tpm_create("k", "1");
    const auto calls_before = fake.calls.size();
    // One byte short of the 32 that a digest needs.
    EXPECT_EQ(status_of([] { tpm_sign("k", "1", {Bytes(31, 0)}); }), 0u);
    EXPECT_EQ(fake.calls.size(), calls_before);  // refused before any call
    // The blob keeps its 72 bytes but now claims 48 per coordinate, which would take 8 + 96 = 104.
    fake.public_key_length = 48;
    EXPECT_THROW(tpm_create("other", "1"), TpmFailure);
}

// A plain TEST, so SetUp does not run and FAKE_CALLS is not installed for it.
TEST(WindowsTpmSystem, WineHasNoPlatformProvider)
{
    // Whatever ncrypt.dll this system has, asking never throws.
    EXPECT_NO_THROW(qv::platform::tpm_available());
}

}  // namespace
