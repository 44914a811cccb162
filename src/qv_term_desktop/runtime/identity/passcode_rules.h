#pragma once

#include "qv_term_desktop/wire/json.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// The rules of a new passcode and the key derivation that turns a passcode into a key.
namespace qv::identity {

inline constexpr int MIN_LENGTH = 6;
inline constexpr int MAX_ATTEMPTS = 10;
inline constexpr int SCRYPT_N = 131072;
inline constexpr int SCRYPT_R = 8;
inline constexpr int SCRYPT_P = 1;
inline constexpr int SALT_BYTES = 16;
inline constexpr int KEY_BYTES = 32;

// A passcode that breaks the rules; reason "short", "charset" or "obvious".
class PasscodeRejected : public std::invalid_argument {
public:
    explicit PasscodeRejected(QString reason) : std::invalid_argument(reason.toStdString()), reason(std::move(reason))
    {}
    QString reason;
};

// The derivation could not run at all (memory, the worker); the passcode was not judged.
class KdfFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct KdfParams {
    QByteArray salt;
    int n = SCRYPT_N;
    int r = SCRYPT_R;
    int p = SCRYPT_P;

    // {"name": "scrypt", "n", "r", "p", "salt": standard base64}.
    wire::Json to_record() const;
    // Null when the record is absent or breaks a rule (N a power of two 2..2^18, r 1..16,
    // p 1..4, salt strict base64 of at least 16 bytes).
    static std::optional<KdfParams> from_record(const wire::Json* record);
    // The first 16 lower-case hex digits of SHA-256 of the salt.
    QString tag() const;
};

using Kdf = std::function<QByteArray(const QString& passcode, const KdfParams& params)>;
using ParamsFactory = std::function<KdfParams()>;

// Null when acceptable, else "short", "charset" or "obvious".
std::optional<QString> passcode_problem(const QString& passcode);
bool is_obvious(const QString& passcode);

// Fresh 16-byte salt from the secure random source, default costs.
KdfParams new_params();

// scrypt over the NFC form of the passcode in UTF-8, 32 bytes, with a memory ceiling of twice
// the working memory the parameters need. Blocking and memory-hard: refused on the GUI thread,
// and derivations run one at a time in the process. Invalid parameters throw
// std::invalid_argument; a derivation that cannot run throws KdfFailure. The caller wipes the
// key when done.
QByteArray derive_key(const QString& passcode, const KdfParams& params);

}  // namespace qv::identity
