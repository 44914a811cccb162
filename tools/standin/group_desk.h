#pragma once

// The device group as the stand-in's signers keep it: at every signer of its registry, the
// groups of computers whose keys may sign, the computers disconnected from them and the
// pairing requests waiting for approval, with the group's status reports and the three device
// orders (ask to be approved, approve, disconnect) answered by signed receipts. A key belongs to
// the group of the computer that sealed it.
//
// The stand-in can play a second computer of the account: one that added a connection of its
// own and approves a waiting request after a while, or one that waits for approval with
// a code it prints. Some signers can be made to miss every other device order, so that an order
// confirmed by some signers and not by others can be played.

#include "server_http.h"
#include "sim_signer.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace qv::standin {

enum class SecondComputer {
    none,
    approves,  // a member of the group that owns a connection it added; approves waiting requests
    asks,      // a computer outside every group that waits for approval with its code
};

struct GroupOptions {
    static constexpr int MAX_SIGNERS = 8;
    int signers = 1;        // how many signers the registry lists (1 to MAX_SIGNERS)
    int flaky_signers = 0;  // the last ones of them miss every other device order
    SecondComputer second = SecondComputer::none;
    std::int64_t approve_after_ms = 8000;  // how long a request waits for the approving computer
};

class GroupDesk {
public:
    static constexpr std::int64_t PAIR_TTL_MS = 600000;
    // After this many wrong codes at a signer, every request waiting there is dropped.
    static constexpr int BAD_CODES = 5;

    GroupDesk(const SimSigner& signer, GroupOptions options, std::uint64_t seed);

    // The registry's signers in order, the signer that holds the keys first.
    const QList<QString>& signer_ids() const { return ids_; }

    // The computer that sealed a key (base64 of its point), if any.
    std::optional<QString> owner(const QString& key_ref) const;
    // A key sealed by the device: the device founds a group of its own where it is in none.
    void sealed(const QString& key_ref, const QString& device);
    void forget(const QString& key_ref);
    // Whether the device belongs, at the signer that holds the keys, to the group owning the key.
    bool owns(const QString& key_ref, const QString& device) const;

    // POST /devices/status, /devices/pair/request, /devices/pair/approve, /devices/remove.
    // Throws Refused.
    HttpResponse status(const HttpRequest& request, std::int64_t now_ms);
    HttpResponse order(const QString& op, const HttpRequest& request, std::int64_t now_ms);

    // The stand-in's second computer (base64 of its point), empty when none is played.
    const QString& second_computer() const { return second_; }
    // The code the second computer waits with; empty unless it asks.
    const QString& second_code() const { return second_code_; }
    // The second computer approves the request waiting with the code at every signer; the
    // refusal reason per signer (empty: approved).
    QList<QString> approve_by_second(const QString& code, std::int64_t now_ms);

    // The device orders each signer was sent, in arrival order: (signer, operation).
    const QList<std::pair<QString, QString>>& orders_seen() const { return seen_; }

private:
    struct Waiting {
        QString device;
        QString code;
        std::int64_t at_ms = 0;
    };
    struct AtSigner {
        std::map<QString, int> group_of;  // device -> its group
        std::map<int, QList<QString>> members;
        std::map<int, QList<QString>> removed;
        QList<Waiting> waiting;
        int bad_codes = 0;
        int orders = 0;
    };

    AtSigner& at(const QString& signer);
    const AtSigner& at(const QString& signer) const;
    QString signer_of(const std::optional<QString>& named) const;
    void expire(AtSigner& state, std::int64_t now_ms) const;
    bool any_owned() const;
    // The group a device belongs to, or the one it was disconnected from.
    static std::optional<int> group_seen(const AtSigner& state, const QString& device);
    static bool revoked(const AtSigner& state, const QString& device);
    static bool same_group(const AtSigner& state, const QString& a, const QString& b);
    static void join(AtSigner& state, const QString& device, int group);
    // Refused with the reason, or null when the order is carried out.
    std::optional<QString> approve(AtSigner& state, const QString& by, const QString& code, std::int64_t now_ms);
    std::optional<QString> ask(AtSigner& state, const QString& device, const QString& code, std::int64_t now_ms);
    std::optional<QString> remove(AtSigner& state, const QString& by, const QString& target);
    bool may_order(const AtSigner& state, const QString& by) const;
    void approve_waiting(std::int64_t now_ms);

    const SimSigner& signer_;
    GroupOptions options_;
    QList<QString> ids_;
    std::map<QString, AtSigner> signers_;
    std::map<QString, QString> owners_;  // key reference -> the device that sealed it
    QString second_;
    QString second_code_;
    int next_group_ = 1;
    QList<std::pair<QString, QString>> seen_;
};

}  // namespace qv::standin
