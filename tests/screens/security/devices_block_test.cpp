/*
 * Exercises the devices block and the pairing dialog against three service signers played by the
 * fixture. Order requests are opened with the addressed signer and answered with a signed receipt
 * or a refusal; status requests list the members that signer knows. The tests steer these answers
 * through shared fields such as members, refuse and status_down, which are read anew on each
 * request. Approving runs from the block through a passcode prompt to one order per signer, so the
 * prompt's outcome is queued before the click. The dialog sits on the other side of pairing and
 * polls status until the group grows, time runs out or it is closed.
 */
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/screens/security/devices_block.h"
#include "qv_term_desktop/screens/security/pair_dialog.h"
#include "runtime/signing/flows_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <deque>
#include <map>

using namespace qv;
using namespace qv::signing;
using namespace qv::signing::test;
using qv::screens::security::DevicesBlock;
using qv::screens::security::DevicesHooks;
using qv::screens::security::PairDialog;

namespace {

// The second computer that all three signers know from the start. Together with the asking device
// it makes a group of two.
const QString OTHER = QStringLiteral("b3RoZXItY29tcHV0ZXI=");

// The service's three signers as the loopback service plays them: status receipts listing the
// members each knows, and order receipts unless told to refuse.
class DevicesTest : public FlowsTest {
protected:
    DevicesTest()
    {
        serve_registry({&eu, &us, &asia});
        for (const char* path : {"/devices/pair/request", "/devices/pair/approve", "/devices/remove"}) {
            // The handlers capture the fixture and run per request, so a test can change refuse or
            // members between two clicks without setting the route again.
            server.route("POST", QString::fromLatin1(path), [this](const RecordedRequest& r) { return order(r); });
        }
        server.route("POST", QStringLiteral("/devices/status"), [this](const RecordedRequest& r) { return status(r); });
        server.route("GET", QStringLiteral("/accounts"),
                     model_reply(QList<contracts::AccountView>{connection(1, true, QStringLiteral("ref"), eu.id)}));
        for (const auto* s : {&eu, &us, &asia}) {
            members[s->id] = {OTHER};
        }
        host.show();
    }

    // Finds the signer a request is meant for. A body without a signer, or with an id that matches
    // none of the three, falls back to the builtin one, so the result is never null.
    const ServiceSigner* named(const Json& body) const
    {
        const QString id =
            body.contains("signer") ? QString::fromStdString(body["signer"].get<std::string>()) : QString();
        for (const auto* s : {&eu, &us, &asia}) {
            if (s->id == id) {
                return s;
            }
        }
        return &builtin;
    }
    HttpResponse order(const RecordedRequest& request)
    {
        const Json body = body_of(request);
        const ServiceSigner* s = named(body);
        // Noted before the refusal check, so sent_to lists signers that were asked, including
        // those that refused.
        sent_to.append(s->id);
        // Looks with count because operator[] would insert an entry, and the mere presence of an
        // entry means refusal.
        if (refuse.count(s->id)) {
            return refusal(409, "device_refused", refuse[s->id].c_str());
        }
        const auto plain = s->open(QString::fromStdString(body["sealed"].get<std::string>()));
        last_order = plain ? plain->find("op")->text() : std::string();
        // The receipt repeats the op and the device found inside the opened order, so it answers
        // that very order. The op is also kept in last_order for the tests.
        Json reply{{"receipt", s->receipt(R"({"op": ")" + last_order + R"(", "device": ")" +
                                          plain->find("device")->text() + R"(", "status": "accepted"})")
                                   .toStdString()}};
        return HttpResponse::json(QByteArray::fromStdString(reply.dump()));
    }
    HttpResponse status(const RecordedRequest& request)
    {
        const Json body = body_of(request);
        const ServiceSigner* s = named(body);
        // Checked before anything is built, so while the flag is set the status request fails for
        // every signer alike.
        if (status_down) {
            return HttpResponse::with_status(500);
        }
        // The asking device is listed first, followed by the members set for this signer. With the
        // starting value {OTHER} the list has two entries.
        Json list = Json::array({body["device"]});
        for (const QString& m : members[s->id]) {
            list.push_back(m.toStdString());
        }
        // The device and the nonce are copied from the request, which ties each receipt to the
        // question it answers.
        Json receipt{{"op", "device_status"},    {"device", body["device"]},
                     {"nonce", body["nonce"]},   {"members", list},
                     {"revoked", false},         {"owns", {{"ref1", true}}},
                     {"unowned", Json::array()}, {"revoked_members", Json::array()}};
        // Three states are possible: unset leaves the key out of the receipt, while true and false
        // are both written.
        if (pair_pending) {
            receipt["pair_pending"] = *pair_pending;
        }
        Json reply{{"receipt", s->receipt(receipt.dump()).toStdString()}};
        return HttpResponse::json(QByteArray::fromStdString(reply.dump()));
    }
    // Hands out plain pointers; the fixture keeps ownership of the signer, so it must outlive
    // every block and dialog built from these hooks.
    DevicesHooks hooks() { return DevicesHooks{&api, signer.get(), {}}; }
    // Queues the answer to one prompt. Each action that asks for the passcode needs its own call,
    // made before the click.
    void give_passcode() { prompts.push_back(PromptOutcome{passcode, false}); }

    ServiceSigner eu{QStringLiteral("eu-1")}, us{QStringLiteral("us-1")}, asia{QStringLiteral("asia-1")};
    std::unique_ptr<DeviceSigner> signer = make_signer(true);
    std::map<QString, QStringList> members;
    // Maps a signer's id to the text of its refusal. A signer without an entry accepts.
    std::map<QString, std::string> refuse;
    std::optional<bool> pair_pending;
    bool status_down = false;
    QStringList sent_to;
    std::string last_order;
    // Parent and owner of the blocks created with new in the tests. As the last member it is
    // destroyed first, so the blocks go while the signer they point to still exists.
    QWidget host;
};

}  // namespace

TEST_F(DevicesTest, ApprovalConfirmedBySomeSignersRetriesOnlyTheOthers)
{
    auto* block = new DevicesBlock(hooks(), &host);
    block->show();
    // The block loads its status asynchronously, and its buttons and rows are meaningful only
    // after that load is over.
    ASSERT_TRUE(testkit::wait_until([&] { return block->status().has_value() && !block->busy(); }));
    EXPECT_TRUE(block->approve_other()->isVisibleTo(&host));
    EXPECT_FALSE(block->foreign_box()->isVisibleTo(&host));
    EXPECT_NE(block->rows()->findChild<QPushButton*>(QStringLiteral("remove")), nullptr);

    block->approve_other()->click();
    for (const char* typed : {"1234 567", "abcd-efgh"}) {
        // The first entry has seven digits around a blank, the second has eight letters; neither
        // makes the eight digits needed. The blank itself is no obstacle, as "1234 5678" shows
        // below.
        block->code_field()->setText(QString::fromLatin1(typed));
        EXPECT_FALSE(block->approve_button()->isEnabled()) << typed;
    }
    block->code_field()->setText(QStringLiteral("12345678"));
    EXPECT_TRUE(block->approve_button()->isEnabled());
    block->code_field()->setText(QStringLiteral("1234 5678"));
    ASSERT_TRUE(block->approve_button()->isEnabled());

    // One refusal among three gives the mixed result: eu and us confirm, asia does not, hence "2
    // of 3".
    refuse[asia.id] = "bad_code";
    give_passcode();
    sent_to.clear();
    block->approve_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return block->partial_box()->isVisibleTo(&host) && !block->busy(); }));
    EXPECT_EQ(block->partial_text()->text(), QStringLiteral("Confirmed: 2 of 3"));
    EXPECT_EQ(sent_to, (QStringList{eu.id, us.id, asia.id}));
    EXPECT_EQ(asked.last(), QStringLiteral("This computer approves another one: it will sign bindings and connections "
                                           "on a par with this computer."));

    // The retry asks the passcode again and goes to the one signer that did not confirm.
    refuse.clear();
    give_passcode();
    sent_to.clear();
    // Counted before the click, so the check below shows that the retry prompts exactly once more.
    const auto prompts_before = asked.size();
    block->partial_retry()->click();
    // sent_to was emptied above, so an entry in it proves that the retry reached a signer; an idle
    // block alone would not.
    ASSERT_TRUE(testkit::wait_until([&] { return !sent_to.isEmpty() && !block->busy(); }));
    EXPECT_EQ(sent_to, QStringList{asia.id});
    EXPECT_EQ(asked.size(), prompts_before + 1);
    EXPECT_EQ(last_order, "pair_approve");
}

TEST_F(DevicesTest, AnApprovalEverySignerRefusesShowsTheRefusalAndSelectsTheCode)
{
    auto* block = new DevicesBlock(hooks(), &host);
    block->show();
    ASSERT_TRUE(testkit::wait_until([&] { return block->status().has_value() && !block->busy(); }));
    block->approve_other()->click();
    block->code_field()->setText(QStringLiteral("12345678"));
    for (const auto* s : {&eu, &us, &asia}) {
        // With no confirmation at all there is nothing partial to complete, so the block shows a
        // note and no retry box.
        refuse[s->id] = "bad_code";
    }
    give_passcode();
    block->approve_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return block->note()->isVisibleTo(&host) && !block->busy(); }));
    EXPECT_TRUE(block->note()->text().startsWith(QStringLiteral("The code did not match")));
    EXPECT_TRUE(block->note()->styleSheet().contains(design::colors().loss));
    // The refused code stays in the field but is selected, so typing replaces it.
    EXPECT_EQ(block->code_field()->selectedText(), QStringLiteral("12345678"));
    EXPECT_FALSE(block->partial_box()->isVisibleTo(&host));

    // A closed passcode prompt ends the action without a word or a request.
    sent_to.clear();
    prompts.push_back(PromptOutcome{std::nullopt, false});
    // The field still holds eight digits, so the button is enabled and the click does reach the
    // prompt. An order sent by mistake would be listed in sent_to even though the signers still
    // refuse.
    block->approve_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !block->busy(); }));
    EXPECT_TRUE(sent_to.isEmpty());
}

TEST_F(DevicesTest, ThePairingDialogApprovesWhenTheGroupJoins)
{
    const auto device = task_test::finish(signer->device());
    ASSERT_TRUE(device);
    const auto accounts = QList<contracts::AccountView>{connection(1, true, QStringLiteral("ref"), eu.id)};
    // The snapshot from before pairing holds this device and OTHER. The dialog is given it so that
    // a later status can be told apart from the group as it was.
    const Group before = task_test::finish(signing::status(api, *signer, *device, accounts));
    // The last two arguments are the pause between polls and the lifetime of the code. A minute is
    // far longer than the test needs, so expiry cannot interfere.
    PairDialog dialog(hooks(), *device, accounts, QStringLiteral("01234567"), before, nullptr,
                      std::chrono::milliseconds(50), std::chrono::milliseconds(60000));
    EXPECT_EQ(dialog.code_label()->text(), QStringLiteral("0123 4567"));
    auto out = std::make_shared<task_test::TaskOutcome<QString>>();
    auto runner = task_test::collect(dialog.run(), out);
    // 200 ms leave room for several polls at 50 ms. They all return the old group, which must not
    // count as approval.
    testkit::pump(200);
    EXPECT_EQ(dialog.state_line()->text(), QStringLiteral("Waiting for approval…"));
    for (const auto* s : {&eu, &us, &asia}) {
        // All three signers learn of the newcomer, and the next poll picks it up because the lists
        // are read per request.
        members[s->id] = {OTHER, QStringLiteral("bmV3LWNvbXB1dGVy")};
    }
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.outcome() == qv::screens::security::PAIR_APPROVED; }));
    EXPECT_EQ(dialog.state_line()->text(), QStringLiteral("Done — this computer is approved"));
    EXPECT_EQ(dialog.primary()->text(), QStringLiteral("Done"));
    // Closing after approval must not downgrade the result: the run still returns PAIR_APPROVED.
    dialog.reject();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    EXPECT_EQ(*out->value, qv::screens::security::PAIR_APPROVED);
}

TEST_F(DevicesTest, ThePairingDialogExpiresEvenWhenEveryPollFailsAndItsPollIsWaitedFor)
{
    const auto device = task_test::finish(signer->device());
    status_down = true;
    // With a lifetime of 300 ms and a poll every 30 ms, several polls fail before the end. They
    // bring no news of the group, so the clock alone has to finish the wait.
    PairDialog dialog(hooks(), *device, {}, QStringLiteral("12345678"), std::nullopt, nullptr,
                      std::chrono::milliseconds(30), std::chrono::milliseconds(300));
    auto out = std::make_shared<task_test::TaskOutcome<QString>>();
    auto runner = task_test::collect(dialog.run(), out);
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.outcome() == qv::screens::security::PAIR_RENEW; }));
    EXPECT_FALSE(dialog.code_label()->isEnabled());
    EXPECT_EQ(dialog.primary()->text(), QStringLiteral("New code"));
    // Esc on the expired dialog ends without a new code.
    dialog.reject();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    EXPECT_EQ(*out->value, qv::screens::security::PAIR_CLOSED);
    // By the time the run has returned, no poll may be left behind that could still use the
    // dialog.
    EXPECT_FALSE(dialog.polling());
}

TEST_F(DevicesTest, ClosingTheWaitingDialogStopsItsPoll)
{
    const auto device = task_test::finish(signer->device());
    // Replaces the fixture's route with one that never answers, so a poll is still hanging when
    // the dialog is closed.
    server.route("POST", QStringLiteral("/devices/status"), HttpResponse::no_answer());
    PairDialog dialog(hooks(), *device, {}, QStringLiteral("12345678"), std::nullopt, nullptr,
                      std::chrono::milliseconds(30), std::chrono::milliseconds(60000));
    auto out = std::make_shared<task_test::TaskOutcome<QString>>();
    auto runner = task_test::collect(dialog.run(), out);
    ASSERT_TRUE(testkit::wait_until([&] { return !requests("POST", QStringLiteral("/devices/status")).isEmpty(); }));
    dialog.close_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    EXPECT_EQ(*out->value, qv::screens::security::PAIR_CLOSED);
    EXPECT_FALSE(dialog.polling());
    const auto asked_status = requests("POST", QStringLiteral("/devices/status")).size();
    // 200 ms is more than six poll intervals of 30 ms, so a loop that had survived the close would
    // raise the count.
    testkit::pump(200);
    EXPECT_EQ(requests("POST", QStringLiteral("/devices/status")).size(), asked_status);
}
