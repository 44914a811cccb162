/*
 * Plays a set of signers that each keep their own record of which devices form a group, which were
 * removed and which wait to be paired. Key ownership is shared by all of them: a key names one
 * device, and the other members of that device's group count as owners through it. An order
 * changes the record of the one signer it names, so pairing or removal everywhere takes an order
 * to each. Expiry and the second computer's approvals have no timer; they are worked out when a
 * request arrives. Accepted orders and status queries are answered with a receipt from the signer.
 */
#include "group_desk.h"

#include "sim_random.h"
#include "sim_world_internal.h"

#include "qv_term_contracts/devices.h"
#include "qv_term_contracts/errors.h"
#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/wire/model.h"

#include <QSet>

#include <algorithm>

namespace qv::standin {

using namespace qv::contracts;
using identity::JsonValue;

namespace {

const QString OP_REQUEST = QStringLiteral("pair_request");
const QString OP_APPROVE = QStringLiteral("pair_approve");
const QString OP_REMOVE = QStringLiteral("device_remove");

JsonValue text(const QString& value)
{
    return JsonValue::string(value.toStdString());
}

JsonValue texts(const QList<QString>& values)
{
    JsonValue out = JsonValue::array();
    for (const QString& value : values) {
        out.push(text(value));
    }
    return out;
}

// Absent and non-string members both give an empty string, which the order handler then refuses as
// invalid.
QString member(const JsonValue& object, const char* name)
{
    const JsonValue* value = object.find(name);
    return value && value->is_string() ? QString::fromStdString(value->text()) : QString();
}

// Never returns, and callers depend on that: they go on without an else, as if the bad case were
// gone. The reason travels both in the text and as a parameter a client can read.
[[noreturn]] void refuse_device(const QString& reason)
{
    refuse(400, DEVICE_REFUSED, "device_refused: " + reason.toStdString(), {{QStringLiteral("reason"), reason}});
}

bool eight_digits(const QString& code)
{
    return code.size() == 8 && std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// An empty body is parsed as {}, so the type's own rules decide whether its fields may be missing.
template <class T>
T body_as(const HttpRequest& request)
{
    return wire::parse<T>(request.body.isEmpty() ? QByteArrayLiteral("{}") : request.body);
}

}  // namespace

GroupDesk::GroupDesk(const SimSigner& signer, GroupOptions options, std::uint64_t seed)
    : signer_(signer), options_(options)
{
    // At least one signer remains after clamping, so ids_.first() is valid wherever it is used.
    // The flaky count is limited by the already clamped number of signers, which makes the order
    // of these two lines matter.
    options_.signers = std::clamp(options_.signers, 1, GroupOptions::MAX_SIGNERS);
    options_.flaky_signers = std::clamp(options_.flaky_signers, 0, options_.signers);
    ids_.append(signer.id());
    // The first signer keeps the plain id and the others get a suffix, so three signers on id "s"
    // are "s", "s-2" and "s-3".
    for (int i = 2; i <= options_.signers; ++i) {
        ids_.append(signer.id() + u'-' + QString::number(i));
    }
    for (const QString& id : ids_) {
        // Indexing creates the empty record. Later lookups use at(), which throws for an id that
        // was not entered here.
        signers_[id];
    }
    if (options_.second == SecondComputer::none) {
        return;
    }
    second_ = identity::b64_text(identity::ecdsa_new().second);
    if (options_.second == SecondComputer::approves) {
        return;  // its connection is the signer desk's to add
    }
    Rng rng(hash_of(seed, 0x9a17));
    // Padded to eight digits, so 4217 becomes "00004217"; a shorter text would fail the
    // eight-digit check on approval. The same code waits at every signer, and its time of 0 does
    // no harm because expiry skips this device.
    second_code_ = QStringLiteral("%1").arg(rng.between(0, 99999999), 8, 10, QLatin1Char('0'));
    for (auto& [id, state] : signers_) {
        state.waiting.append(Waiting{second_, second_code_, 0});
    }
}

GroupDesk::AtSigner& GroupDesk::at(const QString& signer)
{
    return signers_.at(signer);
}

const GroupDesk::AtSigner& GroupDesk::at(const QString& signer) const
{
    return signers_.at(signer);
}

QString GroupDesk::signer_of(const std::optional<QString>& named) const
{
    // An order without a signer goes to the service's default signer, the one holding the keys.
    if (!named) {
        return ids_.first();
    }
    if (!ids_.contains(*named)) {
        refuse_device(QStringLiteral("unknown_signer"));
    }
    return *named;
}

std::optional<QString> GroupDesk::owner(const QString& key_ref) const
{
    const auto found = owners_.find(key_ref);
    return found == owners_.end() ? std::nullopt : std::optional(found->second);
}

// Records the owner, replacing an earlier one, and gives the device a group of its own at each
// signer where it has none and was not removed. The group number is the same at all signers. It
// advances even when no signer used it, so gaps in the numbering are normal.
void GroupDesk::sealed(const QString& key_ref, const QString& device)
{
    owners_[key_ref] = device;
    for (auto& [id, state] : signers_) {
        if (!state.group_of.count(device) && !revoked(state, device)) {
            join(state, device, next_group_);
        }
    }
    ++next_group_;
}

void GroupDesk::forget(const QString& key_ref)
{
    owners_.erase(key_ref);
}

// Judged by the first signer's record alone. A removed device owns nothing, even a key that it
// sealed itself.
bool GroupDesk::owns(const QString& key_ref, const QString& device) const
{
    const auto found = owners_.find(key_ref);
    const AtSigner& state = at(ids_.first());
    return found != owners_.end() && !revoked(state, device) && same_group(state, found->second, device);
}

// Looks through the removals of every group, so a device taken out of one group is barred from all
// of them at this signer.
bool GroupDesk::revoked(const AtSigner& state, const QString& device)
{
    for (const auto& [group, gone] : state.removed) {
        if (gone.contains(device)) {
            return true;
        }
    }
    return false;
}

bool GroupDesk::same_group(const AtSigner& state, const QString& a, const QString& b)
{
    // A device counts as its own group even when it has no entry, so a lone owner passes. Two
    // different devices without entries do not match.
    if (a == b) {
        return true;
    }
    const auto ga = state.group_of.find(a);
    const auto gb = state.group_of.find(b);
    return ga != state.group_of.end() && gb != state.group_of.end() && ga->second == gb->second;
}

void GroupDesk::join(AtSigner& state, const QString& device, int group)
{
    // Leaving the old list first keeps a device in one member list at a time, in step with its
    // single group_of entry.
    const auto old = state.group_of.find(device);
    if (old != state.group_of.end()) {
        state.members[old->second].removeAll(device);
    }
    state.group_of[device] = group;
    state.members[group].append(device);
}

// The present group wins over a past one. Nothing is returned for a device that was neither a
// member nor removed.
std::optional<int> GroupDesk::group_seen(const AtSigner& state, const QString& device)
{
    const auto group = state.group_of.find(device);
    if (group != state.group_of.end()) {
        return group->second;
    }
    for (const auto& [id, gone] : state.removed) {
        if (gone.contains(device)) {
            return id;
        }
    }
    return std::nullopt;
}

bool GroupDesk::any_owned() const
{
    return !owners_.empty();
}

// Owning any one key through the group is enough; the order need not concern that key.
bool GroupDesk::may_order(const AtSigner& state, const QString& by) const
{
    for (const auto& [key, owner] : owners_) {
        if (same_group(state, owner, by)) {
            return true;
        }
    }
    return false;
}

void GroupDesk::expire(AtSigner& state, std::int64_t now_ms) const
{
    // A request is dropped at exactly PAIR_TTL_MS of age, not a moment later. Those of the second
    // computer stay until they are approved, replaced or cleared.
    state.waiting.removeIf([&](const Waiting& w) { return w.device != second_ && now_ms - w.at_ms >= PAIR_TTL_MS; });
}

void GroupDesk::approve_waiting(std::int64_t now_ms)
{
    if (options_.second != SecondComputer::approves) {
        return;
    }
    for (auto& [id, state] : signers_) {
        // Works on a copy because approve removes entries from state.waiting, which would
        // invalidate a loop running over it.
        const QList<Waiting> waiting = state.waiting;
        for (const Waiting& w : waiting) {
            if (w.device != second_ && now_ms - w.at_ms >= options_.approve_after_ms) {
                approve(state, second_, w.code, now_ms);
            }
        }
    }
}

// Codes must be unique among the waiting devices because approval finds a request by its code
// alone. If A waits with 12345678, B asking with it gets code_taken, while A asking again replaces
// its own request and restarts its time.
std::optional<QString> GroupDesk::ask(AtSigner& state, const QString& device, const QString& code, std::int64_t now_ms)
{
    if (!any_owned()) {
        return QStringLiteral("no_account_keys");
    }
    if (revoked(state, device)) {
        return QStringLiteral("revoked");
    }
    for (const Waiting& w : state.waiting) {
        if (w.code == code && w.device != device) {
            return QStringLiteral("code_taken");
        }
    }
    state.waiting.removeIf([&](const Waiting& w) { return w.device == device; });
    state.waiting.append(Waiting{device, code, now_ms});
    return std::nullopt;
}

std::optional<QString> GroupDesk::approve(AtSigner& state, const QString& by, const QString& code, std::int64_t now_ms)
{
    expire(state, now_ms);
    if (!any_owned()) {
        return QStringLiteral("no_account_keys");
    }
    if (revoked(state, by)) {
        return QStringLiteral("revoked");
    }
    // The second test is not redundant: an owner counts as its own group without having an entry,
    // yet the approver's entry is read further down to place the new device.
    if (!may_order(state, by) || !state.group_of.count(by)) {
        return QStringLiteral("not_owner");
    }
    // A device cannot approve itself; entering its own code counts as a wrong one.
    const auto found = std::find_if(state.waiting.begin(), state.waiting.end(),
                                    [&](const Waiting& w) { return w.code == code && w.device != by; });
    if (found == state.waiting.end()) {
        // Guessing is bounded: enough wrong codes drop every request waiting here.
        if (++state.bad_codes >= BAD_CODES) {
            state.waiting.clear();
            state.bad_codes = 0;
        }
        return QStringLiteral("bad_code");
    }
    // Copied out first, since the removal below changes the list that found points into.
    const QString device = found->device;
    state.waiting.removeIf([&](const Waiting& w) { return w.device == device; });
    if (revoked(state, device)) {
        return QStringLiteral("revoked");
    }
    // The count runs per signer and across callers: apart from the full clear above, only a
    // successful approval resets it.
    state.bad_codes = 0;
    // The newcomer moves into the approver's group, leaving any group it had. From then on each
    // side counts as owner of the keys the other sealed, at this signer.
    join(state, device, state.group_of.at(by));
    return std::nullopt;
}

std::optional<QString> GroupDesk::remove(AtSigner& state, const QString& by, const QString& target)
{
    if (!any_owned()) {
        return QStringLiteral("no_account_keys");
    }
    if (revoked(state, by)) {
        return QStringLiteral("revoked");
    }
    if (!may_order(state, by)) {
        return QStringLiteral("not_owner");
    }
    // A device cannot disconnect itself; another member has to order it.
    if (target == by) {
        return QStringLiteral("invalid");
    }
    if (!state.group_of.count(target) || !same_group(state, by, target)) {
        return QStringLiteral("not_member");
    }
    const int group = state.group_of.at(target);
    state.members[group].removeAll(target);
    state.group_of.erase(target);
    // Filed under the group it left, which is how a later status query still finds that group for
    // the removed device.
    state.removed[group].append(target);
    state.waiting.removeIf([&](const Waiting& w) { return w.device == target; });
    return std::nullopt;
}

// One entry per signer in the order of ids_, empty where the approval went through and holding the
// reason where it did not. Without a second computer the list itself is empty.
QList<QString> GroupDesk::approve_by_second(const QString& code, std::int64_t now_ms)
{
    QList<QString> out;
    if (second_.isEmpty()) {
        return out;
    }
    for (const QString& id : ids_) {
        out.append(approve(at(id), second_, code, now_ms).value_or(QString()));
    }
    return out;
}

HttpResponse GroupDesk::status(const HttpRequest& request, std::int64_t now_ms)
{
    const DeviceStatusInput input = body_as<DeviceStatusInput>(request);
    AtSigner& state = at(signer_of(input.signer));
    // Approvals due by now are applied first, so the receipt below already shows their result.
    approve_waiting(now_ms);
    expire(state, now_ms);
    const bool gone = revoked(state, input.device);
    JsonValue owns = JsonValue::object();
    QList<QString> unowned;
    QSet<QString> named;
    for (const DeviceKey& key : input.keys) {
        if (named.contains(key.key_ref)) {
            continue;  // a name twice would make the receipt unreadable
        }
        named.insert(key.key_ref);
        const auto found = owners_.find(key.key_ref);
        // A key nobody sealed goes to a separate list, so a caller can tell it from one that
        // belongs to another group, which is reported as false.
        if (found == owners_.end()) {
            unowned.append(key.key_ref);
        } else {
            owns.add(key.key_ref.toStdString(),
                     JsonValue::boolean(!gone && same_group(state, found->second, input.device)));
        }
    }
    // A computer outside every group is a group of its own; a disconnected one still sees the
    // group it was taken out of.
    const std::optional<int> group = group_seen(state, input.device);
    const QList<QString> members =
        group ? (state.members.count(*group) ? state.members.at(*group) : QList<QString>{}) : QList{input.device};
    const QList<QString> removed = group && state.removed.count(*group) ? state.removed.at(*group) : QList<QString>{};
    const bool pending = std::any_of(state.waiting.begin(), state.waiting.end(),
                                     [&](const Waiting& w) { return w.device == input.device; });
    JsonValue receipt = JsonValue::object();
    receipt.add("op", text(QStringLiteral("device_status")));
    receipt.add("device", text(input.device));
    // Echoed from the request, so the caller can tell that the receipt answers this query and not
    // an earlier one.
    receipt.add("nonce", text(input.nonce));
    receipt.add("members", texts(members));
    receipt.add("revoked", JsonValue::boolean(gone));
    receipt.add("owns", std::move(owns));
    receipt.add("revoked_members", texts(removed));
    receipt.add("unowned", texts(unowned));
    receipt.add("pair_pending", JsonValue::boolean(pending));
    DeviceReceipt out;
    out.receipt = signer_.receipt(std::move(receipt));
    return HttpResponse{200, QByteArray::fromStdString(wire::dump(out))};
}

HttpResponse GroupDesk::order(const QString& op, const HttpRequest& request, std::int64_t now_ms)
{
    const SealedInput input = body_as<SealedInput>(request);
    const QString signer = signer_of(input.signer);
    AtSigner& state = at(signer);
    // Logged before the flaky check and before opening, so failed and refused attempts are
    // recorded as well.
    seen_.append({signer, op});
    // A flaky signer misses the first order of each pair, so a retry of the same order reaches it.
    const bool flaky = ids_.indexOf(signer) >= ids_.size() - options_.flaky_signers;
    if (flaky && ++state.orders % 2 == 1) {
        return HttpResponse{503, refusal_body("the signer did not answer")};
    }
    SimSigner::Opened opened;
    try {
        opened = signer_.open(input.sealed, now_ms);
    } catch (const SignerRefusal& refusal) {
        refuse_device(refusal.reason);
    }
    // The operation named inside the sealed body must match the one requested; otherwise an order
    // sealed for pairing could be sent as a removal.
    if (member(opened.body, "op") != op) {
        refuse_device(QStringLiteral("invalid"));
    }
    approve_waiting(now_ms);
    expire(state, now_ms);
    std::optional<QString> refused;
    JsonValue receipt = JsonValue::object();
    receipt.add("op", text(op));
    receipt.add("device", text(opened.device));
    if (op == OP_REMOVE) {
        const QString target = member(opened.body, "target");
        if (target.isEmpty()) {
            refuse_device(QStringLiteral("invalid"));
        }
        refused = remove(state, opened.device, target);
        receipt.add("target", text(target));
    } else {
        const QString code = member(opened.body, "code");
        if (!eight_digits(code)) {
            refuse_device(QStringLiteral("invalid"));
        }
        // Whatever is neither a removal nor a request is treated as an approval, so a new
        // operation needs its own branch here.
        refused =
            op == OP_REQUEST ? ask(state, opened.device, code, now_ms) : approve(state, opened.device, code, now_ms);
    }
    // The refusal throws, so the half-built receipt is dropped and one is issued only for an order
    // that took effect.
    if (refused) {
        refuse_device(*refused);
    }
    // A request merely starts waiting, hence "pending"; approval and removal are complete at this
    // signer by now.
    receipt.add("status", text(op == OP_REQUEST ? QStringLiteral("pending") : QStringLiteral("accepted")));
    DeviceReceipt out;
    out.receipt = signer_.receipt(std::move(receipt));
    return HttpResponse{200, QByteArray::fromStdString(wire::dump(out))};
}

}  // namespace qv::standin
