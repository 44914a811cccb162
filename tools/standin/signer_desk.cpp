/*
 * Answers the requests that need the signer or the device group before the world carries them out.
 * handle() matches method and path and passes the request to one private method, or returns
 * nothing. Sealed keys, deletion orders and mandates are opened or checked first and the world is
 * changed only afterwards, so a request the signer refuses leaves it as it was. The ownership kept
 * in group_ links the methods: create_connection() records which device sealed a key,
 * delete_connection() and accept() check it, and a signed deletion drops it.
 */
#include "signer_desk.h"

#include "sim_world_internal.h"

#include "qv_term_contracts/devices.h"
#include "qv_term_contracts/errors.h"
#include "qv_term_desktop/wire/model.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

namespace qv::standin {

using namespace qv::contracts;
using identity::JsonValue;

namespace {

template <class T>
HttpResponse ok(const T& value)
{
    return HttpResponse{200, QByteArray::fromStdString(wire::dump(value))};
}

// An empty body is read as an empty object, so it is treated like a body with no members instead
// of failing as broken JSON.
template <class T>
T body_as(const HttpRequest& request)
{
    return wire::parse<T>(request.body.isEmpty() ? QByteArrayLiteral("{}") : request.body);
}

JsonValue text(const QString& value)
{
    return JsonValue::string(value.toStdString());
}

// A missing member and one that is not a string both read as empty, so a comparison with a
// non-empty expected value refuses both.
QString member(const JsonValue& object, const char* name)
{
    const JsonValue* value = object.find(name);
    return value && value->is_string() ? QString::fromStdString(value->text()) : QString();
}

// Keeps an absent member apart from an empty one, which member() cannot; the passphrase needs this
// because not every exchange asks for one.
std::optional<QString> optional_member(const JsonValue& object, const char* name)
{
    const JsonValue* value = object.find(name);
    if (value && value->is_string()) {
        return QString::fromStdString(value->text());
    }
    return std::nullopt;
}

// Puts the reason in the message and also in the parameters, where a client can read it without
// taking the text apart.
[[noreturn]] void refuse_as(std::string_view code, const QString& reason)
{
    refuse(400, code, std::string(code) + ": " + reason.toStdString(), {{QStringLiteral("reason"), reason}});
}

std::int64_t wall_clock_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The result refers into `accounts`. A caller that passes a temporary list has to copy the account
// in the same expression, as delete_connection() does, or the reference dangles.
const AccountView& connection(const QList<AccountView>& accounts, const QUuid& id)
{
    for (const AccountView& account : accounts) {
        if (account.id == id) {
            return account;
        }
    }
    refuse(404, ACCOUNT_NOT_FOUND, "account not found",
           {{QStringLiteral("account_id"), id.toString(QUuid::WithoutBraces)}});
}

}  // namespace

// group_ is built from signer_, so signer_ has to stay declared before it in the class: members
// are initialised in declaration order, not in the order written here.
SignerDesk::SignerDesk(SimSigner signer, World& world, GroupOptions group, std::uint64_t seed)
    : signer_(std::move(signer)), group_(signer_, group, seed)
{
    if (group.second == SecondComputer::approves) {
        // The second computer's own connection, whose key its group owns.
        AccountCreateInput input;
        input.exchange = world.exchanges().first().code;
        input.label = QStringLiteral("Added on the second computer");
        input.api_key = QStringLiteral("second-key");
        input.api_secret = QStringLiteral("second-secret");
        input.terms_accepted = true;
        const AccountView account = world.create_account(input, signer_.id());
        // Recorded under the second computer, so a device outside its group is refused as
        // not_owner when it orders the deletion of this key or signs a mandate leg on it.
        group_.sealed(account.key_ref.value_or(QString()), group_.second_computer());
    }
    // Builds the same four members as accept(), in the same order, so receipts for earlier
    // mandates and for new ones look alike. The callback holds `this`, so the desk must stay in
    // place for as long as the world can call it.
    world.confirm_mandates([this](const QUuid& binding, std::int64_t version, int legs) {
        JsonValue receipt = JsonValue::object();
        receipt.add("binding", text(binding.toString(QUuid::WithoutBraces).toLower()));
        receipt.add("version", JsonValue::integer(version));
        receipt.add("status", text(QStringLiteral("accepted")));
        receipt.add("legs", JsonValue::integer(legs));
        return signer_.receipt(std::move(receipt));
    });
}

std::optional<HttpResponse> SignerDesk::handle(World& world, const HttpRequest& request)
{
    const QByteArray& m = request.method;
    const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
    // Compares the number of parts first, which keeps parts[i] in range. A pattern part starting
    // with * matches any text: {"accounts", "*"} fits /accounts/x but neither /accounts nor
    // /accounts/x/y.
    const auto is = [&](std::initializer_list<const char*> path) {
        if (parts.size() != qsizetype(path.size())) {
            return false;
        }
        qsizetype i = 0;
        for (const char* part : path) {
            if (*part != '*' && parts[i] != QLatin1String(part)) {
                return false;
            }
            ++i;
        }
        return true;
    };
    // Reads parts[1] unchecked, so call it only once the path is known to have two parts.
    const auto id = [&] { return QUuid::fromString(parts[1]); };
    if (m == "GET" && is({"signers", "registry"})) {
        QList<QString> codes;
        for (const ExchangeView& exchange : world.exchanges()) {
            codes.append(exchange.code);
        }
        return ok(signer_.registry(codes, world.egress_ips(QString()).ips, group_.signer_ids().mid(1)));
    }
    if (m == "POST" && is({"accounts", "test"})) {
        return test_key(world, request);
    }
    if (m == "POST" && is({"accounts"})) {
        return create_connection(world, request);
    }
    if (m == "POST" && is({"devices", "status"})) {
        return group_.status(request, wall_clock_ms());
    }
    if (m == "POST" && (is({"devices", "pair", "request"}) || is({"devices", "pair", "approve"}))) {
        // The last part of the path completes the name of the order: /devices/pair/approve becomes
        // pair_approve.
        return group_.order(QStringLiteral("pair_") + parts[2], request, wall_clock_ms());
    }
    if (m == "POST" && is({"devices", "remove"})) {
        return group_.order(QStringLiteral("device_remove"), request, wall_clock_ms());
    }
    // The fixed paths have to be matched above this check, since words such as "test" or "status"
    // are not ids and would end here. Below it, id() is known to be valid.
    if (parts.size() >= 2 && id().isNull()) {
        return std::nullopt;  // the world says what it does not know
    }
    if (m == "DELETE" && is({"accounts", "*"})) {
        return delete_connection(world, id(), request);
    }
    if (m == "PUT" && is({"strategies", "*", "mandate"})) {
        return sign(world, id(), request);
    }
    if (m == "PUT" && is({"strategies", "*"})) {
        return update(world, id(), request);
    }
    return std::nullopt;
}

// Turns the signer's refusal into ENVELOPE_REFUSED with the same reason. An envelope that opens
// but names another exchange, or carries no API key, is refused as invalid, so a key sealed for
// one exchange is not used under another.
SimSigner::Opened SignerDesk::open_key(const QString& envelope, const QString& exchange) const
{
    try {
        SimSigner::Opened opened = signer_.open(envelope, wall_clock_ms());
        if (member(opened.body, "exchange") != exchange || member(opened.body, "api_key").isEmpty()) {
            refuse_as(ENVELOPE_REFUSED, QStringLiteral("invalid"));
        }
        return opened;
    } catch (const SignerRefusal& refusal) {
        refuse_as(ENVELOPE_REFUSED, refusal.reason);
    }
}

HttpResponse SignerDesk::test_key(World& world, const HttpRequest& request) const
{
    AccountTestInput input = body_as<AccountTestInput>(request);
    // The opened values replace the plain fields and the envelope is cleared, so the world gets a
    // sealed key in the same form as a plain one.
    if (input.envelope) {
        const SimSigner::Opened opened = open_key(*input.envelope, input.exchange);
        input.api_key = member(opened.body, "api_key");
        input.api_secret = member(opened.body, "api_secret");
        input.passphrase = optional_member(opened.body, "passphrase");
        input.envelope.reset();
    }
    return ok(world.test_account(input));
}

HttpResponse SignerDesk::create_connection(World& world, const HttpRequest& request)
{
    const AccountCreateInput input = body_as<AccountCreateInput>(request);
    if (!input.envelope) {
        return ok(world.create_account(input));
    }
    // Opened before the account is created, so a refused envelope leaves no connection behind.
    const SimSigner::Opened opened = open_key(*input.envelope, input.exchange);
    AccountView account = world.create_account(input, signer_.id());
    if (account.key_ref) {
        group_.sealed(*account.key_ref, opened.device);
    }
    return ok(account);
}

HttpResponse SignerDesk::delete_connection(World& world, const QUuid& id, const HttpRequest& request)
{
    const AccountView account = connection(world.accounts(), id);
    const QString key_ref = account.key_ref.value_or(QString());
    const std::optional<QString> owner = group_.owner(key_ref);
    // Parsing without exceptions turns broken JSON into a discarded value, which is not an object.
    // Empty, broken and order-less bodies therefore all count as a deletion without an order,
    // which passes only for a key without an owner.
    const wire::Json body = wire::Json::parse(request.body.toStdString(), nullptr, false);
    if (request.body.trimmed().isEmpty() || !body.is_object() || !body.contains("order")) {
        if (owner) {
            // A key some computer owns goes only by that computer's signed order.
            refuse(403, DEVICE_REFUSED, "the key belongs to a device group",
                   {{QStringLiteral("reason"), QStringLiteral("not_owner")}});
        }
        world.delete_account(id);
        return HttpResponse{200, QByteArrayLiteral("{}")};
    }
    if (!body["order"].is_string()) {
        refuse_as(DEVICE_REFUSED, QStringLiteral("invalid"));
    }
    SimSigner::Opened opened;
    try {
        opened = signer_.open(QString::fromStdString(body["order"].get<std::string>()), wall_clock_ms());
    } catch (const SignerRefusal& refusal) {
        refuse_as(DEVICE_REFUSED, refusal.reason);
    }
    // The order must name this operation, this key and this exchange; otherwise an order signed
    // for one key would delete another connection.
    if (member(opened.body, "op") != u"key_delete" || member(opened.body, "key") != key_ref ||
        member(opened.body, "exchange") != account.exchange) {
        refuse_as(DEVICE_REFUSED, QStringLiteral("invalid"));
    }
    if (!owner) {
        refuse_as(DEVICE_REFUSED, QStringLiteral("no_owner"));
    }
    if (!group_.owns(key_ref, opened.device)) {
        refuse_as(DEVICE_REFUSED, QStringLiteral("not_owner"));
    }
    // Ownership is dropped only after the world has deleted the account; if that throws, the key
    // keeps its owner.
    world.delete_account(id);
    group_.forget(key_ref);
    return HttpResponse{200, QByteArrayLiteral("{}")};
}

// Checks in turn the mandate itself, the binding it names and the owner of each leg's key, then
// has the signer make the receipt. `version` is set only when these checks have passed.
QString SignerDesk::accept(const QUuid& binding, const MandateInput& mandate, std::int64_t& version) const
{
    JsonValue read;
    try {
        read = signer_.check_mandate(mandate);
    } catch (const SignerRefusal& refusal) {
        refuse_as(MANDATE_REFUSED, refusal.reason);
    }
    if (member(read, "binding") != binding.toString(QUuid::WithoutBraces).toLower()) {
        refuse_as(MANDATE_REFUSED, QStringLiteral("mismatch"));
    }
    const QString device = member(read, "device");
    int legs = 0;
    for (const JsonValue& leg : read.find("legs")->items()) {
        const QString key = leg.is_object() ? member(leg, "key") : QString();
        // A key without an owner may be used by any device, an owned one only by a device of its
        // group. One foreign leg refuses the whole mandate.
        if (group_.owner(key) && !group_.owns(key, device)) {
            refuse_as(MANDATE_REFUSED, QStringLiteral("not_owner"));
        }
        ++legs;
    }
    version = *read.find("version")->as_int64();
    JsonValue receipt = JsonValue::object();
    receipt.add("binding", text(member(read, "binding")));
    receipt.add("version", JsonValue::integer(version));
    receipt.add("status", text(QStringLiteral("accepted")));
    receipt.add("legs", JsonValue::integer(legs));
    return signer_.receipt(std::move(receipt));
}

HttpResponse SignerDesk::sign(World& world, const QUuid& id, const HttpRequest& request)
{
    const MandateInput mandate = body_as<MandateInput>(request);
    world.binding(id);  // an unknown binding is refused as such first
    std::int64_t version = 0;
    // Comes before sign_binding(), so a refused mandate never reaches the binding. The version
    // confirmed below is the one read from the checked mandate.
    const QString receipt = accept(id, mandate, version);
    world.sign_binding(id, mandate);
    return ok(world.confirm_mandate(id, version, {receipt}));
}

HttpResponse SignerDesk::update(World& world, const QUuid& id, const HttpRequest& request)
{
    const BindingConfigInput config = body_as<BindingConfigInput>(request);
    if (!config.mandate) {
        return ok(world.update_binding(id, config));
    }
    // As in sign(), the binding and the mandate are checked before anything changes, so a refused
    // mandate also holds back the other settings sent with it.
    world.binding(id);
    std::int64_t version = 0;
    const QString receipt = accept(id, *config.mandate, version);
    world.update_binding(id, config);
    return ok(world.confirm_mandate(id, version, {receipt}));
}

}  // namespace qv::standin
