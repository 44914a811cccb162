#pragma once

#include "qv_term_contracts/reference.h"
#include "qv_term_desktop/runtime/identity/envelope.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// The device group's orders (pairing, removal, key deletion) and the signers' status receipts.
namespace qv::identity {

inline constexpr const char* OP_PAIR_REQUEST = "pair_request";
inline constexpr const char* OP_PAIR_APPROVE = "pair_approve";
inline constexpr const char* OP_DEVICE_REMOVE = "device_remove";
inline constexpr const char* OP_KEY_DELETE = "key_delete";
inline constexpr const char* OP_STATUS = "device_status";
inline constexpr int PAIR_DIGITS = 8;

JsonValue pair_request(const QString& code);
JsonValue pair_approve(const QString& code);
JsonValue device_remove(const QString& target_b64);
JsonValue key_delete(const QString& key_ref, const QString& exchange);

// 8 digits, uniform below 10^8 from the secure random source.
QString new_pair_code();
// "1234 5678" for an 8-character text; any other text unchanged.
QString pair_code_text(const QString& code);
QString pair_code_digits(const QString& typed);
// 16 lower-case hex digits of 8 random bytes.
QString new_nonce();

// "ABCD-EF01": the first 8 hex digits (upper case) of SHA-256 of the point; a text that is not
// strict base64 is hashed as its own UTF-8 bytes.
QString computer_id(const QString& device_b64);
QString computer_id(const QByteArray& point);

struct StatusKey {
    QString exchange;
    QString key_ref;
};
// One entry per connection with a non-empty key reference, in order.
QList<StatusKey> status_keys(const QList<contracts::AccountView>& connections);

struct DeviceStatus {
    QString device;
    QList<QString> members;
    bool revoked = false;
    QMap<QString, bool> owns;
    QList<QString> revoked_members;
    QSet<QString> unowned;
    std::optional<bool> pair_pending;

    QList<QString> others() const;
};

// The verified receipt when its op and device match and its status is "accepted" or "pending".
std::optional<JsonValue> order_accepted(const std::optional<QString>& text, const QString& op,
                                        const QString& device_b64, const QList<SignerKey>& keys);
std::optional<DeviceStatus> parse_status(const std::optional<QString>& text, const QString& device_b64,
                                         const QString& nonce, const QList<SignerKey>& keys);

}  // namespace qv::identity
