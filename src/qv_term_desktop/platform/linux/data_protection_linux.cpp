/*
 * Encrypts small secrets under a 256-bit master key and settles at start-up where that key lives.
 * open_data_protection reads the record in the secrets folder, takes the key from it or from the
 * vault, and creates a key only when no record exists. It returns either a Protection, which
 * derives an AES-256-GCM key from the entropy on each call, or an Unavailable, which throws from
 * both methods. The key and the record naming its home must be stored before a Protection is
 * handed out, because blobs made under an unsaved key could not be opened later.
 */
#include "qv_term_desktop/platform/data_protection.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {
namespace {

constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t NONCE_BYTES = 12;
constexpr std::size_t TAG_BYTES = 16;
// Blob header, also the associated data: a magic and the format version.
constexpr std::uint8_t HEADER[] = {'Q', 'V', 'D', 'P', 1};
// The array has no terminating NUL, so this is 5, and a blob is 5 + 12 + 16 = 33 bytes longer than
// its secret.
constexpr std::size_t HEADER_BYTES = sizeof(HEADER);
// Salt and info both feed the key derivation: changing a character of either makes the existing
// blobs unreadable.
constexpr std::string_view KDF_SALT = "qv-term/data-protection/salt";
constexpr std::string_view KDF_INFO = "qv-term/data-protection/v1";
constexpr const char* RECORD_NAME = "protection.json";
constexpr std::size_t RECORD_LIMIT = 4096;
constexpr const char* B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to be
// released.
void wipe(Bytes& bytes)
{
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    bytes.clear();
}

void wipe(std::string& text)
{
    if (!text.empty()) {
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}

std::string system_text(int error)
{
    return std::strerror(error);
}

std::string to_base64(const Bytes& data)
{
    // Rounds up to whole groups of three: 32 bytes give 34 / 3 * 4 = 44 characters.
    // EVP_EncodeBlock also writes a NUL after them, which lands on the string's own terminator.
    std::string out((data.size() + 2) / 3 * 4, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Exactly 32 bytes of canonical padded base64, else nothing.
bool key_from_base64(const std::string& text, Bytes& key)
{
    // 32 bytes leave two in the last group of three, so the text ends in exactly one padding sign.
    if (text.size() != 44 || text[43] != '=' || text[42] == '=') {
        return false;
    }
    // EVP_DecodeBlock skips surrounding white space, so the alphabet is checked first. strchr also
    // finds the terminator of B64, hence the separate test for NUL.
    for (std::size_t i = 0; i < 43; ++i) {
        if (std::strchr(B64, text[i]) == nullptr || text[i] == '\0') {
            return false;
        }
    }
    Bytes out(33);
    // The decoder counts padding as a zero byte and reports 44 / 4 * 3 = 33; the surplus byte is
    // cut off below.
    if (EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), 44) != 33) {
        wipe(out);
        return false;
    }
    out.resize(KEY_BYTES);
    // 43 characters carry 258 bits, two more than the key. Encoding again reveals a text in which
    // those two are set, so each key has one accepted spelling.
    if (to_base64(out) != text) {  // non-zero padding bits
        wipe(out);
        return false;
    }
    key = std::move(out);
    return true;
}

// The working protection. The master key is never used for encryption directly, only as input to
// derive, and is wiped with the object.
class Protection final : public DataProtection {
public:
    explicit Protection(Bytes master) : master_(std::move(master)) {}
    ~Protection() override { wipe(master_); }

    // The blob is header, nonce, ciphertext and tag in that order; a 100-byte secret gives 133
    // bytes. GCM keeps the ciphertext as long as the plaintext, so the size is known beforehand
    // and everything is written in place.
    Bytes protect(const Bytes& data, const Bytes& entropy) const override
    {
        Bytes key = derive(entropy);
        Bytes out(HEADER, HEADER + HEADER_BYTES);
        out.resize(HEADER_BYTES + NONCE_BYTES + data.size() + TAG_BYTES);
        std::uint8_t* nonce = out.data() + HEADER_BYTES;
        // Each blob needs a fresh nonce: the same entropy yields the same key, and GCM loses its
        // secrecy and integrity when a key and nonce pair repeats.
        if (RAND_bytes(nonce, static_cast<int>(NONCE_BYTES)) != 1) {
            wipe(key);
            throw DataProtectionFailed("no random bytes for the nonce");
        }
        const bool ok = gcm(true, key, nonce, data.data(), data.size(), out.data() + HEADER_BYTES + NONCE_BYTES,
                            out.data() + out.size() - TAG_BYTES);
        wipe(key);
        if (!ok) {
            throw DataProtectionFailed("encryption failed");
        }
        return out;
    }

    Bytes unprotect(const Bytes& blob, const Bytes& entropy) const override
    {
        // The size test comes first so that memcmp and the subtraction below stay in range. A blob
        // of exactly 33 bytes passes and holds an empty secret.
        if (blob.size() < HEADER_BYTES + NONCE_BYTES + TAG_BYTES ||
            std::memcmp(blob.data(), HEADER, HEADER_BYTES) != 0) {
            throw DataProtectionFailed("not a protected blob");
        }
        Bytes key = derive(entropy);
        const std::size_t length = blob.size() - HEADER_BYTES - NONCE_BYTES - TAG_BYTES;
        Bytes out(length);
        std::uint8_t tag[TAG_BYTES];
        // EVP_CIPHER_CTX_ctrl takes a non-const pointer, so the tag is copied out of the const
        // blob.
        std::memcpy(tag, blob.data() + blob.size() - TAG_BYTES, TAG_BYTES);
        const bool ok = gcm(false, key, blob.data() + HEADER_BYTES, blob.data() + HEADER_BYTES + NONCE_BYTES, length,
                            out.data(), tag);
        wipe(key);
        if (!ok) {
            // Decryption fills the buffer before the tag is checked, so on failure it holds
            // unauthenticated plaintext that must not get out.
            wipe(out);
            throw DataProtectionFailed("the blob does not open");
        }
        return out;
    }

private:
    // Computes the key for one entropy with HKDF. The result depends only on the master key and
    // the entropy, so unprotect arrives at the key protect used; the caller wipes it.
    Bytes derive(const Bytes& entropy) const
    {
        // "No entropy" and any entropy give different keys: the info says which one it is.
        Bytes info(KDF_INFO.begin(), KDF_INFO.end());
        info.push_back(entropy.empty() ? 0 : 1);
        info.insert(info.end(), entropy.begin(), entropy.end());
        Bytes key(KEY_BYTES);
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
        // The context holds its own reference to the algorithm, so this one can go at once;
        // freeing null does nothing.
        EVP_KDF_free(kdf);
        bool ok = false;
        if (ctx) {
            char digest[] = "SHA256";
            // The parameters point at these buffers without copying them, so digest, info and
            // master_ must outlive the derive call.
            OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                OSSL_PARAM_construct_octet_string("key", const_cast<std::uint8_t*>(master_.data()), master_.size()),
                OSSL_PARAM_construct_octet_string("salt", const_cast<char*>(KDF_SALT.data()), KDF_SALT.size()),
                OSSL_PARAM_construct_octet_string("info", info.data(), info.size()),
                OSSL_PARAM_construct_end(),
            };
            ok = EVP_KDF_derive(ctx, key.data(), key.size(), params) == 1;
            EVP_KDF_CTX_free(ctx);
        }
        if (!ok) {
            wipe(key);
            throw DataProtectionFailed("key derivation failed");
        }
        return key;
    }

    // Runs one GCM pass in either direction. `tag` is written when encrypting and read when
    // decrypting.
    static bool gcm(bool encrypt, const Bytes& key, const std::uint8_t* nonce, const std::uint8_t* in,
                    std::size_t length, std::uint8_t* out, std::uint8_t* tag)
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        if (!ctx) {
            return false;
        }
        int n = 0;
        // The order matters: cipher first, then nonce length, then key and nonce. The update
        // without an output buffer feeds the header in as associated data, so a changed header
        // fails the tag.
        bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_BYTES), nullptr) == 1 &&
                  EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), nonce, encrypt ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(ctx, nullptr, &n, HEADER, static_cast<int>(HEADER_BYTES)) == 1;
        if (ok && length > 0) {
            ok = EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(length)) == 1;
        }
        // Decryption needs the expected tag before the final step, which does the comparison;
        // encryption can fetch its tag only after that step.
        if (ok && !encrypt) {
            ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_BYTES), tag) == 1;
        }
        std::uint8_t rest[16];
        ok = ok && EVP_CipherFinal_ex(ctx, rest, &n) == 1;
        if (ok && encrypt) {
            ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_BYTES), tag) == 1;
        }
        EVP_CIPHER_CTX_free(ctx);
        return ok;
    }

    // Holds KEY_BYTES bytes: each path that builds a Protection creates or checks that size.
    Bytes master_;
};

// Stands in when no key could be obtained, so callers hold a non-null object and meet the reason
// as an exception on use.
class Unavailable final : public DataProtection {
public:
    explicit Unavailable(std::string reason) : reason_(std::move(reason)) {}
    Bytes protect(const Bytes&, const Bytes&) const override { throw DataProtectionUnavailable(reason_); }
    Bytes unprotect(const Bytes&, const Bytes&) const override { throw DataProtectionUnavailable(reason_); }

private:
    std::string reason_;
};

// Only `missing` lets start-up go on to create a key; `failed` must stay distinct, or a passing
// read error would replace a key still in use.
enum class ReadResult { ok, missing, failed };

ReadResult read_small_file(const std::string& path, std::string& out, std::string& error)
{
    // With O_NOFOLLOW a symbolic link at this path fails to open and counts as failed, not as
    // missing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            return ReadResult::missing;
        }
        error = "cannot read " + path + ": " + system_text(errno);
        return ReadResult::failed;
    }
    out.clear();
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The message is built before close, which may change errno.
            error = "cannot read " + path + ": " + system_text(errno);
            ::close(fd);
            wipe(out);
            return ReadResult::failed;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
        // Tested after each chunk: exactly 4096 bytes pass, and at most 1024 more are held before
        // the read is given up.
        if (out.size() > RECORD_LIMIT) {
            error = path + " is too large";
            ::close(fd);
            wipe(out);
            return ReadResult::failed;
        }
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    ::close(fd);
    return ReadResult::ok;
}

// Writes the record owner-only through "<name>.tmp", flushed, then renamed over the old one.
bool write_record(const std::string& folder, const std::string& text, std::string& error)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + system_text(errno);
        return false;
    }
    ::chmod(folder.c_str(), 0700);
    const std::string path = folder + "/" + RECORD_NAME;
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    // The unlink above clears a leftover from an interrupted run; O_EXCL then guarantees that the
    // file is newly created here.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot write " + temp + ": " + system_text(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure, otherwise the loop could spin without progress.
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // The data is synced before the rename, so a crash cannot put the record's name on content
    // that never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    const int saved = errno;
    // close stands first in the expression so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + system_text(ok ? errno : saved);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Builds the JSON by hand without escaping, which works because home is one of two fixed words and
// base64 has no character that JSON escapes. An empty key leaves the field out.
std::string record_text(const char* home, const std::string& key_b64)
{
    std::string text = std::string("{\n  \"v\": 1,\n  \"home\": \"") + home + "\"";
    if (!key_b64.empty()) {
        text += ",\n  \"key\": \"" + key_b64 + "\"";
    }
    return text + "\n}";
}

std::shared_ptr<const DataProtection> unavailable(std::string reason, std::string* notice)
{
    if (notice) {
        *notice = reason;
    }
    return std::make_shared<Unavailable>(std::move(reason));
}

std::shared_ptr<const DataProtection> with_new_key_file(const std::string& folder, std::string* notice,
                                                        const std::string& why)
{
    Bytes key(KEY_BYTES);
    if (RAND_bytes(key.data(), static_cast<int>(KEY_BYTES)) != 1) {
        return unavailable("no random bytes for the data-protection key", notice);
    }
    std::string b64 = to_base64(key);
    std::string text = record_text("file", b64);
    std::string error;
    // The key goes to disk before it is used; if that fails it is wiped and never protects
    // anything.
    const bool ok = write_record(folder, text, error);
    wipe(b64);
    wipe(text);
    if (!ok) {
        wipe(key);
        return unavailable(error, notice);
    }
    if (notice) {
        *notice =
            "the data-protection key is kept in the owner-only file " + folder + "/" + RECORD_NAME + " (" + why + ")";
    }
    return std::make_shared<Protection>(std::move(key));
}

}  // namespace

std::shared_ptr<const DataProtection> open_data_protection(const std::string& secrets_folder, MasterKeyVault* vault,
                                                           std::string* notice)
{
    const std::string path = secrets_folder + "/" + RECORD_NAME;
    std::string text;
    std::string error;
    const ReadResult read = read_small_file(path, text, error);
    if (read == ReadResult::failed) {
        return unavailable(error, notice);
    }
    if (read == ReadResult::ok) {
        // The parser ends a text at a NUL byte: a record is the whole file or it is damaged, and a
        // byte-order mark is refused as the other stores of the user folder refuse it.
        const bool whole = text.find('\0') == std::string::npos && text.rfind("\xEF\xBB\xBF", 0) != 0;
        // With exceptions off, parse returns a discarded value for bad syntax, the same value a
        // rejected text gets here. It is not an object, so both end as damaged below.
        nlohmann::json record =
            whole ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json(nlohmann::json::value_t::discarded);
        wipe(text);
        // A record without "v" yields null, which does not equal 1. When one of these checks
        // fails, home stays empty and matches neither known place.
        const auto home = record.is_object() && record.value("v", nlohmann::json()) == 1 && record.contains("home") &&
                                  record["home"].is_string()
                              ? record["home"].get<std::string>()
                              : std::string();
        if (home == "file") {
            Bytes key;
            std::string b64 =
                record.contains("key") && record["key"].is_string() ? record["key"].get<std::string>() : "";
            const bool ok = key_from_base64(b64, key);
            wipe(b64);
            // The parsed document holds its own copy of the key text, separate from b64, so it is
            // wiped as well.
            if (record.contains("key") && record["key"].is_string()) {
                wipe(record["key"].get_ref<std::string&>());
            }
            if (!ok) {
                return unavailable(path + " holds no usable key", notice);
            }
            return std::make_shared<Protection>(std::move(key));
        }
        if (home != "secret_service") {
            return unavailable(path + " is damaged", notice);
        }
        if (!vault) {
            return unavailable("the data-protection key is in the Secret Service, which is not used here", notice);
        }
        Bytes key;
        const MasterKeyVault::Status status = vault->read(key);
        if (status == MasterKeyVault::Status::ok && key.size() == KEY_BYTES) {
            return std::make_shared<Protection>(std::move(key));
        }
        wipe(key);
        if (status == MasterKeyVault::Status::ok) {
            return unavailable("the Secret Service holds a key of the wrong size", notice);
        }
        // With a record present, an empty vault is an error and not a first start: a new key would
        // not open the blobs made under the old one.
        if (status == MasterKeyVault::Status::not_found) {
            return unavailable("the data-protection key is missing from the Secret Service", notice);
        }
        return unavailable("the Secret Service cannot be used: " + vault->last_error(), notice);
    }

    // First start: a key the vault already holds (a record lost on the way) is taken again.
    if (!vault) {
        return with_new_key_file(secrets_folder, notice, "no Secret Service is used");
    }
    Bytes key;
    MasterKeyVault::Status status = vault->read(key);
    // Without a record, a vault entry of the wrong size is treated as absent, so the new key is
    // written to the vault in its place.
    if (status == MasterKeyVault::Status::ok && key.size() != KEY_BYTES) {
        wipe(key);
        status = MasterKeyVault::Status::not_found;
    }
    if (status == MasterKeyVault::Status::not_found) {
        key.assign(KEY_BYTES, 0);
        if (RAND_bytes(key.data(), static_cast<int>(KEY_BYTES)) != 1) {
            wipe(key);
            return unavailable("no random bytes for the data-protection key", notice);
        }
        status = vault->write(key);
    }
    // Reached when the vault could not be read or refused the new key. No record names the vault
    // as home yet, so choosing the key file is still open.
    if (status != MasterKeyVault::Status::ok) {
        wipe(key);
        return with_new_key_file(secrets_folder, notice, "the Secret Service cannot be used: " + vault->last_error());
    }
    // The record follows the vault write, so it never names a vault that has not confirmed the
    // key. If it cannot be saved, the key stays in the vault, where a later start without a record
    // looks first.
    if (!write_record(secrets_folder, record_text("secret_service", {}), error)) {
        wipe(key);
        return unavailable(error, notice);
    }
    return std::make_shared<Protection>(std::move(key));
}

}  // namespace qv::platform
