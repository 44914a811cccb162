/*
 * Keeps session tokens by profile in one JSON file, each token sealed while names and ids stay
 * readable. Operations load the file anew, work on the rows that fit the current mode (with or
 * without a passcode lock) and save the whole tree after a change. The mode decides the cipher:
 * cipher_ without a lock, unlocked_ with one, so after a start unlock must succeed before a locked
 * store gives out tokens. upsert and reseal move rows that do not open to another member of the
 * file and count them in set_aside_.
 */
#include "qv_term_desktop/runtime/identity/session_store.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/identity/bytes.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QUrl>

#include <openssl/crypto.h>

#include <utility>

namespace qv::identity {
namespace {

using wire::Json;

const qv::log::Module logger("qv_term_desktop.identity.sessions");

constexpr int SCHEME_LEGACY = 1;
constexpr int ENC_VERSION = 2;
constexpr int ENC_PASSCODE = 3;
// The two schemes above with the row's identity (profile, uid, service) bound into the sealing:
// a token moved to another row, or a row given another profile or uid, no longer opens.
constexpr int ENC_BOUND = 4;
constexpr int ENC_PASSCODE_BOUND = 5;
// Rows whose token does not open are moved here, unchanged: they hold no place among the
// accounts, and nothing is lost should the key come back.
constexpr const char SET_ASIDE[] = "unreadable_sessions";
constexpr const char ROW_LABEL[] = "qv-term/session-row/v1";
// The passcode check: a fixed text that only the right passcode's cipher gives back.
constexpr const char CHECK[] = "qv-term passcode check 1";
// unlock compares exactly this text; changing it would make existing passcodes fail their check.
static_assert(sizeof(CHECK) - 1 == 24);

bool is_int(const Json& v)
{
    return v.is_number_integer();  // booleans are not numbers in the tree
}

// A lock counts only when whole: "kdf" an object and "check" a string. A lock with "kdf" alone
// reads as no passcode, and callers that index data["lock"] rely on this test coming first.
bool lock_counts(const Json& data)
{
    const auto it = data.find("lock");
    return it != data.end() && it->is_object() && it->contains("kdf") && (*it)["kdf"].is_object() &&
           it->contains("check") && (*it)["check"].is_string();
}

// Gives the row's scheme number: 1 when "enc" is absent, -1000 when it is no integer, otherwise
// the value held within -1 to 99. So 250 becomes 99 and -7 becomes -1, which fits an int and
// cannot collide with -1000.
int row_scheme(const Json& row)
{
    const auto it = row.find("enc");
    if (it == row.end()) {
        return SCHEME_LEGACY;
    }
    return is_int(*it) ? static_cast<int>(std::clamp<long long>(it->get<long long>(), -1, 99)) : -1000;
}

bool is_bound(int scheme)
{
    return scheme == ENC_BOUND || scheme == ENC_PASSCODE_BOUND;
}

// Sorts schemes by mode: 3 and 5 belong to a passcode store; 4 and whatever is at or below 2,
// except the -1000 marker, to one without. A value such as 6 fits neither and makes the row
// foreign.
bool counts_for(const Json& row, bool passcode)
{
    const int scheme = row_scheme(row);
    if (passcode) {
        return scheme == ENC_PASSCODE || scheme == ENC_PASSCODE_BOUND;
    }
    return (scheme != -1000 && scheme <= ENC_VERSION) || scheme == ENC_BOUND;
}

// A row of a format this version does not know (a newer one): never read, kept as it is.
bool is_foreign(const Json& row)
{
    return row.is_object() && !counts_for(row, true) && !counts_for(row, false);
}

// The rows that count for the current scheme, at most MAX_SESSIONS, in file order.
QList<Json> counted_rows(const Json& data)
{
    QList<Json> rows;
    const auto it = data.find("sessions");
    if (it == data.end() || !it->is_array()) {
        return rows;
    }
    const bool passcode = lock_counts(data);
    for (const Json& row : *it) {
        if (rows.size() >= MAX_SESSIONS) {
            break;
        }
        if (row.is_object() && counts_for(row, passcode)) {
            rows.append(row);
        }
    }
    return rows;
}

// The row's profile id, from an integer or from decimal text such as " 42 ", which gives 42.
// Values beyond the signed 64-bit range and other types give nothing, and decrypt_row refuses a
// row without an id.
std::optional<qint64> profile_of(const Json& row)
{
    const auto it = row.find("profile_id");
    if (it == row.end()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(INT64_MAX)) {
            return std::nullopt;
        }
        return it->get<qint64>();
    }
    if (it->is_string()) {
        bool ok = false;
        const qint64 value = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QString> text_or_null(const Json& row, const char* key)
{
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

Json text_json(const std::optional<QString>& value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

QString now_iso()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00");
}

// Writes `rows` as the counted rows; rows of a newer format stay after them as they were.
void write_rows(Json& data, const QList<Json>& rows)
{
    // The new array holds the given rows and the foreign ones, nothing else: a counted row missing
    // from `rows` is thereby deleted, which is how remove takes effect.
    Json array = Json::array();
    for (const Json& row : rows) {
        array.push_back(row);
    }
    if (const auto it = data.find("sessions"); it != data.end() && it->is_array()) {
        for (const Json& row : *it) {
            if (is_foreign(row)) {
                array.push_back(row);
            }
        }
    }
    data["sessions"] = std::move(array);
}

// Changes the tree only: the caller must still leave the row out of `rows`, call write_rows and
// save.
void set_aside(Json& data, const Json& row)
{
    auto it = data.find(SET_ASIDE);
    if (it == data.end() || !it->is_array()) {
        data[SET_ASIDE] = Json::array();
        it = data.find(SET_ASIDE);
    }
    it->push_back(row);
    const auto profile = profile_of(row);
    logger()->warn("Сохранённая сессия профиля {} не открывается этим ключом и отложена в \"{}\"",
                   profile ? std::to_string(*profile) : std::string("?"), SET_ASIDE);
}

// After rows were set aside: "active" names a remaining row, else the first, else none.
void mend_active(Json& data, const QList<Json>& rows)
{
    const auto active = data.find("active");
    if (active != data.end() && active->is_number_integer()) {
        for (const Json& row : rows) {
            if (profile_of(row) == active->get<qint64>()) {
                return;
            }
        }
    }
    const auto first = rows.isEmpty() ? std::nullopt : profile_of(rows.first());
    data["active"] = first ? Json(*first) : Json(nullptr);
}

// Writes the length as four bytes, high byte first, then the field. Profile 7 with uid "ab" gives
// 00 00 00 01 '7' 00 00 00 02 'a' 'b'; without lengths, "1" + "23" and "12" + "3" would both read
// "123".
void append_field(QByteArray& out, const QByteArray& field)
{
    const auto size = static_cast<quint32>(field.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += char((size >> shift) & 0xff);
    }
    out += field;
}

// What a bound row's sealing takes besides the store's key: each field length-prefixed, so no
// two identities give the same bytes.
QByteArray row_identity(qint64 profile_id, const QString& uid, const QString& service)
{
    // Stored data fixes the label, the order and the encoding: a change to one of them makes rows
    // already sealed stop opening.
    QByteArray out(ROW_LABEL);
    append_field(out, QByteArray::number(profile_id));
    append_field(out, uid.toUtf8());
    append_field(out, service.toUtf8());
    return out;
}

// Builds the per-row cipher on whichever cipher the mode uses, so a bound row in a passcode store
// needs both the passcode key and its identity.
std::shared_ptr<const Cipher> bound_cipher(const Cipher& cipher, const QByteArray& identity)
{
    const auto* keyed = dynamic_cast<const KeyedCipher*>(&cipher);
    if (!keyed) {
        throw std::logic_error("the session cipher has no keyed layer");
    }
    return keyed->with_key(identity);
}

// A numeric uid is printed, so 42 and "42" give the same identity; encode_row writes the uid as
// text, and the row still opens afterwards.
QString uid_text(const Json& uid)
{
    return uid.is_string() ? QString::fromStdString(uid.get<std::string>()) : QString::fromStdString(uid.dump());
}

// The host of the service the tokens belong to, lower case; the text itself when it is no URL.
QString service_host(const QString& address)
{
    // From a URL, scheme, port and path fall away, so a change in those leaves bound rows
    // readable, while a change of host makes them fail to open.
    const QUrl url(address.trimmed());
    const QString host = url.host().toLower();
    return host.isEmpty() ? address.trimmed().toLower() : host;
}

}  // namespace

QString StoredSession::display_name() const
{
    QStringList parts;
    if (first_name && !first_name->isEmpty()) {
        parts << *first_name;
    }
    if (last_name && !last_name->isEmpty()) {
        parts << *last_name;
    }
    const QString name = parts.join(u' ').trimmed();
    return name.isEmpty() ? uid : name;
}

SessionStore::SessionStore(SecretFile file, std::shared_ptr<const Cipher> cipher, const QString& service)
    : file_(std::move(file)), cipher_(std::move(cipher)), service_(service_host(service))
{}

int SessionStore::take_set_aside()
{
    return std::exchange(set_aside_, 0);
}

const KeyedCipher& SessionStore::keyed() const
{
    const auto* keyed = dynamic_cast<const KeyedCipher*>(cipher_.get());
    if (!keyed) {
        throw std::logic_error("the session cipher has no keyed layer");
    }
    return *keyed;
}

// Picks the cipher for the mode of `data`. The reference points at an object a member owns, so it
// must not be used after unlocked_ changes.
const Cipher& SessionStore::token_cipher(const Json& data) const
{
    if (!lock_counts(data)) {
        return *cipher_;
    }
    if (!unlocked_) {
        throw StoreLocked();
    }
    return *unlocked_;
}

// Opens one row, giving nothing when a needed member is missing, the base64 is unusable, the
// cipher refuses or the plain text is not UTF-8. Neither file nor row changes; whether to skip the
// row or set it aside is left to the caller.
std::optional<StoredSession> SessionStore::decrypt_row(const Json& row, const Cipher& cipher) const
{
    const auto profile = profile_of(row);
    const auto uid = row.find("uid");
    const auto token_enc = row.find("token_enc");
    if (!profile || uid == row.end() || token_enc == row.end() || !token_enc->is_string()) {
        return std::nullopt;
    }
    const auto blob = b64_lenient(QByteArray::fromStdString(token_enc->get<std::string>()));
    if (!blob) {
        return std::nullopt;
    }
    QByteArray plain;
    try {
        const int scheme = row_scheme(row);
        plain = is_bound(scheme)
                    ? bound_cipher(cipher, row_identity(*profile, uid_text(*uid), service_))->decrypt(*blob)
                    : cipher.decrypt(*blob);
    } catch (const CipherError&) {
        return std::nullopt;  // does not open: skipped, kept in the file
    }
    WipeOnExit wipe_plain(plain);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString token = decoder.decode(plain);
    if (decoder.hasError()) {
        identity::wipe(token);
        return std::nullopt;
    }
    StoredSession session;
    session.profile_id = *profile;
    session.uid = uid_text(*uid);
    session.token = std::move(token);
    session.first_name = text_or_null(row, "first_name");
    session.last_name = text_or_null(row, "last_name");
    session.avatar_path = text_or_null(row, "avatar_path");
    session.added_at = text_or_null(row, "added_at").value_or(QString());
    const auto tz = row.find("timezone");
    if (tz != row.end() && tz->is_number_integer()) {
        session.timezone = static_cast<int>(std::clamp<long long>(tz->get<long long>(), -100000, 100000));
    }
    return session;
}

// Builds a whole new row around the freshly sealed token. The identity comes from the same
// profile_id, uid and service that decrypt_row uses, and "enc" tells it which way to open, so
// `scheme` must match the mode `cipher` belongs to.
Json SessionStore::encode_row(const StoredSession& session, const Cipher& cipher, int scheme) const
{
    QByteArray plain = session.token.toUtf8();
    WipeOnExit wipe_plain(plain);
    const QByteArray blob =
        is_bound(scheme) ? bound_cipher(cipher, row_identity(session.profile_id, session.uid, service_))->encrypt(plain)
                         : cipher.encrypt(plain);
    Json row = Json::object();
    row["profile_id"] = session.profile_id;
    row["uid"] = session.uid.toStdString();
    row["first_name"] = text_json(session.first_name);
    row["last_name"] = text_json(session.last_name);
    row["avatar_path"] = text_json(session.avatar_path);
    row["timezone"] = session.timezone ? Json(*session.timezone) : Json(nullptr);
    row["added_at"] = (session.added_at.isEmpty() ? now_iso() : session.added_at).toStdString();
    row["token_enc"] = b64(blob).toStdString();
    row["enc"] = scheme;
    return row;
}

// Takes no cipher, so the accounts can be listed while the store is locked. A row given here may
// still fail to open in list().
QList<SavedAccount> SessionStore::accounts() const
{
    const Json data = file_.load();
    QList<SavedAccount> out;
    for (const Json& row : counted_rows(data)) {
        const auto profile = profile_of(row);
        const auto uid = row.find("uid");
        if (!profile || uid == row.end() || uid->is_null()) {
            continue;
        }
        out.append(
            {*profile,
             uid->is_string() ? QString::fromStdString(uid->get<std::string>()) : QString::fromStdString(uid->dump()),
             text_or_null(row, "first_name"), text_or_null(row, "last_name")});
    }
    return out;
}

QList<StoredSession> SessionStore::list() const
{
    const Json data = file_.load();
    const Cipher& cipher = token_cipher(data);
    QList<StoredSession> out;
    for (const Json& row : counted_rows(data)) {
        if (auto session = decrypt_row(row, cipher)) {
            out.append(std::move(*session));
        }
    }
    return out;
}

std::optional<StoredSession> SessionStore::active() const
{
    const Json data = file_.load();
    const auto it = data.find("active");
    // Answered before the cipher is chosen: with no active profile even a locked store gives an
    // empty result instead of StoreLocked.
    if (it == data.end() || it->is_null()) {
        return std::nullopt;
    }
    const Cipher& cipher = token_cipher(data);
    for (const Json& row : counted_rows(data)) {
        auto session = decrypt_row(row, cipher);
        if (session && it->is_number_integer() && session->profile_id == it->get<qint64>()) {
            return session;
        }
    }
    return std::nullopt;
}

// Replaces the profile's row or appends a new one. With all places taken, a known profile can
// still be updated and a row that does not open makes way; otherwise StoreFull is thrown before
// the save, leaving the file as it was.
void SessionStore::upsert(StoredSession session, bool make_active)
{
    Json data = file_.load();
    const Cipher& cipher = token_cipher(data);
    QList<Json> rows = counted_rows(data);
    // A row that does not open holds no place: it is set aside before the places are counted.
    const int aside = static_cast<int>(rows.removeIf([&](const Json& row) {
        // The profile's own row is kept without being opened, because it is about to be
        // overwritten in place.
        if (profile_of(row) == session.profile_id || opens(row, cipher)) {
            return false;
        }
        set_aside(data, row);
        return true;
    }));
    set_aside_ += aside;
    qsizetype found = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (profile_of(rows[i]) == session.profile_id) {
            found = i;
            break;
        }
    }
    if (found < 0 && rows.size() >= MAX_SESSIONS) {
        throw StoreFull();
    }
    const int scheme = lock_counts(data) ? ENC_PASSCODE_BOUND : ENC_BOUND;
    Json row = encode_row(session, cipher, scheme);
    if (found >= 0) {
        rows[found] = std::move(row);
    } else {
        rows.append(std::move(row));
    }
    write_rows(data, rows);
    const auto active = data.find("active");
    if (make_active || active == data.end() || active->is_null()) {
        data["active"] = session.profile_id;
    }
    file_.save(data);
}

// Checks the id against the rows without opening them, so it works on a locked store; an unknown
// profile throws and nothing is written.
void SessionStore::set_active(qint64 profile_id)
{
    Json data = file_.load();
    for (const Json& row : counted_rows(data)) {
        if (profile_of(row) == profile_id) {
            data["active"] = profile_id;
            file_.save(data);
            return;
        }
    }
    throw std::invalid_argument("no stored session of that profile");
}

// Drops the counted rows of the profile without opening a token, so this too works while locked.
// If the active profile goes, the first remaining row in file order takes over. When no counted
// row is left, the lock and its attempt count go as well, unless keep_lock is set.
void SessionStore::remove(qint64 profile_id, bool keep_lock)
{
    Json data = file_.load();
    QList<Json> rows = counted_rows(data);
    rows.removeIf([&](const Json& row) { return profile_of(row) == profile_id; });
    write_rows(data, rows);
    const auto active = data.find("active");
    if (active != data.end() && active->is_number_integer() && active->get<qint64>() == profile_id) {
        const auto first = rows.isEmpty() ? std::nullopt : profile_of(rows.first());
        data["active"] = first ? Json(*first) : Json(nullptr);
    }
    const bool drop_lock = rows.isEmpty() && !keep_lock;
    if (drop_lock) {
        data.erase("lock");
    }
    file_.save(data);
    // Cleared after the save: should that throw, the file still has its lock and the cipher in
    // memory still fits it.
    if (drop_lock) {
        unlocked_.reset();
    }
}

int SessionStore::upgrade_encryption()
{
    Json data = file_.load();
    if (lock_counts(data)) {
        return 0;  // the rows open only with the passcode: unlock() re-seals them
    }
    return reseal(data, *cipher_, ENC_BOUND);
}

bool SessionStore::opens(const Json& row, const Cipher& cipher) const
{
    auto session = decrypt_row(row, cipher);
    if (session) {
        identity::wipe(session->token);
    }
    return session.has_value();
}

// Brings the counted rows to scheme `target` and sets aside those that do not open, writing the
// file once and only if something changed. With target 4 and rows of scheme 2, 4 and one that does
// not open, the first is re-encoded, the second left, the third moved, and the result is 1.
int SessionStore::reseal(Json& data, const Cipher& cipher, int target)
{
    QList<Json> rows = counted_rows(data);
    int count = 0;
    int aside = 0;
    for (qsizetype i = 0; i < rows.size();) {
        auto session = decrypt_row(rows[i], cipher);
        if (!session) {
            set_aside(data, rows[i]);
            // The next row slides into index i, so i is not advanced.
            rows.removeAt(i);
            ++aside;
            continue;
        }
        if (row_scheme(rows[i]) != target) {
            try {
                rows[i] = encode_row(*session, cipher, target);
                ++count;
            } catch (const CipherError&) {
                // kept as it was: it still opens, and the next start tries again
            }
        }
        identity::wipe(session->token);
        ++i;
    }
    if (aside > 0 && rows.isEmpty()) {
        logger()->warn("Ни одна из сохранённых сессий ({}) не открывается: файл сохранён с другим ключом защиты",
                       aside);
    }
    if (count > 0 || aside > 0) {
        write_rows(data, rows);
        if (aside > 0) {
            mend_active(data, rows);
        }
        file_.save(data);
    }
    set_aside_ += aside;
    return count;
}

bool SessionStore::has_passcode() const
{
    return lock_counts(file_.load());
}

bool SessionStore::locked() const
{
    return !unlocked_ && has_passcode();
}

std::optional<Json> SessionStore::passcode_kdf() const
{
    const Json data = file_.load();
    if (!lock_counts(data)) {
        return std::nullopt;
    }
    return data["lock"]["kdf"];
}

// Tests the key by opening the stored check text; a cipher error or a different text gives false.
// The attempt count is not touched here, so counting and resetting are up to the caller.
bool SessionStore::unlock(const QByteArray& key)
{
    const KeyedCipher& base = keyed();
    const Json data = file_.load();
    if (!lock_counts(data)) {
        return false;
    }
    auto cipher = base.with_key(key);
    const auto check = b64_strict(QByteArray::fromStdString(data["lock"]["check"].get<std::string>()));
    if (!check) {
        return false;
    }
    QByteArray plain;
    try {
        plain = cipher->decrypt(*check);
    } catch (const CipherError&) {
        return false;
    }
    WipeOnExit wipe_plain(plain);
    const QByteArray expected(CHECK);
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both; its
    // time does not depend on where they differ.
    if (plain.size() != expected.size() ||
        CRYPTO_memcmp(plain.constData(), expected.constData(), static_cast<size_t>(expected.size())) != 0) {
        return false;
    }
    // Set before the re-sealing, whose failure is logged and does not undo the unlock.
    unlocked_ = std::move(cipher);
    // The rows open now: older ones are bound to their identity, those that do not open set aside.
    try {
        Json current = file_.load();
        if (lock_counts(current)) {
            if (const int count = reseal(current, *unlocked_, ENC_PASSCODE_BOUND); count > 0) {
                logger()->info("Перезапечатано сессий: {}", count);
            }
        }
    } catch (const std::exception& error) {
        logger()->warn("Сессии не перезапечатаны: {}", error.what());
    }
    return true;
}

// Sets or changes the passcode by re-sealing the sessions under the new key; `kdf_record` is
// stored as given for passcode_kdf to return. On a locked store list() throws StoreLocked, so a
// change needs a successful unlock first.
void SessionStore::set_passcode(const QByteArray& key, const Json& kdf_record)
{
    const KeyedCipher& base = keyed();
    QList<StoredSession> sessions = list();
    Json data = file_.load();
    auto cipher = base.with_key(key);
    QList<Json> rows;
    for (StoredSession& session : sessions) {
        rows.append(encode_row(session, *cipher, ENC_PASSCODE_BOUND));
        identity::wipe(session.token);
    }
    write_rows(data, rows);
    const auto active = data.find("active");
    bool active_ok = false;
    if (active != data.end() && active->is_number_integer()) {
        for (const StoredSession& session : sessions) {
            active_ok = active_ok || session.profile_id == active->get<qint64>();
        }
    }
    // An active id that matches no re-sealed session gives way to the first one, or to null when
    // there is none.
    if (!active_ok) {
        data["active"] = sessions.isEmpty() ? Json(nullptr) : Json(sessions.first().profile_id);
    }
    Json lock = Json::object();
    lock["kdf"] = kdf_record;
    lock["check"] = b64(cipher->encrypt(QByteArray(CHECK))).toStdString();
    lock["failed"] = 0;
    data["lock"] = std::move(lock);
    file_.save(data);
    // Taken over after the save, so a write that throws does not replace the cipher in memory.
    unlocked_ = std::move(cipher);
}

// Reads the stored count as 0 to 1000000: 5000000 gives 1000000, while -3, a missing member or
// another type gives 0.
int SessionStore::failed_attempts() const
{
    const Json data = file_.load();
    if (!lock_counts(data)) {
        return 0;
    }
    const auto failed = data["lock"].find("failed");
    if (failed == data["lock"].end() || !failed->is_number_integer()) {
        return 0;
    }
    // Handled apart because a huge unsigned value would turn negative as a long long and read as
    // 0.
    if (failed->is_number_unsigned()) {
        return static_cast<int>(std::min<unsigned long long>(failed->get<unsigned long long>(), 1000000));
    }
    const long long value = failed->get<long long>();
    return value > 0 ? static_cast<int>(std::min<long long>(value, 1000000)) : 0;
}

// The raised count is in the file before this returns, so it outlives a restart of the program.
int SessionStore::note_attempt()
{
    Json data = file_.load();
    if (!lock_counts(data)) {
        return 0;
    }
    const int count = failed_attempts() + 1;
    data["lock"]["failed"] = count;
    file_.save(data);
    return count;
}

void SessionStore::give_back_attempt()
{
    Json data = file_.load();
    if (!lock_counts(data)) {
        return;
    }
    const int count = failed_attempts();
    // Stops at 0, so a call without a prior note_attempt cannot make the count negative.
    if (count > 0) {
        data["lock"]["failed"] = count - 1;
        file_.save(data);
    }
}

void SessionStore::reset_attempts()
{
    Json data = file_.load();
    if (!lock_counts(data)) {
        return;
    }
    const auto failed = data["lock"].find("failed");
    // A count already at 0 spares the write; a missing or non-integer one is replaced by 0.
    if (failed != data["lock"].end() && failed->is_number_integer() && failed->get<long long>() == 0) {
        return;
    }
    data["lock"]["failed"] = 0;
    file_.save(data);
}

// Empties the store, rows of unknown formats and those set aside included. The file stays, with
// whatever members are not named here.
void SessionStore::wipe()
{
    Json data = file_.load();
    data.erase("sessions");
    data.erase("active");
    data.erase("lock");
    data.erase(SET_ASIDE);
    file_.save(data);
    unlocked_.reset();
}

}  // namespace qv::identity
