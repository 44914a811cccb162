/*
 * Carries out each key operation as one self-contained transaction: with_store takes the
 * process-wide lock and hands over the folder and TCTI, and operations that need the TPM open a
 * Session, which connects, loads what is needed and flushes it at the end. No key stays in the TPM
 * between calls, so the key file is the only lasting state. Failed steps leave as TpmFailure
 * through fail and check, with library codes translated by status_of. set_tpm_store has to come
 * first; until then with_store reports that no TPM is present.
 */
#include "qv_term_desktop/platform/linux/tpm_key_file.h"
#include "qv_term_desktop/platform/tpm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_tctildr.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

// Named P-256 signing keys in the TPM through the tpm2-tss ESAPI. Each key is a child of the
// standard ECC storage primary of the owner hierarchy (made again from its template for each
// operation: the TPM derives the same primary from its seed every time), created with an
// authorisation value derived from the PIN and subject to the TPM's dictionary-attack
// protection. The TPM hands out the key's public and wrapped private parts; they are kept in an
// owner-only file per name, which only this TPM can load.
namespace qv::platform {
namespace {

constexpr const char* SYSTEM_TPM = "/dev/tpmrm0";
constexpr std::size_t DIGEST_BYTES = 32;
// Size of one P-256 coordinate and also of r and s in a signature; shorter values from the TPM are
// padded to it.
constexpr std::size_t COORDINATE_BYTES = 32;
constexpr std::uint32_t TPM_STATUS_BASE = 0x80280000u;
// Goes into every key's authorisation value. With another label the same PIN gives another value,
// so keys already on disk would refuse their correct PINs.
constexpr const char* PIN_LABEL = "qv-term/tpm-key-auth/v1";

struct Store {
    std::mutex lock;  // one TPM operation at a time in this process
    std::string folder;
    std::string tcti;
    // Set by set_tpm_store when the folder is not empty; with_store refuses to run a body while it
    // is false.
    bool placed = false;
};

Store& store()
{
    // Built at first use, so a call made while other static objects are still being set up finds
    // it ready.
    static Store instance;
    return instance;
}

// The TPM's response codes as statuses: 0x80280000 plus the code without the handle, session
// or parameter number it names (so a wrong PIN on any session reads the same). Failures of the
// library's own layers keep their code; a TPM that cannot be reached is not present.
std::uint32_t status_of(TSS2_RC rc)
{
    const TSS2_RC layer = rc & TSS2_RC_LAYER_MASK;
    if (layer == TSS2_TPM_RC_LAYER) {
        // Format-one codes (bit 7 set) keep the parameter flag in bit 6 and the handle, session or
        // parameter number in bits 8 to 11; the mask 0xBF clears both. A wrong PIN on session 1
        // arrives as 0x98E, becomes 0x8E and is reported as 0x8028008E. Other codes keep their low
        // 12 bits, so the lock-out 0x921 becomes 0x80280921, which is TPM_LOCKED_OUT.
        const TSS2_RC code = (rc & TPM2_RC_FMT1) != 0 ? (rc & 0xBFu) : (rc & 0xFFFu);
        return TPM_STATUS_BASE | code;
    }
    if (layer == TSS2_TCTI_RC_LAYER) {
        return TPM_NOT_PRESENT;
    }
    return rc;
}

// The status goes into the text for people and into the exception for callers to compare. Status 0
// marks failures without a system code, such as a failed file write. Because this does not return,
// the switches below need no break after it.
[[noreturn]] void fail(const char* step, std::uint32_t status)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    throw TpmFailure(std::string(step) + ": " + hex, status);
}

// Throws on anything but success and leaves the clean-up to the objects in the caller's scope:
// Owned frees, Session flushes and closes, Auth wipes.
void check(TSS2_RC rc, const char* step)
{
    if (rc != TSS2_RC_SUCCESS) {
        fail(step, status_of(rc));
    }
}

// Memory the library hands out, freed with its own call.
template <class T>
struct Owned {
    ~Owned() { Esys_Free(p); }
    T* p = nullptr;
};

// One connection to the TPM with the primary loaded; everything is flushed and closed on every
// path.
class Session {
public:
    explicit Session(const std::string& tcti)
    {
        // Only the default device is tested as a file. A configured TCTI may be something else,
        // such as a simulator's socket, and shows its failure when it is initialised.
        if (tcti.empty() && ::access(SYSTEM_TPM, R_OK | W_OK) != 0) {
            fail("TPM недоступен", TPM_NOT_PRESENT);
        }
        const std::string conf = tcti.empty() ? std::string("device:") + SYSTEM_TPM : tcti;
        if (Tss2_TctiLdr_Initialize(conf.c_str(), &tcti_) != TSS2_RC_SUCCESS) {
            tcti_ = nullptr;
            fail("подключение к TPM", TPM_NOT_PRESENT);
        }
        if (Esys_Initialize(&esys_, tcti_, nullptr) != TSS2_RC_SUCCESS) {
            esys_ = nullptr;
            // A constructor that throws gets no destructor call, so the connection opened above
            // must be closed here.
            Tss2_TctiLdr_Finalize(&tcti_);
            fail("подключение к TPM", TPM_NOT_PRESENT);
        }
    }
    ~Session()
    {
        // A handle is still ESYS_TR_NONE when the session did not get as far as loading it, for
        // instance after a probe or a failed load.
        for (ESYS_TR handle : {key_, primary_}) {
            if (handle != ESYS_TR_NONE) {
                Esys_FlushContext(esys_, handle);
            }
        }
        // The ESAPI context talks through the TCTI and does not close one it was given, so the
        // context goes first and the TCTI is closed separately.
        Esys_Finalize(&esys_);
        Tss2_TctiLdr_Finalize(&tcti_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ESYS_CONTEXT* esys() const { return esys_; }

    void probe()
    {
        // One random byte needs no key and no PIN, yet shows that the TPM answers commands, which
        // an open connection alone does not.
        Owned<TPM2B_DIGEST> random;
        check(Esys_GetRandom(esys_, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, 1, &random.p), "проверка TPM");
    }

    // The storage primary of the owner hierarchy from the standard ECC P-256 template.
    ESYS_TR primary()
    {
        // One primary serves the whole session: load creates it, and tpm_change_pin asks again for
        // the parent and gets the same handle.
        if (primary_ != ESYS_TR_NONE) {
            return primary_;
        }
        // The primary depends on the seed and on this template together. Changing a field here
        // gives a different parent, and key files already written would no longer load.
        TPM2B_PUBLIC in{};
        TPMT_PUBLIC& area = in.publicArea;
        area.type = TPM2_ALG_ECC;
        area.nameAlg = TPM2_ALG_SHA256;
        // Restricted together with decrypt makes this a storage key, which wraps children and
        // requires the symmetric cipher set below. Its own authorisation is empty, so it is exempt
        // from the lock-out count by NODA.
        area.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                                TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_NODA | TPMA_OBJECT_RESTRICTED |
                                TPMA_OBJECT_DECRYPT;
        area.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_AES;
        area.parameters.eccDetail.symmetric.keyBits.aes = 128;
        area.parameters.eccDetail.symmetric.mode.aes = TPM2_ALG_CFB;
        area.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
        area.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
        area.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
        // The coordinates are 32 zero bytes each, not empty buffers; the sizes are part of the
        // template too.
        area.unique.ecc.x.size = COORDINATE_BYTES;
        area.unique.ecc.y.size = COORDINATE_BYTES;
        const TPM2B_SENSITIVE_CREATE sensitive{};
        const TPM2B_DATA outside{};
        const TPML_PCR_SELECTION pcrs{};
        Owned<TPM2B_PUBLIC> out;
        Owned<TPM2B_CREATION_DATA> creation;
        Owned<TPM2B_DIGEST> hash;
        Owned<TPMT_TK_CREATION> ticket;
        // ESYS_TR_PASSWORD sends the authorisation value that ESAPI holds for the owner hierarchy.
        // None is set here, so the empty one is used.
        check(Esys_CreatePrimary(esys_, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive, &in,
                                 &outside, &pcrs, &primary_, &out.p, &creation.p, &hash.p, &ticket.p),
              "создание первичного ключа TPM");
        return primary_;
    }

    // Use this once per session, since key_ has room for one handle and the destructor flushes
    // only that one.
    ESYS_TR load(const TpmKeyParts& parts, const TPM2B_AUTH& auth)
    {
        const ESYS_TR parent = primary();
        TPM2B_PUBLIC public_part{};
        TPM2B_PRIVATE private_part{};
        if (!unmarshal(parts, public_part, private_part)) {
            fail("ключ TPM повреждён", TPM_NO_KEY);
        }
        check(
            Esys_Load(esys_, parent, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &private_part, &public_part, &key_),
            "загрузка ключа в TPM");
        // This only records the value in the ESAPI context. A wrong PIN is therefore not noticed
        // here but at the first command that uses the key, in tpm_sign or tpm_change_pin.
        check(Esys_TR_SetAuth(esys_, key_, &auth), "ввод PIN ключа TPM");
        return key_;
    }

    // Each part must decode and be used up to its last byte, so a part with trailing bytes counts
    // as damaged even if its beginning is valid.
    static bool unmarshal(const TpmKeyParts& parts, TPM2B_PUBLIC& public_part, TPM2B_PRIVATE& private_part)
    {
        std::size_t at = 0;
        if (Tss2_MU_TPM2B_PUBLIC_Unmarshal(parts.public_part.data(), parts.public_part.size(), &at, &public_part) !=
                TSS2_RC_SUCCESS ||
            at != parts.public_part.size()) {
            return false;
        }
        // The offset is input as well as output: without the reset the private part would be read
        // from where the public part ended.
        at = 0;
        return Tss2_MU_TPM2B_PRIVATE_Unmarshal(parts.private_part.data(), parts.private_part.size(), &at,
                                               &private_part) == TSS2_RC_SUCCESS &&
               at == parts.private_part.size();
    }

private:
    TSS2_TCTI_CONTEXT* tcti_ = nullptr;
    ESYS_CONTEXT* esys_ = nullptr;
    ESYS_TR primary_ = ESYS_TR_NONE;
    ESYS_TR key_ = ESYS_TR_NONE;
};

// The key's authorisation value: SHA-256 over a label and the PIN text, so the PIN itself never
// reaches the TPM or its bus.
class Auth {
public:
    explicit Auth(const std::string& pin)
    {
        value.size = DIGEST_BYTES;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned length = 0;
        // The label is hashed with its terminating zero, which marks where the PIN begins. If no
        // context could be allocated the chain stops before using it, and the free below accepts
        // null.
        const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                        EVP_DigestUpdate(ctx, PIN_LABEL, std::strlen(PIN_LABEL) + 1) == 1 &&
                        EVP_DigestUpdate(ctx, pin.data(), pin.size()) == 1 &&
                        EVP_DigestFinal_ex(ctx, value.buffer, &length) == 1 && length == DIGEST_BYTES;
        EVP_MD_CTX_free(ctx);
        if (!ok) {
            // The destructor does not run when the constructor throws, so a partly written value
            // is wiped here.
            OPENSSL_cleanse(&value, sizeof value);
            fail("вычисление PIN ключа TPM", 0);
        }
    }
    ~Auth() { OPENSSL_cleanse(&value, sizeof value); }
    Auth(const Auth&) = delete;
    Auth& operator=(const Auth&) = delete;

    TPM2B_AUTH value{};
};

template <class T, class Marshal>
std::vector<std::uint8_t> marshalled(const T& value, Marshal marshal)
{
    // The buffer starts larger than the struct and is then cut to the number of bytes the
    // marshaller reports in at.
    std::vector<std::uint8_t> out(sizeof(T) + 16);
    std::size_t at = 0;
    check(marshal(&value, out.data(), out.size(), &at), "запись ключа TPM");
    out.resize(at);
    return out;
}

void append_padded(std::vector<std::uint8_t>& out, const TPM2B_ECC_PARAMETER& value)
{
    // The numbers are big-endian, so padding goes in front: a 31-byte coordinate becomes one zero
    // byte followed by its 31 bytes. Both callers reject values above 32 bytes first, which keeps
    // the offset below at 0.
    const std::size_t size = std::min<std::size_t>(value.size, COORDINATE_BYTES);
    out.insert(out.end(), COORDINATE_BYTES - size, 0);
    out.insert(out.end(), value.buffer + (value.size - size), value.buffer + value.size);
}

std::vector<std::uint8_t> point_of(const TPM2B_PUBLIC& key)
{
    const TPMS_ECC_POINT& ecc = key.publicArea.unique.ecc;
    if (key.publicArea.type != TPM2_ALG_ECC || ecc.x.size > COORDINATE_BYTES || ecc.y.size > COORDINATE_BYTES) {
        fail("открытый ключ TPM не P-256", 0);
    }
    // The leading 0x04 marks an uncompressed point; with x and y at 32 bytes each the result is 65
    // bytes.
    std::vector<std::uint8_t> point{0x04};
    append_padded(point, ecc.x);
    append_padded(point, ecc.y);
    return point;
}

// The store's place under its lock; no place means no TPM.
template <class F>
auto with_store(F&& body)
{
    Store& s = store();
    // Held until the body returns or throws, so the references passed to it cannot change
    // meanwhile. The mutex is not recursive: a body that called one of the public functions here
    // would lock up.
    const std::lock_guard guard(s.lock);
    if (!s.placed) {
        fail("хранилище ключей TPM не задано", TPM_NOT_PRESENT);
    }
    return body(s.folder, s.tcti);
}

TpmKeyParts read_key(const std::string& folder, const std::string& name)
{
    TpmKeyParts parts;
    switch (read_tpm_key_file(folder, name, parts)) {
    case TpmKeyRead::ok:
        return parts;
    case TpmKeyRead::missing:
        fail("нет ключа TPM с таким именем", TPM_NO_KEY);
    case TpmKeyRead::damaged:
        // A damaged file gets the same status as a missing one, as neither yields a usable key;
        // only the text differs. A file that could not be read leaves with status 0 instead.
        fail("файл ключа TPM повреждён", TPM_NO_KEY);
    case TpmKeyRead::failed:
        break;
    }
    fail("чтение файла ключа TPM", 0);
}

}  // namespace

void set_tpm_store(const std::string& key_folder, const std::string& tcti)
{
    Store& s = store();
    const std::lock_guard guard(s.lock);
    s.folder = key_folder;
    s.tcti = tcti;
    // An empty folder takes the store out of use again, and later operations fail with
    // TPM_NOT_PRESENT.
    s.placed = !key_folder.empty();
}

bool tpm_available()
{
    try {
        return with_store([](const std::string&, const std::string& tcti) {
            Session session(tcti);
            session.probe();
            return true;
        });
    } catch (...) {
        return false;
    }
}

std::vector<std::uint8_t> tpm_create(const std::string& name, const std::string& pin)
{
    return with_store([&](const std::string& folder, const std::string& tcti) {
        // Spares the TPM a pointless key creation. The write at the end decides for good, since
        // another process may take the name in between.
        if (tpm_key_file_exists(folder, name)) {
            fail("ключ TPM с таким именем уже есть", TPM_KEY_EXISTS);
        }
        Session session(tcti);
        const Auth auth(pin);
        TPM2B_SENSITIVE_CREATE sensitive{};
        sensitive.sensitive.userAuth = auth.value;
        TPM2B_PUBLIC in{};
        TPMT_PUBLIC& area = in.publicArea;
        area.type = TPM2_ALG_ECC;
        area.nameAlg = TPM2_ALG_SHA256;
        // No NODA: wrong PINs count towards the TPM's lock-out.
        area.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                                TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_SIGN_ENCRYPT;
        area.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_NULL;
        // The scheme is fixed in the key itself, so tpm_sign has to ask for the same ECDSA with
        // SHA-256.
        area.parameters.eccDetail.scheme.scheme = TPM2_ALG_ECDSA;
        area.parameters.eccDetail.scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
        area.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
        area.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
        const TPM2B_DATA outside{};
        const TPML_PCR_SELECTION pcrs{};
        Owned<TPM2B_PRIVATE> private_part;
        Owned<TPM2B_PUBLIC> public_part;
        Owned<TPM2B_CREATION_DATA> creation;
        Owned<TPM2B_DIGEST> hash;
        Owned<TPMT_TK_CREATION> ticket;
        const ESYS_TR parent = session.primary();
        const TSS2_RC rc =
            Esys_Create(session.esys(), parent, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive, &in, &outside,
                        &pcrs, &private_part.p, &public_part.p, &creation.p, &hash.p, &ticket.p);
        // The result is checked only after the wipe, because check may throw and would leave the
        // authorisation value on the stack.
        OPENSSL_cleanse(&sensitive, sizeof sensitive);
        check(rc, "создание ключа в TPM");
        // Taken before the file is written, so a key of unexpected form fails without leaving a
        // file behind.
        std::vector<std::uint8_t> point = point_of(*public_part.p);
        const TpmKeyParts parts{marshalled(*public_part.p, Tss2_MU_TPM2B_PUBLIC_Marshal),
                                marshalled(*private_part.p, Tss2_MU_TPM2B_PRIVATE_Marshal)};
        switch (write_tpm_key_file(folder, name, parts, false)) {
        case TpmKeyWrite::ok:
            return point;
        case TpmKeyWrite::exists:
            fail("ключ TPM с таким именем уже есть", TPM_KEY_EXISTS);
        case TpmKeyWrite::failed:
            break;
        }
        fail("запись файла ключа TPM", 0);
    });
}

std::vector<std::vector<std::uint8_t>> tpm_sign(const std::string& name, const std::string& pin,
                                                const std::vector<std::vector<std::uint8_t>>& digests)
{
    // Checked before the lock and the TPM are touched, so one wrong digest fails the whole call
    // with nothing signed. The copy below relies on this size.
    for (const auto& digest : digests) {
        if (digest.size() != DIGEST_BYTES) {
            fail("подпись в TPM: дайджест не из 32 байт", 0);
        }
    }
    return with_store([&](const std::string& folder, const std::string& tcti) {
        const TpmKeyParts parts = read_key(folder, name);
        Session session(tcti);
        const Auth auth(pin);
        const ESYS_TR key = session.load(parts, auth.value);
        TPMT_SIG_SCHEME scheme{};
        scheme.scheme = TPM2_ALG_ECDSA;
        scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
        // An empty ticket under the null hierarchy says that the TPM did not compute the digest
        // itself. It accepts that because the key is not restricted.
        TPMT_TK_HASHCHECK validation{};
        validation.tag = TPM2_ST_HASHCHECK;
        validation.hierarchy = TPM2_RH_NULL;
        std::vector<std::vector<std::uint8_t>> signatures;
        signatures.reserve(digests.size());
        // The key is loaded once and its recorded authorisation serves each signature. The first
        // refusal throws, so a wrong PIN costs one failed attempt however many digests there are,
        // and no partial list is returned.
        for (const auto& digest : digests) {
            TPM2B_DIGEST input{};
            input.size = DIGEST_BYTES;
            std::memcpy(input.buffer, digest.data(), DIGEST_BYTES);
            Owned<TPMT_SIGNATURE> signature;
            check(Esys_Sign(session.esys(), key, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &input, &scheme,
                            &validation, &signature.p),
                  "подпись в TPM");
            const TPMS_SIGNATURE_ECC& ecdsa = signature.p->signature.ecdsa;
            if (signature.p->sigAlg != TPM2_ALG_ECDSA || ecdsa.signatureR.size > COORDINATE_BYTES ||
                ecdsa.signatureS.size > COORDINATE_BYTES) {
                fail("подпись TPM неверной формы", 0);
            }
            std::vector<std::uint8_t> out;
            out.reserve(2 * COORDINATE_BYTES);
            append_padded(out, ecdsa.signatureR);
            append_padded(out, ecdsa.signatureS);
            signatures.push_back(std::move(out));
        }
        return signatures;
    });
}

void tpm_change_pin(const std::string& name, const std::string& old_pin, const std::string& new_pin)
{
    with_store([&](const std::string& folder, const std::string& tcti) {
        TpmKeyParts parts = read_key(folder, name);
        Session session(tcti);
        const Auth old_auth(old_pin);
        const Auth new_auth(new_pin);
        const ESYS_TR key = session.load(parts, old_auth.value);
        Owned<TPM2B_PRIVATE> changed;
        // The TPM checks the old PIN here and returns the private part wrapped anew. The key file
        // is untouched so far, so a failure up to this point leaves the old PIN in force.
        check(Esys_ObjectChangeAuth(session.esys(), key, session.primary(), ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                    ESYS_TR_NONE, &new_auth.value, &changed.p),
              "смена PIN ключа TPM");
        // Only the private part carries the authorisation value; the public part read from the
        // file is written back as it was.
        parts.private_part = marshalled(*changed.p, Tss2_MU_TPM2B_PRIVATE_Marshal);
        if (write_tpm_key_file(folder, name, parts, true) != TpmKeyWrite::ok) {
            fail("запись файла ключа TPM", 0);
        }
        return 0;
    });
}

bool tpm_delete(const std::string& name)
{
    // Works on the file alone and opens no Session, so a key can be deleted while the TPM is out
    // of reach, provided the store has been set.
    return with_store([&](const std::string& folder, const std::string&) {
        switch (remove_tpm_key_file(folder, name)) {
        case TpmKeyRemove::removed:
            return true;
        case TpmKeyRemove::missing:
            return false;
        case TpmKeyRemove::failed:
            break;
        }
        fail("удаление файла ключа TPM", 0);
    });
}

}  // namespace qv::platform
