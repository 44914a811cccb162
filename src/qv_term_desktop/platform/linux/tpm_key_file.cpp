/*
 * Keeps the public and private part of a key in one small file per key name. A file is a fixed
 * header followed by the two parts, each behind a two-byte length, and reading accepts it only if
 * everything fits exactly. Writing fills and syncs a temporary file in the same folder, then gives
 * it the final name in one step, so readers never meet a half-written key. Creating and removing a
 * key also sync the folder.
 */
#include "qv_term_desktop/platform/linux/tpm_key_file.h"

#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {
namespace {

constexpr std::uint8_t MAGIC[] = {'Q', 'V', 'T', 'K', 1};
constexpr std::size_t FILE_LIMIT = 4096;
constexpr std::size_t NAME_HASH_HEX = 32;

// Hex of the first 16 bytes of the SHA-256, so characters such as a slash in the name cannot
// affect the path. Changing the hash or its length would leave existing files unfindable.
std::string name_hash(const std::string& name)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(name.data(), name.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length && out.size() < NAME_HASH_HEX; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

// The length goes high byte first: 300 bytes are announced as 1, 44. The size must fit 16 bits,
// which the writer checks beforehand.
void put_part(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& part)
{
    out.push_back(static_cast<std::uint8_t>(part.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(part.size()));
    out.insert(out.end(), part.begin(), part.end());
}

// Needs at to be no larger than in.size(), or the unsigned subtraction would wrap. On success at
// moves past the part, ready for the next one.
bool take_part(const std::vector<std::uint8_t>& in, std::size_t& at, std::vector<std::uint8_t>& part)
{
    if (in.size() - at < 2) {
        return false;
    }
    const std::size_t length = (std::size_t(in[at]) << 8) | in[at + 1];
    at += 2;
    if (length == 0 || in.size() - at < length) {
        return false;
    }
    part.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    return true;
}

// A single write may take only some of the bytes, so the loop goes on from where the last one
// stopped.
bool write_all(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Syncing a file does not make its directory entry durable; that takes a sync of the folder. This
// is best effort, and a failure is not reported.
void sync_folder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string tpm_key_file_path(const std::string& folder, const std::string& name)
{
    return folder + "/tpm-key-" + name_hash(name) + ".bin";
}

// lstat does not follow links, so even a dangling symbolic link counts as existing.
bool tpm_key_file_exists(const std::string& folder, const std::string& name)
{
    struct stat info {};
    return ::lstat(tpm_key_file_path(folder, name).c_str(), &info) == 0;
}

TpmKeyRead read_tpm_key_file(const std::string& folder, const std::string& name, TpmKeyParts& parts)
{
    // A symbolic link in the file's place makes the open fail, which is reported as failed and not
    // as missing.
    const int fd = ::open(tpm_key_file_path(folder, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? TpmKeyRead::missing : TpmKeyRead::failed;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return TpmKeyRead::failed;
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Checked after each chunk, so the buffer never holds more than 4096 + 1024 bytes, however
        // large the file is.
        if (bytes.size() > FILE_LIMIT) {
            ::close(fd);
            return TpmKeyRead::damaged;
        }
    }
    ::close(fd);
    std::size_t at = sizeof MAGIC;
    TpmKeyParts read;
    // The order matters: the size test guards both the memcmp and the subtraction in take_part.
    // The last test refuses bytes left over after the second part.
    if (bytes.size() < sizeof MAGIC || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0 ||
        !take_part(bytes, at, read.public_part) || !take_part(bytes, at, read.private_part) || at != bytes.size()) {
        return TpmKeyRead::damaged;
    }
    // The caller's parts change only once the whole file has been accepted.
    parts = std::move(read);
    return TpmKeyRead::ok;
}

TpmKeyWrite write_tpm_key_file(const std::string& folder, const std::string& name, const TpmKeyParts& parts,
                               bool replace)
{
    // A larger size would lose its high bits in the two-byte length: 65536 would be written as 0.
    if (parts.public_part.size() > 0xFFFF || parts.private_part.size() > 0xFFFF) {
        return TpmKeyWrite::failed;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return TpmKeyWrite::failed;
    }
    std::vector<std::uint8_t> bytes(MAGIC, MAGIC + sizeof MAGIC);
    put_part(bytes, parts.public_part);
    put_part(bytes, parts.private_part);
    const std::string path = tpm_key_file_path(folder, name);
    static std::atomic<unsigned> counter{0};
    const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return TpmKeyWrite::failed;
    }
    // The umask can remove bits from the mode given to open, while fchmod sets it exactly. The
    // data is synced before the file gets its final name, so a crash cannot leave that name on
    // missing content.
    bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    TpmKeyWrite result = TpmKeyWrite::failed;
    if (ok && replace) {
        result = ::rename(temp.c_str(), path.c_str()) == 0 ? TpmKeyWrite::ok : TpmKeyWrite::failed;
    } else if (ok) {
        // link() never replaces: two creators cannot both win the name.
        result = ::link(temp.c_str(), path.c_str()) == 0 ? TpmKeyWrite::ok
                 : errno == EEXIST                       ? TpmKeyWrite::exists
                                                         : TpmKeyWrite::failed;
    }
    // A successful rename has used up the temporary name. After link both names lead to the same
    // file, so the temporary one must go.
    if (result != TpmKeyWrite::ok || !replace) {
        ::unlink(temp.c_str());
    }
    if (result == TpmKeyWrite::ok) {
        sync_folder(folder);
    }
    return result;
}

TpmKeyRemove remove_tpm_key_file(const std::string& folder, const std::string& name)
{
    if (::unlink(tpm_key_file_path(folder, name).c_str()) != 0) {
        return errno == ENOENT ? TpmKeyRemove::missing : TpmKeyRemove::failed;
    }
    sync_folder(folder);
    return TpmKeyRemove::removed;
}

}  // namespace qv::platform
