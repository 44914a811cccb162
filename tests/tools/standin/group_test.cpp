// The terminal's computer-group block, pairing dialog and device orders against the group that
// the stand-in's signers keep: an approval every signer confirms, one a flaky signer misses and
// only it is sent again, one no signer takes, a pairing request the second computer approves and
// one the signers drop after too many wrong codes.

#include "signer_fixture.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/runtime/signing/device_group.h"
#include "qv_term_desktop/runtime/signing/device_orders.h"
#include "qv_term_desktop/screens/security/devices_block.h"
#include "qv_term_desktop/screens/security/pair_dialog.h"

#include "support/event_pump.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qv {
namespace {

using qv::screens::security::DevicesBlock;
using qv::screens::security::PairDialog;
using standin::GroupOptions;
using standin::SecondComputer;
using standin_test::StandinSigner;
using task_test::finish;

// Describes one group for a fixture to start with. The default delay of 0 lets a second computer
// that approves do so at once; a long delay keeps it from approving by itself during a test.
GroupOptions group_of(int signers, int flaky, SecondComputer second, std::int64_t approve_after_ms = 0)
{
    GroupOptions options;
    options.signers = signers;
    options.flaky_signers = flaky;
    options.second = second;
    options.approve_after_ms = approve_after_ms;
    return options;
}

// TEST_F needs a fixture without constructor arguments, so every group shape gets a small subclass
// that passes its options up to here. The tests drive the widgets and then compare them with the
// signers' own record, reached through group().
class StandinGroup : public StandinSigner {
protected:
    explicit StandinGroup(GroupOptions options) : StandinSigner(options) { host.show(); }

    standin::GroupDesk& group() { return server->signer()->group(); }
    qv::screens::security::DevicesHooks hooks()
    {
        // These are plain pointers to objects the fixture keeps, so whatever takes the hooks must
        // not outlive the fixture.
        return qv::screens::security::DevicesHooks{api.get(), signer.get(), {}};
    }

    DevicesBlock* loaded_block()
    {
        auto* block = new DevicesBlock(hooks(), &host);
        block->show();
        // Both conditions are needed: a block that has not started loading may also be idle, and
        // only a status shows that the load has finished. EXPECT is used because ASSERT cannot
        // return from a function that has a result.
        EXPECT_TRUE(testkit::wait_until([&] { return !block->busy() && block->status().has_value(); }));
        return block;
    }

    static QStringList row_texts(const DevicesBlock* block)
    {
        QStringList out;
        for (const QLabel* label : block->rows()->findChildren<QLabel*>()) {
            out.append(label->text());
        }
        return out;
    }

    // Returns the signers that received orders after the given position, in order of arrival and
    // with repeats kept, so that a signer reached twice shows up twice.
    QStringList orders_since(qsizetype from)
    {
        QStringList out;
        for (const auto& [signer_id, op] : group().orders_seen().mid(from)) {
            out.append(signer_id);
        }
        return out;
    }

    void approve_with(DevicesBlock* block, const QString& code)
    {
        // The code row may still be open from an earlier attempt, so the button that opens it is
        // clicked only when the row is hidden.
        if (!block->approve_row()->isVisibleTo(&host)) {
            block->approve_other()->click();
        }
        block->code_field()->setText(identity::pair_code_text(code));
        ASSERT_TRUE(block->approve_button()->isEnabled());
        block->approve_button()->click();
        ASSERT_TRUE(testkit::wait_until([&] { return !block->busy(); }));
    }

    // Blocks are children of this widget. As a member of the derived class it is destroyed before
    // the base class members, so the blocks go before the client and signer they point to.
    QWidget host;
};

// The second computer waits for approval with its code; this computer owns a sealed connection.
class GroupOfTwoSigners : public StandinGroup {
protected:
    GroupOfTwoSigners() : StandinGroup(group_of(2, 0, SecondComputer::asks))
    {
        // Runs after the base constructor, which has set up the client and signer. The sealed
        // connection makes this computer one that can approve others, so the block offers that and
        // not the foreign box.
        sealed_connection(QStringLiteral("Sealed here"));
    }
};

TEST_F(GroupOfTwoSigners, ApprovesTheWaitingComputerAtEverySigner)
{
    DevicesBlock* block = loaded_block();
    EXPECT_EQ(block->status()->answers.size(), 2);
    EXPECT_FALSE(block->foreign_box()->isVisibleTo(&host));
    ASSERT_TRUE(block->approve_other()->isVisibleTo(&host));
    const QString second = qv::screens::security::computer_name(group().second_computer());
    EXPECT_FALSE(row_texts(block).contains(second));

    // Setting up may already have sent orders, so only those after this point are compared.
    const qsizetype before = group().orders_seen().size();
    approve_with(block, group().second_code());
    // Equality with the full id list proves that each signer got exactly one order, with none left
    // out or repeated.
    EXPECT_EQ(orders_since(before), group().signer_ids());
    // The rows come from a reload that may still be running when approve_with() returns, so they
    // need a wait of their own.
    ASSERT_TRUE(testkit::wait_until([&] { return row_texts(block).contains(second); }));
    EXPECT_EQ(block->note()->text(), QStringLiteral("Computer approved — it now signs bindings and connections on a "
                                                    "par with this one"));
    EXPECT_FALSE(block->partial_box()->isVisibleTo(&host));
    EXPECT_FALSE(block->approve_row()->isVisibleTo(&host));
    EXPECT_TRUE(block->status()->unfinished_approvals().isEmpty());

    // Disconnecting it takes it out at every signer, after the question.
    QPushButton* remove = block->rows()->findChild<QPushButton*>(QStringLiteral("remove"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    chrome::MessageDialog* ask = nullptr;
    // The question appears some time after the click. The lambda stores the dialog it finds, so
    // the pointer is set once the wait succeeds.
    ASSERT_TRUE(testkit::wait_until([&] { return (ask = host.findChild<chrome::MessageDialog*>()) != nullptr; }));
    ask->accept_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !block->busy() && !row_texts(block).contains(second); }));
    EXPECT_TRUE(block->note()->text().endsWith(QStringLiteral(" disconnected")));
    // The status is kept in a named copy, so the answers walked by the loop stay alive and cannot
    // be changed by a reload.
    const std::optional<signing::Group> after = block->status();
    ASSERT_TRUE(after);
    for (const signing::Answer& answer : after->answers) {
        ASSERT_TRUE(answer.status);
        // Every signer has to record the removal, and of this computer alone. Its absence from the
        // rows would not prove that.
        EXPECT_EQ(answer.status->revoked_members, QList<QString>{group().second_computer()});
    }
}

TEST_F(GroupOfTwoSigners, AWrongCodeIsTakenByNoSignerAndTheWaitingComputerStaysOut)
{
    DevicesBlock* block = loaded_block();
    QString wrong = group().second_code();
    // Changes the first digit only, 3 to 4 for example and 9 to 0, so the code keeps its length
    // and digits but is sure to be wrong.
    wrong[0] = wrong[0] == u'9' ? u'0' : QChar(wrong[0].unicode() + 1);
    approve_with(block, wrong);
    EXPECT_TRUE(block->note()->isVisibleTo(&host));
    EXPECT_TRUE(block->note()->text().startsWith(QStringLiteral("The code did not match")));
    EXPECT_FALSE(block->partial_box()->isVisibleTo(&host));
    // The refused code stays in the field, fully selected, so typing replaces it.
    EXPECT_EQ(block->code_field()->selectedText(), identity::pair_code_text(wrong));

    // Nothing changed at the signers: the right code still approves it.
    approve_with(block, group().second_code());
    ASSERT_TRUE(testkit::wait_until(
        [&] { return row_texts(block).contains(qv::screens::security::computer_name(group().second_computer())); }));
}

// The last of three signers misses every other device order.
class GroupWithAFlakySigner : public StandinGroup {
protected:
    // Three signers of which one is flaky, enough for an approval to be confirmed by some but not
    // all.
    GroupWithAFlakySigner() : StandinGroup(group_of(3, 1, SecondComputer::asks))
    {
        sealed_connection(QStringLiteral("Sealed here"));
    }
};

TEST_F(GroupWithAFlakySigner, APartlyConfirmedApprovalIsRetriedOnlyWhereItWasMissed)
{
    DevicesBlock* block = loaded_block();
    const QList<QString> ids = group().signer_ids();
    const QString second = qv::screens::security::computer_name(group().second_computer());

    qsizetype before = group().orders_seen().size();
    approve_with(block, group().second_code());
    // The record holds orders that reached a signer, including the one it missed. All three ids
    // are therefore here although only two confirmed.
    EXPECT_EQ(orders_since(before), ids);
    ASSERT_TRUE(block->partial_box()->isVisibleTo(&host));
    EXPECT_EQ(block->partial_text()->text(), QStringLiteral("Confirmed: 2 of 3"));
    // The reload shows the computer: the signer holding the keys confirmed it.
    ASSERT_TRUE(testkit::wait_until([&] { return row_texts(block).contains(second); }));

    before = group().orders_seen().size();
    block->partial_retry()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !block->busy() && !block->partial_box()->isVisibleTo(&host); }));
    // With signers a, b and c, the retry must add just c. Sending to a and b again would repeat an
    // order they have already confirmed.
    EXPECT_EQ(orders_since(before), QStringList{ids.last()});
    EXPECT_TRUE(block->note()->text().startsWith(QStringLiteral("Computer approved")));
    // Every signer now lists it.
    ASSERT_TRUE(testkit::wait_until([&] { return !block->busy() && block->status(); }));
    const std::optional<signing::Group> after = block->status();
    for (const signing::Answer& answer : after->answers) {
        ASSERT_TRUE(answer.status);
        EXPECT_TRUE(answer.status->members.contains(group().second_computer()));
    }
}

// The second computer owns a connection of its own and approves a request at once.
class GroupOfTheSecondComputer : public StandinGroup {
protected:
    // No connection is sealed here, unlike in the other groups, so this computer starts outside
    // the group and has to ask to join.
    GroupOfTheSecondComputer() : StandinGroup(group_of(2, 0, SecondComputer::approves)) {}
};

TEST_F(GroupOfTheSecondComputer, ThisComputerAsksAndJoinsOnceTheSecondApproves)
{
    auto* block = new DevicesBlock(hooks(), &host);
    block->show();
    // loaded_block() is not used because this test needs the foreign box itself to be on show
    // before it can go on.
    ASSERT_TRUE(testkit::wait_until([&] { return !block->busy() && block->foreign_box()->isVisibleTo(&host); }));
    EXPECT_FALSE(block->approve_other()->isVisibleTo(&host));

    block->approve_this()->click();
    PairDialog* dialog = nullptr;
    ASSERT_TRUE(testkit::wait_until([&] { return (dialog = host.findChild<PairDialog*>()) != nullptr; }));
    // Eight digits plus one character added for display.
    EXPECT_EQ(dialog->code_label()->text().size(), 9);
    // The dialog's own poll (every few seconds) sees the group joined.
    ASSERT_TRUE(testkit::wait_until([&] { return dialog->outcome() == qv::screens::security::PAIR_APPROVED; }));
    EXPECT_EQ(dialog->state_line()->text(), QStringLiteral("Done — this computer is approved"));
    EXPECT_FALSE(dialog->partial_line()->isVisibleTo(dialog));
    dialog->primary()->click();

    const QString second = qv::screens::security::computer_name(group().second_computer());
    // The block reloads after the dialog is closed, and only then lists the second computer and
    // swaps the foreign box for the approve button.
    ASSERT_TRUE(testkit::wait_until([&] { return !block->busy() && row_texts(block).contains(second); }));
    EXPECT_FALSE(block->foreign_box()->isVisibleTo(&host));
    EXPECT_TRUE(block->approve_other()->isVisibleTo(&host));
}

// The second computer does not approve by itself here: it only types wrong codes.
class GroupThatDropsRequests : public StandinGroup {
protected:
    // The delay is 3600 * 1000 = 3,600,000 ms, one hour, far longer than the test runs.
    GroupThatDropsRequests() : StandinGroup(group_of(2, 0, SecondComputer::approves, 3600 * 1000)) {}
};

TEST_F(GroupThatDropsRequests, TooManyWrongCodesDropTheRequestAndTheDialogOffersANewCode)
{
    const QList<contracts::AccountView> accounts = finish(api->accounts());
    const QString code = identity::new_pair_code();
    // The request is delivered by hand, not through the block, so that the test knows the code and
    // can give the dialog a short interval.
    const QList<signing::Delivery> deliveries =
        finish(signing::deliver(*api, *signer, passcode, identity::pair_request(code), signing::pair_request_call(*api),
                                QString::fromLatin1(identity::OP_PAIR_REQUEST)));
    // Every signer must hold the request first, or the wrong codes below would not count against
    // it everywhere.
    ASSERT_EQ(qv::screens::security::outcome(deliveries), qv::screens::security::OUTCOME_ALL);
    const std::optional<QString> device = finish(signer->device());
    ASSERT_TRUE(device);
    const signing::Group before = finish(signing::status(*api, *signer, *device, accounts));

    PairDialog dialog(hooks(), *device, accounts, code, before, nullptr, std::chrono::milliseconds(50),
                      std::chrono::milliseconds(60000));
    dialog.delivered(deliveries, {});
    // The outcome is shared with the collecting task, which fills it in when run() ends. The
    // runner has to be kept until then, and being declared after the dialog it is destroyed before
    // it.
    auto out = std::make_shared<task_test::TaskOutcome<QString>>();
    auto runner = task_test::collect(dialog.run(), out);
    testkit::pump(200);
    // Until something is decided the outcome reads as closed, so a user who shuts the dialog early
    // gets that answer.
    EXPECT_EQ(dialog.outcome(), qv::screens::security::PAIR_CLOSED);
    EXPECT_EQ(dialog.state_line()->text(), QStringLiteral("Waiting for approval…"));

    // A random code could happen to be all zeros, and then the ones are used, so the wrong code
    // never matches.
    const QString wrong = code == QStringLiteral("00000000") ? QStringLiteral("11111111") : QStringLiteral("00000000");
    // The limit comes from the group's own constant, so the test follows it if it changes. Each
    // round returns the signers' reasons, and even the last one, which drops the request, still
    // says bad_code.
    for (int i = 0; i < standin::GroupDesk::BAD_CODES; ++i) {
        for (const QString& reason : group().approve_by_second(wrong, QDateTime::currentMSecsSinceEpoch())) {
            EXPECT_EQ(reason, QStringLiteral("bad_code"));
        }
    }
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.outcome() == qv::screens::security::PAIR_RENEW; }));
    EXPECT_EQ(dialog.state_line()->text(), QStringLiteral("The code is no longer valid — get a new one"));
    EXPECT_FALSE(dialog.code_label()->isEnabled());
    // The dialog stays open after the code has expired. It is this click that ends run() and
    // passes the renew result to the caller.
    dialog.primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return out->done; }));
    EXPECT_EQ(*out->value, qv::screens::security::PAIR_RENEW);
    // The dropped code approves nothing any more.
    for (const QString& reason : group().approve_by_second(code, QDateTime::currentMSecsSinceEpoch())) {
        // The right code is now answered just like a wrong one, because the signers no longer hold
        // a request it could match.
        EXPECT_EQ(reason, QStringLiteral("bad_code"));
    }
}

}  // namespace
}  // namespace qv
