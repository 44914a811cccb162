#pragma once

#include "qv_term_contracts/reference.h"
#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/runtime/signing/device_orders.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// The device group as every signer reports it, and the signed deletion of connection keys.
namespace qv::signing {

// One signer's status report: the verified status, or the refusal, or neither.
struct Answer {
    Route route;
    std::optional<identity::DeviceStatus> status;
    std::optional<api::ApiError> error;
};

// The members still waiting at some signers: which signers have not yet carried out a removal
// or an approval of that member.
struct PendingAt {
    QString member;
    QList<std::optional<QString>> signers;
    friend bool operator==(const PendingAt&, const PendingAt&) = default;
};

// The group as the signers see it. An answer is held when its signer holds a key of the user's
// connections (every answer when no holders are given). A group without answers stands for an
// earlier state that is not known.
struct Group {
    QString device;
    QList<Answer> answers;
    std::optional<QList<std::optional<QString>>> holders;

    QList<identity::DeviceStatus> statuses() const;
    bool revoked() const;
    QList<QString> others() const;
    bool owns(const QString& key_ref) const;
    QList<QString> unowned(const QList<QString>& key_refs) const;
    QList<QString> foreign(const QList<QString>& key_refs) const;
    QList<PendingAt> unfinished_removals() const;
    QList<PendingAt> unfinished_approvals() const;
    // Whether a pending pairing request, sent to the signers in `sent`, has been dropped.
    bool dropped(const Group& before, const QList<std::optional<QString>>& sent) const;

    bool held(const Answer& answer) const;
    QList<const Answer*> held_answers() const;
};

// Asks every signer for this device's status with the keys of the connections. Throws
// SignersChanged when a signer is still unknown after one registry refresh.
async::Task<Group> status(api::CoreApiClient& api, Signer& signer, QString device,
                          QList<contracts::AccountView> accounts);

// Whether a pairing has completed between the two group states.
bool joined(const Group& before, const Group& now);

// The signed key deletions of connections chosen for deletion, and the connections whose key
// no group owns.
struct KeyDeletes {
    QHash<QUuid, QList<QString>> orders;
    QSet<QUuid> unowned;
    std::optional<QList<QString>> order(const QUuid& connection) const;
};

// Null when the passcode was not given. A status query that got no answer or a 5xx reply stops
// it with that failure (ApiError) unless every key is already known to be owned or unowned.
async::Task<std::optional<KeyDeletes>> key_delete_orders(api::CoreApiClient& api, Signer& signer, QObject* parent,
                                                         QString purpose, QList<contracts::AccountView> accounts);

// Deletes one connection with its signed key deletion (or plainly without one, and also when
// the key turns out to have no owner).
async::Task<> delete_account(api::CoreApiClient& api, QUuid connection, std::optional<QList<QString>> envelopes);

}  // namespace qv::signing
