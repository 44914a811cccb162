/*
 * Exercises delivery of device orders to several service signers, the group status they report,
 * and the orders that accompany key deletions, all against a loopback HTTP service. The fixture's
 * two handlers build their replies from maps that a test fills beforehand, keyed by signer id or
 * by "default" when a request names no signer. Each handled request is logged in order, so tests
 * check both the results and who was asked. Group conclusions such as joined, dropped and
 * ownership are tested on hand-built values without the service. The key deletion tests reuse the
 * same handlers and add connections whose keys sit at different signers.
 */
#include "flows_fixture.h"

#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/runtime/signing/device_group.h"
#include "qv_term_desktop/runtime/signing/device_orders.h"

#include <map>

namespace qv::signing::test {
namespace {

// The service's signers as the loopback service plays them: each opens the envelopes sealed for
// it and answers with a receipt signed by its own receipt key, unless told to refuse.
class DeviceOrdersTest : public FlowsTest {
protected:
    DeviceOrdersTest()
    {
        // The three order paths share one handler, since the operation is read from the opened
        // envelope and not from the path.
        for (const char* path : {"/devices/pair/request", "/devices/pair/approve", "/devices/remove"}) {
            server.route("POST", QString::fromLatin1(path),
                         [this](const RecordedRequest& r) { return order_reply(r); });
        }
        server.route("POST", QStringLiteral("/devices/status"),
                     [this](const RecordedRequest& r) { return status_reply(r); });
    }

    // No id means the built-in signer. An id that matches none of the four named signers gives
    // nullptr, which callers must check before use.
    const ServiceSigner* signer_named(const std::optional<QString>& id) const
    {
        if (!id) {
            return &builtin;
        }
        // late is found here even while the served registry leaves it out, so a test can add it
        // later just by serving another registry.
        for (const auto* s : {&eu, &us, &asia, &late}) {
            if (s->id == *id) {
                return s;
            }
        }
        return nullptr;
    }
    // A missing "signer" and one that is not a string both give nullopt, and so both lead to the
    // default signer.
    static std::optional<QString> named(const Json& body)
    {
        return body.contains("signer") && body["signer"].is_string()
                   ? std::optional<QString>(QString::fromStdString(body["signer"].get<std::string>()))
                   : std::nullopt;
    }

    // Answers in a fixed order: log the request, refuse if told to, open the envelope, then sign a
    // receipt. A refusal set by a test therefore wins even when the envelope could have been
    // opened.
    HttpResponse order_reply(const RecordedRequest& request)
    {
        const Json body = body_of(request);
        const auto id = named(body);
        const QString who = id.value_or(QStringLiteral("default"));
        // Logged before any refusal, so sent_to also counts posts that were turned down.
        sent_to.append(who);
        if (refuse.count(who)) {
            const auto reason = refuse[who].front();
            // The last reason stays in the queue and repeats. With {"x", "y"} the answers are x,
            // y, y and so on; with a single reason the signer refuses for as long as the entry
            // exists. The queue must not be set empty, because front() is read first.
            if (refuse[who].size() > 1) {
                refuse[who].pop_front();
            }
            return refusal(409, "device_refused", reason.c_str());
        }
        // An unknown signer and an envelope sealed for another key end alike, as unknown_key. That
        // is the refusal after which the client tries its next envelope.
        const ServiceSigner* signer = signer_named(id);
        const auto plain =
            signer ? signer->open(QString::fromStdString(body["sealed"].get<std::string>())) : std::nullopt;
        if (!plain) {
            return refusal(409, "device_refused", "unknown_key");
        }
        // The receipt normally repeats the operation from the opened envelope. An entry in
        // answer_op replaces it, which gives a properly signed receipt for the wrong operation.
        const std::string op = answer_op.count(who) ? answer_op[who] : plain->find("op")->text();
        const std::string status = pending.contains(who) ? "pending" : "accepted";
        Json reply{{"receipt", signer
                                   ->receipt(R"({"op": ")" + op + R"(", "device": ")" + plain->find("device")->text() +
                                             R"(", "status": ")" + status + R"("})")
                                   .toStdString()}};
        return HttpResponse::json(QByteArray::fromStdString(reply.dump()));
    }

    // What each signer reports of the group: members (besides this device) and the rest.
    struct Report {
        QStringList others;
        bool revoked = false;
        Json owns = Json::object();
        QStringList unowned;
        QStringList revoked_members;
        // Three states: nullopt leaves the field out of the receipt, while true and false are both
        // reported.
        std::optional<bool> pair_pending;
    };
    // Builds a status receipt from the test's Report for this signer, or from an empty Report if
    // there is none. The checks run in order: refuse first, then status_failure, then the receipt.
    HttpResponse status_reply(const RecordedRequest& request)
    {
        const Json body = body_of(request);
        const auto id = named(body);
        const QString who = id.value_or(QStringLiteral("default"));
        sent_to.append(who);
        // Overwritten by each status request, so after several signers were asked it holds only
        // the keys sent with the last one.
        status_keys_seen = body["keys"];
        if (refuse.count(who)) {
            // Unlike order_reply this does not advance the queue, so status requests keep getting
            // the first reason.
            return refusal(409, "device_refused", refuse[who].front().c_str());
        }
        if (status_failure.count(who)) {
            return status_failure[who];
        }
        const ServiceSigner* signer = signer_named(id);
        const Report report = reports.count(who) ? reports[who] : Report{};
        // The asking device is put in front even when the report says revoked, so Report::others
        // must name only the other members.
        Json members = Json::array({body["device"]});
        for (const auto& m : report.others) {
            members.push_back(m.toStdString());
        }
        // Device and nonce are echoed from the request, tying the receipt to the question it
        // answers. The two empty arrays are filled below and stay present when there is nothing to
        // report.
        Json receipt{{"op", "device_status"},    {"device", body["device"]},        {"nonce", body["nonce"]},
                     {"members", members},       {"revoked", report.revoked},       {"owns", report.owns},
                     {"unowned", Json::array()}, {"revoked_members", Json::array()}};
        for (const auto& u : report.unowned) {
            receipt["unowned"].push_back(u.toStdString());
        }
        for (const auto& r : report.revoked_members) {
            receipt["revoked_members"].push_back(r.toStdString());
        }
        if (report.pair_pending) {
            receipt["pair_pending"] = *report.pair_pending;
        }
        Json reply{{"receipt", signer->receipt(receipt.dump()).toStdString()}};
        return HttpResponse::json(QByteArray::fromStdString(reply.dump()));
    }

    // Runs one pairing delivery to its end and returns one entry per signer. Leaving out the
    // argument sends to the whole registry; a list limits delivery to the signers it names.
    QList<Delivery> deliver_pairing(std::optional<QList<std::optional<QString>>> only = std::nullopt)
    {
        return run(deliver(api, *signer, passcode, identity::pair_request(QStringLiteral("12345678")),
                           pair_request_call(api), QString::fromLatin1(identity::OP_PAIR_REQUEST), std::move(only)));
    }
    // Uses the same "default" placeholder as the handlers, so the result can be compared directly
    // with sent_to.
    static QStringList ids(const QList<Delivery>& deliveries)
    {
        QStringList out;
        for (const auto& d : deliveries) {
            out.append(d.route.signer.value_or(QStringLiteral("default")));
        }
        return out;
    }

    ServiceSigner eu{QStringLiteral("eu-1")}, us{QStringLiteral("us-1")}, asia{QStringLiteral("asia-1")},
        late{QStringLiteral("late-1")};
    std::map<QString, std::deque<std::string>> refuse;  // per signer: the reasons it refuses with, in turn
    // The operation a signer's receipt names instead of the one it was sent.
    std::map<QString, std::string> answer_op;
    // A complete HTTP reply returned in place of a status receipt; order requests ignore it.
    std::map<QString, HttpResponse> status_failure;
    std::map<QString, Report> reports;
    // Signers in this set answer an order with status "pending" instead of "accepted".
    QSet<QString> pending;
    // Every request that reached a handler, in order of arrival, including refused ones.
    QStringList sent_to;
    Json status_keys_seen;
    std::unique_ptr<DeviceSigner> signer = make_signer(true);
};

TEST_F(DeviceOrdersTest, WithoutARegistryTheDefaultSignerGetsEveryBuiltInEnvelope)
{
    server.route("GET", QStringLiteral("/signers/registry"), HttpResponse::with_status(204));
    ServiceSigner development;
    default_envelopes = {development.envelope, builtin.envelope};  // the first is unknown to the signer
    const auto deliveries = deliver_pairing();
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_FALSE(deliveries[0].route.signer);
    EXPECT_TRUE(deliveries[0].receipt);
    // Two posts but one delivery: the first envelope is refused with unknown_key and the second
    // one opens. Both were sealed under a single key use, so trying the next envelope costs no
    // further use.
    EXPECT_EQ(sent_to, (QStringList{QStringLiteral("default"), QStringLiteral("default")}));
    EXPECT_EQ(key_uses(), 1);
    EXPECT_EQ(confirmed(deliveries), 1);
}

TEST_F(DeviceOrdersTest, OneKeyUseSealsForEverySignerInRegistryOrder)
{
    serve_registry({&eu, &us, &asia});
    QList<std::pair<int, int>> progress;
    signer->on_progress = [&](int answered, int total) { progress.append({answered, total}); };
    pending.insert(QStringLiteral("us-1"));
    answer_op[QStringLiteral("asia-1")] = "device_remove";  // a receipt for another operation
    const auto deliveries = deliver_pairing();
    EXPECT_EQ(key_uses(), 1);
    EXPECT_EQ(sent_to, (QStringList{QStringLiteral("eu-1"), QStringLiteral("us-1"), QStringLiteral("asia-1")}));
    EXPECT_EQ(ids(deliveries), sent_to);
    EXPECT_EQ(confirmed(deliveries), 2);  // pending counts as confirmed
    EXPECT_EQ(unconfirmed(deliveries), QList<std::optional<QString>>{QStringLiteral("asia-1")});
    // Progress counts answers and not confirmations: asia-1 brings it to 3 of 3 although its
    // receipt does not confirm the order.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    // Limited to some signers.
    sent_to.clear();
    deliver_pairing(QList<std::optional<QString>>{QStringLiteral("asia-1")});
    EXPECT_EQ(sent_to, QStringList{QStringLiteral("asia-1")});
}

TEST_F(DeviceOrdersTest, AnUnknownSignerRefreshesTheRegistryOnce)
{
    serve_registry({&eu, &us, &asia});
    // Loads the first registry in advance, so that the delivery below starts from the old signer
    // set although the service already serves a new one by then.
    run(signer->registry(api, false));
    refuse[QStringLiteral("eu-1")] = {"not_owner"};
    refuse[QStringLiteral("us-1")] = {"unknown_signer"};
    serve_registry({&eu, &asia, &late}, 2);
    const auto deliveries = deliver_pairing();
    // eu-1 and asia-1 answered (one of them with a refusal) and are not asked again; late-1 is new.
    EXPECT_EQ(sent_to, (QStringList{QStringLiteral("eu-1"), QStringLiteral("us-1"), QStringLiteral("asia-1"),
                                    QStringLiteral("late-1")}));
    // us-1 has no entry because the refreshed registry no longer lists it. eu-1 keeps its entry
    // with the refusal it gave in the first round.
    EXPECT_EQ(ids(deliveries),
              (QStringList{QStringLiteral("eu-1"), QStringLiteral("asia-1"), QStringLiteral("late-1")}));
    EXPECT_EQ(device_reason(*deliveries[0].error), QStringLiteral("not_owner"));
    // asia-1 and late-1 confirmed; the refusal by eu-1 does not count.
    EXPECT_EQ(confirmed(deliveries), 2);
    // One use sealed for the first three signers and a second one for late-1 after the refresh.
    EXPECT_EQ(key_uses(), 2);

    // Still unknown after the refresh: the signer set changed twice.
    sent_to.clear();
    // late-1 is in the current registry, so another refresh brings the same set and cannot cure
    // this refusal. The delivery then has to fail as a whole instead of refreshing again.
    refuse[QStringLiteral("late-1")] = {"unknown_signer"};
    EXPECT_TRUE(task_test::failure<SignersChanged>(
        deliver(api, *signer, passcode, identity::pair_request("1"), pair_request_call(api), "pair_request")));
}

TEST_F(DeviceOrdersTest, IdleDeliveriesDoNotCount)
{
    serve_registry({&eu, &us});
    // This reason makes a delivery idle: it is neither confirmed nor listed as unconfirmed, so a
    // signer that holds no keys for the account does not make the pairing look incomplete.
    refuse[QStringLiteral("eu-1")] = {"no_account_keys"};
    auto deliveries = deliver_pairing();
    EXPECT_TRUE(idle(deliveries[0]));
    EXPECT_EQ(relevant(deliveries).size(), 1);
    EXPECT_TRUE(unconfirmed(deliveries).isEmpty());
    refuse[QStringLiteral("us-1")] = {"no_account_keys"};
    deliveries = deliver_pairing();
    // With both signers idle nothing relevant is left, so a caller sees 0 confirmed out of 0 and
    // not a failure.
    EXPECT_TRUE(relevant(deliveries).isEmpty());
    EXPECT_EQ(confirmed(deliveries), 0);
}

TEST_F(DeviceOrdersTest, SendOrderMovesOnOnlyPastUnknownKeys)
{
    // Serves as the index of the next scripted reply and as the number of posts made, so it must
    // be reset to 0 before each scenario that posts.
    int posts = 0;
    const auto post_with = [&](std::vector<HttpResponse> replies) {
        // Held by shared_ptr so that copies of the returned callable read one and the same list.
        auto shared = std::make_shared<std::vector<HttpResponse>>(std::move(replies));
        return [&posts, shared](QString) -> async::Task<contracts::DeviceReceipt> {
            const HttpResponse reply = (*shared)[std::size_t(posts++)];
            if (reply.status != 200) {
                // A reply other than 200 becomes an ApiError carrying the parsed body, because
                // send_order reads the refusal reason from there to decide whether to go on.
                throw api::ApiError(reply.status, QStringLiteral("refused"), Json::parse(reply.body.toStdString()));
            }
            co_return contracts::DeviceReceipt{QStringLiteral("ok")};
        };
    };
    const auto unknown_key = refusal(409, "device_refused", "unknown_key");
    EXPECT_EQ(run(send_order(post_with({unknown_key, HttpResponse::json("{}")}), {"a", "b"})).receipt, "ok");
    EXPECT_EQ(posts, 2);
    posts = 0;
    // When the last envelope is refused as well, the error reaches the caller after both were
    // tried.
    EXPECT_TRUE(task_test::failure<api::ApiError>(send_order(post_with({unknown_key, unknown_key}), {"a", "b"})));
    EXPECT_EQ(posts, 2);
    posts = 0;
    // Any other reason ends the attempt at once: the second envelope would have succeeded, but
    // only one post is made.
    EXPECT_TRUE(task_test::failure<api::ApiError>(
        send_order(post_with({refusal(409, "device_refused", "not_owner"), HttpResponse::json("{}")}), {"a", "b"})));
    EXPECT_EQ(posts, 1);
    // An empty envelope list is rejected before anything is posted, so the empty reply list is
    // never indexed.
    EXPECT_TRUE(task_test::failure<std::invalid_argument>(send_order(post_with({}), {})));
}

TEST_F(DeviceOrdersTest, StatusOfTheGroup)
{
    serve_registry({&eu, &us});
    reports[QStringLiteral("eu-1")] = Report{{QStringLiteral("PEER1")}};
    reports[QStringLiteral("us-1")] = Report{{QStringLiteral("PEER1"), QStringLiteral("PEER2")}};
    const QString me = *run(signer->device());
    // No connection holds a key: every signer's answer counts.
    const Group group = run(status(api, *signer, me, {connection(4, false, std::nullopt)}));
    EXPECT_TRUE(status_keys_seen.empty());
    ASSERT_EQ(group.statuses().size(), 2);
    // The union of both reports without duplicates: PEER1 comes from both signers, PEER2 from us-1
    // alone.
    EXPECT_EQ(group.others(), (QList<QString>{QStringLiteral("PEER1"), QStringLiteral("PEER2")}));
    // A member that one signer reports and another does not is an approval still to be finished at
    // the signer that lacks it, here PEER2 at eu-1.
    const QList<PendingAt> approvals{PendingAt{QStringLiteral("PEER2"), {QStringLiteral("eu-1")}}};
    EXPECT_EQ(group.unfinished_approvals(), approvals);
    EXPECT_TRUE(device.shared());  // the count of other members went to the device key

    // Keys held only on eu-1: only its answer is held.
    const Group held =
        run(status(api, *signer, me, {connection(3, true, QStringLiteral("ref"), QStringLiteral("eu-1"))}));
    EXPECT_EQ(status_keys_seen, Json::parse(R"([{"exchange": "binance", "key_ref": "ref3"}])"));
    // PEER2 drops out because only us-1 reports it, and us-1 holds none of the keys asked about.
    EXPECT_EQ(held.others(), QList<QString>{QStringLiteral("PEER1")});
}

// The pure conclusions drawn from the signers' reports.
identity::DeviceStatus status_of(QStringList others, bool revoked = false, std::optional<bool> pair_pending = {},
                                 QStringList revoked_members = {})
{
    identity::DeviceStatus s;
    s.device = QStringLiteral("ME");
    // ME is always added as a member, so callers pass only the other members.
    s.members = QList<QString>{QStringLiteral("ME")} + others;
    s.revoked = revoked;
    s.pair_pending = pair_pending;
    s.revoked_members = revoked_members;
    return s;
}

// Builds a Group without the service. A null status stands for a signer that gave no status, and
// holders left at nullopt means that every answer counts.
Group group_of(QList<std::pair<const char*, std::optional<identity::DeviceStatus>>> answers,
               std::optional<QList<std::optional<QString>>> holders = std::nullopt)
{
    Group g{QStringLiteral("ME"), {}, std::move(holders)};
    for (auto& [id, status] : answers) {
        g.answers.append(Answer{Route{QString::fromLatin1(id), std::nullopt, {}}, status, std::nullopt});
    }
    return g;
}

TEST(Group, JoinedAndDropped)
{
    const QStringList peer{QStringLiteral("PEER")};
    const Group alone = group_of({{"a", status_of({})}, {"b", status_of({})}});
    // Signer a already reports the peer while b does not, as in the middle of an approval that has
    // reached one signer of two.
    const Group half = group_of({{"a", status_of(peer)}, {"b", status_of({})}});
    const Group both = group_of({{"a", status_of(peer)}, {"b", status_of(peer)}});
    EXPECT_FALSE(joined(alone, half));  // one signer still reports another member set
    EXPECT_TRUE(joined(alone, both));
    EXPECT_TRUE(joined(half, both));   // split before, agreeing now
    EXPECT_FALSE(joined(both, both));  // nothing changed
    EXPECT_FALSE(joined(Group{}, alone));
    EXPECT_TRUE(joined(Group{}, both));  // the earlier state is not known
    const Group revoked_b = group_of({{"a", status_of(peer)}, {"b", status_of({}, true)}});
    EXPECT_TRUE(joined(alone, revoked_b));  // a revoked status is not a live member set

    // The signers that the pairing request was sent to; a report from any other signer says
    // nothing about whether the request was dropped.
    const QList<std::optional<QString>> sent{QStringLiteral("a")};
    // All conditions for a dropped request hold: a was sent the request, reports explicitly that
    // none is pending, and shows no member that was not there before. Each check below changes one
    // of these.
    EXPECT_TRUE(group_of({{"a", status_of({}, false, false)}}).dropped(alone, sent));
    EXPECT_FALSE(group_of({{"a", status_of({}, false, std::nullopt)}}).dropped(alone, sent));  // not reported
    EXPECT_FALSE(group_of({{"a", status_of({}, false, true)}}).dropped(alone, sent));
    EXPECT_FALSE(group_of({{"a", status_of(peer, false, false)}}).dropped(alone, sent));  // it joined
    EXPECT_FALSE(group_of({{"b", status_of({}, false, false)}}).dropped(alone, sent));    // not sent there
    EXPECT_TRUE(group_of({{"a", status_of(peer, false, false)}}).dropped(both, sent));    // no new member
}

TEST(Group, OwnershipAndUnfinishedRemovals)
{
    // Signer a still lists GONE while b reports it as revoked, so the removal has reached b only.
    auto a = status_of({QStringLiteral("GONE"), QStringLiteral("KEPT")});
    a.owns = {{QStringLiteral("k1"), true}, {QStringLiteral("k2"), false}};
    a.unowned = {QStringLiteral("k3")};
    auto b = status_of({QStringLiteral("KEPT")}, false, std::nullopt, {QStringLiteral("GONE")});
    const Group g = group_of({{"a", a}, {"b", b}, {"c", std::nullopt}});
    EXPECT_TRUE(g.owns(QStringLiteral("k1")));
    EXPECT_FALSE(g.owns(QStringLiteral("k2")));
    const QList<QString> refs{QStringLiteral("k4"), QStringLiteral("k3"), QStringLiteral("k2"), QStringLiteral("k1")};
    // k3 is reported as having no owner at all, which differs from being owned by someone else.
    EXPECT_EQ(g.unowned(refs), QList<QString>{QStringLiteral("k3")});
    // Foreign covers k2, explicitly reported as not owned by this group, and k4, which no signer
    // mentions. The result keeps the order of refs.
    EXPECT_EQ(g.foreign(refs), (QList<QString>{QStringLiteral("k4"), QStringLiteral("k2")}));
    const QList<PendingAt> removals{PendingAt{QStringLiteral("GONE"), {QStringLiteral("a")}}};
    EXPECT_EQ(g.unfinished_removals(), removals);
    // GONE is missing from b's members, but b lists it as revoked, so this is not taken for an
    // approval that b has yet to receive.
    EXPECT_TRUE(g.unfinished_approvals().isEmpty());
    EXPECT_FALSE(g.revoked());
    // Holders limit what counts.
    const Group only_b = group_of({{"a", a}, {"b", b}}, QList<std::optional<QString>>{QStringLiteral("b")});
    // GONE is a member only in a's report, which no longer counts once b is the only holder.
    EXPECT_EQ(only_b.others(), QList<QString>{QStringLiteral("KEPT")});
}

// Adds connections whose keys sit at different places: the built-in signer, eu-1, a signer missing
// from the registry, and one connection without a key.
class KeyDeletesTest : public DeviceOrdersTest {
protected:
    KeyDeletesTest()
    {
        serve_registry({&eu, &us});
        // Differs from the exchange of the other connections, so a test can tell that the order
        // carries the value of its own connection.
        keyed_eu.exchange = QStringLiteral("okx");
    }
    // Returns nullopt when the passcode prompt is closed. A result with no orders is something
    // else: the deletion may go ahead without them.
    std::optional<KeyDeletes> orders_for(const QList<contracts::AccountView>& chosen)
    {
        return run(key_delete_orders(api, *signer, nullptr, QStringLiteral("passcode.confirm.delete_key"), chosen));
    }
    contracts::AccountView keyed_default = connection(1);
    contracts::AccountView keyed_eu = connection(3, true, QStringLiteral("ref"), QStringLiteral("eu-1"));
    contracts::AccountView keyed_gone = connection(5, true, QStringLiteral("ref"), QStringLiteral("gone-1"));
    contracts::AccountView unkeyed = connection(4, false, std::nullopt);
};

TEST_F(KeyDeletesTest, OrdersForOwnedKeysWithOnePrompt)
{
    // Both signers claim all three keys, so ownership cannot be why an order is missing below.
    for (const char* who : {"eu-1", "us-1"}) {
        reports[QString::fromLatin1(who)].owns = Json{{"ref1", true}, {"ref3", true}, {"ref5", true}};
    }
    prompts = {PromptOutcome{passcode, false}};
    const auto deletes = orders_for({keyed_default, keyed_eu, keyed_gone, unkeyed});
    ASSERT_TRUE(deletes);
    // Several keys are deleted but the passcode is asked for once, and one key use seals both
    // orders.
    EXPECT_EQ(asked, QStringList{QStringLiteral("passcode.confirm.delete_key")});
    ASSERT_TRUE(deletes->order(keyed_default.id));
    ASSERT_TRUE(deletes->order(keyed_eu.id));
    EXPECT_FALSE(deletes->order(keyed_gone.id));  // its signer left the registry
    EXPECT_FALSE(deletes->order(unkeyed.id));
    // The default connection's order is sealed for the built-in keys, eu-1's for eu-1.
    const auto body = builtin.open(deletes->order(keyed_default.id)->first());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->find("op")->text(), "key_delete");
    EXPECT_EQ(body->find("key")->text(), "ref1");
    const auto eu_body = eu.open(deletes->order(keyed_eu.id)->first());
    ASSERT_TRUE(eu_body);
    EXPECT_EQ(eu_body->find("exchange")->text(), "okx");
    EXPECT_EQ(key_uses(), 1);

    // The prompt closed: nothing.
    prompts = {PromptOutcome{std::nullopt, false}};
    EXPECT_FALSE(orders_for({keyed_default}));
}

TEST_F(KeyDeletesTest, UnownedAndForeignKeysGoWithoutOrders)
{
    reports[QStringLiteral("eu-1")].unowned = {QStringLiteral("ref1")};
    const auto deletes = orders_for({keyed_default, keyed_eu});
    ASSERT_TRUE(deletes);
    // ref1 has no owner, so its connection is recorded here and can be deleted without an order.
    EXPECT_EQ(deletes->unowned, QSet<QUuid>{keyed_default.id});
    EXPECT_TRUE(deletes->orders.isEmpty());  // ref3 is owned by another group
    // No order is needed, so the user is not prompted and the device key is not used.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(key_uses(), 0);

    // No device key on this computer: nothing to ask.
    identity::test::off_gui([this] {
        device.remove();
        return 0;
    });
    sent_to.clear();
    EXPECT_TRUE(orders_for({keyed_default})->orders.isEmpty());
    // Without a device key not even the status requests go out.
    EXPECT_TRUE(sent_to.isEmpty());
}

TEST_F(KeyDeletesTest, AStatusWithoutAnswerStopsTheDeletion)
{
    // us-1 vouches for ref1, which is why the default connection still gets its order while eu-1
    // fails.
    reports[QStringLiteral("us-1")].owns = Json{{"ref1", true}};
    // One failure has an HTTP reply and the other has none; both must surface as ApiError, so that
    // a missing answer is not mistaken for a key owned by another group.
    const std::vector<std::pair<const char*, HttpResponse>> failures = {
        {"a 5xx reply", HttpResponse::json(R"({"detail": "down"})", 503)},
        {"no connection", HttpResponse::close_mid_body("{}", 0)},
    };
    for (const auto& [name, reply] : failures) {
        SCOPED_TRACE(name);
        status_failure[QStringLiteral("eu-1")] = reply;
        EXPECT_TRUE(task_test::failure<api::ApiError>(key_delete_orders(api, *signer, nullptr, "p", {keyed_eu})));
        // A key already known as owned still gets its order.
        prompts = {PromptOutcome{passcode, false}};
        EXPECT_TRUE(orders_for({keyed_default})->order(keyed_default.id));
    }
    // A refusal is an answer: the key counts as foreign and goes without an order.
    status_failure[QStringLiteral("eu-1")] = refusal(409, "device_refused", "no_account_keys");
    EXPECT_TRUE(orders_for({keyed_eu})->orders.isEmpty());
}

TEST_F(KeyDeletesTest, DeleteAccountFallsBackWhenTheKeyHasNoOwner)
{
    const QString path = QStringLiteral("/accounts/") + text_of(keyed_default.id);
    // The replies are served in turn: the delete with an order is refused for lack of an owner,
    // and the repeated delete succeeds.
    server.route("DELETE", path,
                 QList<HttpResponse>{refusal(409, "device_refused", "no_owner"), HttpResponse::with_status(204)});
    run(delete_account(api, keyed_default.id, QList<QString>{QStringLiteral("ENV")}));
    const auto deletes = requests("DELETE", path);
    ASSERT_EQ(deletes.size(), 2);
    EXPECT_EQ(body_of(deletes[0]), Json::parse(R"({"order": "ENV"})"));
    // The second attempt must leave the order out, hence the empty body.
    EXPECT_TRUE(deletes[1].body.isEmpty());

    server.clear_requests();
    server.route("DELETE", path, refusal(409, "device_refused", "not_owner"));
    EXPECT_TRUE(task_test::failure<api::ApiError>(delete_account(api, keyed_default.id, QList<QString>{"ENV"})));
    // Only no_owner leads to a second attempt. With not_owner the key belongs to someone, so the
    // refusal is passed on after one request.
    EXPECT_EQ(server.requests().size(), 1);
    server.clear_requests();
    server.route("DELETE", path, HttpResponse::with_status(204));
    // With no orders given, the plain delete without a body is sent straight away.
    run(delete_account(api, keyed_default.id, std::nullopt));
    EXPECT_TRUE(server.last_request().body.isEmpty());
}

}  // namespace
}  // namespace qv::signing::test
