#pragma once

#include "qv_term_desktop/runtime/identity/cipher.h"
#include "qv_term_desktop/runtime/identity/secret_file.h"
#include "qv_term_desktop/wire/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace qv::identity {

// One signed-in account as the store keeps it.
struct StoredSession {
    qint64 profile_id = 0;
    QString uid;
    QString token;
    std::optional<QString> first_name;
    std::optional<QString> last_name;
    std::optional<QString> avatar_path;  // carried along; nothing here sets it
    QString added_at;                    // ISO-8601 time of storing; empty until stored
    std::optional<int> timezone;         // minutes east of UTC

    // The present names joined by one blank and trimmed, else the uid.
    QString display_name() const;
};

// What can be shown of a stored account without decrypting it (readable while locked).
struct SavedAccount {
    qint64 profile_id = 0;
    QString uid;
    std::optional<QString> first_name;
    std::optional<QString> last_name;
};

class StoreFull : public std::runtime_error {
public:
    StoreFull() : std::runtime_error("store full") {}
};

class StoreLocked : public std::runtime_error {
public:
    StoreLocked() : std::runtime_error("store locked") {}
};

inline constexpr int MAX_SESSIONS = 3;

// The accounts signed in on this computer (at most 3), the active one and the passcode lock
// record, in "sessions.json" of the secrets folder. Every token is encrypted with the
// data-protection cipher; once a passcode is set, under a key derived from it as well. GUI
// thread only; reads the file at every operation and caches nothing of it.
//
// A failure of protection itself (ProtectionUnavailable) or of reading the file
// (SecretsUnreadable) ends the operation with that error and writes nothing: no row is
// skipped or dropped because protection could not be asked.
//
// Each row's token is sealed with the row's identity (profile, uid and the host of the service
// the token belongs to, `service`): swapped tokens or a row given another profile do not open.
// A row whose token does not open is moved aside to "unreadable_sessions" (logged) and holds no
// place; rows of a format this version does not know are kept as they are.
class SessionStore {
public:
    SessionStore(SecretFile file, std::shared_ptr<const Cipher> cipher, const QString& service = {});

    QList<SavedAccount> accounts() const;
    QList<StoredSession> list() const;
    std::optional<StoredSession> active() const;
    void upsert(StoredSession session, bool make_active = true);
    void set_active(qint64 profile_id);
    void remove(qint64 profile_id, bool keep_lock = false);
    // Re-seals the rows of older schemes bound to their identity and sets aside those that do
    // not open; the number re-sealed. With a passcode unlock() does the same.
    int upgrade_encryption();
    // How many rows were set aside since the last call (for telling the user once).
    int take_set_aside();

    bool has_passcode() const;
    bool locked() const;
    std::optional<wire::Json> passcode_kdf() const;
    bool unlock(const QByteArray& key);
    void set_passcode(const QByteArray& key, const wire::Json& kdf_record);
    int failed_attempts() const;
    int note_attempt();
    // Takes back one counted attempt (a check that could not be made at all); never below 0.
    void give_back_attempt();
    void reset_attempts();
    void wipe();

    const SecretFile& file() const noexcept { return file_; }

private:
    const KeyedCipher& keyed() const;
    const Cipher& token_cipher(const wire::Json& data) const;
    std::optional<StoredSession> decrypt_row(const wire::Json& row, const Cipher& cipher) const;
    wire::Json encode_row(const StoredSession& session, const Cipher& cipher, int scheme) const;
    bool opens(const wire::Json& row, const Cipher& cipher) const;
    int reseal(wire::Json& data, const Cipher& cipher, int target);

    SecretFile file_;
    std::shared_ptr<const Cipher> cipher_;
    std::shared_ptr<const Cipher> unlocked_;
    QString service_;
    int set_aside_ = 0;
};

}  // namespace qv::identity
