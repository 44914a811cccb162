// The invoice dialogs against the stand-in's payments: a purchase with its promo code, a gift to
// the known user and a commission top-up.

#include "tools/standin/payments_desk.h"
#include "tools/standin/server.h"

#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "qv_term_desktop/screens/payments/gift_view.h"
#include "qv_term_desktop/screens/payments/purchase_view.h"
#include "qv_term_desktop/screens/wallet/topup_view.h"

#include "support/event_pump.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace qv;
using qv::task_test::finish;

namespace {

const QString TOKEN = QStringLiteral("payment-dialogs-token");

class StandinDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The address is used only after listen() has succeeded; a failed ASSERT here also keeps
        // the test body from running.
        ASSERT_TRUE(server.listen());
        qv::account::AccountApiClient client({server.base_url(), TOKEN});
        meta = finish(client.meta());
    }
    // The freeze state is reached through a free function and outlives the fixture, so it is reset
    // to keep one test from affecting the next.
    void TearDown() override { qv::state::freeze_state().reset(); }

    std::optional<qv::account::AccountInvoice> current()
    {
        // A client of its own asks the service, so the answer owes nothing to what the dialog
        // holds.
        qv::account::AccountApiClient client({server.base_url(), TOKEN});
        return finish(client.invoice());
    }

    // Nothing turns paid while the test runs.
    standin::StandinServer server{[] {
        standin::ServerOptions o;
        o.token = TOKEN;
        o.pay_after_s = 3600;
        return o;
    }()};
    qv::account::AccountMeta meta;
};

TEST_F(StandinDialogs, APromoCodeInvoiceIsTheOneShownAndKeptOnTheService)
{
    QList<std::int64_t> handed;
    screens::payments::PurchaseDialog dialog(server.base_url(), TOKEN, meta, nullptr,
                                             [&](const qv::account::AccountInvoice& i) { handed.append(i.id); }, {});
    dialog.show();
    testkit::pump(50);
    ASSERT_TRUE(dialog.period().has_value());
    dialog.next();
    dialog.next();
    ASSERT_EQ(dialog.step(), QStringLiteral("setup"));
    dialog.promo_edit()->setText(QString::fromLatin1(standin::PaymentsDesk::PROMO_CODE));
    dialog.apply_promo();
    // Both conditions are needed: the request must have ended and its result must be showing. On a
    // timeout the dialog's own error text is printed.
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog.busy() && dialog.promo_result()->isVisibleTo(&dialog); }))
        << dialog.setup_error()->text().toStdString();
    // Applying the code already made an invoice, one step before "pay".
    ASSERT_EQ(handed.size(), 1);

    dialog.next();
    ASSERT_EQ(dialog.step(), QStringLiteral("pay"));
    EXPECT_EQ(dialog.invoice()->id, handed.front());
    EXPECT_TRUE(dialog.invoice()->has_promo);
    const auto on_service = current();
    ASSERT_TRUE(on_service.has_value());
    EXPECT_EQ(on_service->id, handed.front());
    EXPECT_EQ(on_service->status, QStringLiteral("pending"));
    // Still one: the step to "pay" went on with the discounted invoice and did not make a second.
    EXPECT_EQ(handed.size(), 1);
}

TEST_F(StandinDialogs, AGiftGoesToTheKnownUserOnly)
{
    QList<std::int64_t> handed;
    screens::payments::GiftDialog dialog(server.base_url(), TOKEN, meta, nullptr,
                                         [&](const qv::account::AccountInvoice& i) { handed.append(i.id); });
    dialog.show();
    dialog.choose_mode(QStringLiteral("to_specific"));
    dialog.uid_edit()->setText(QStringLiteral("1999999999"));
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog.status_line()->text().isEmpty(); }));
    EXPECT_FALSE(dialog.next_button()->isEnabled());
    dialog.uid_edit()->setText(QString::fromLatin1(standin::PaymentsDesk::KNOWN_UID));
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.recipient_ok(); }));
    dialog.next();
    dialog.next();
    dialog.next();
    // Here the invoice is made on the way to "pay", so the step is waited for; in the purchase
    // test it existed before that step.
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.step() == u"pay"; }))
        << dialog.setup_error()->text().toStdString();
    ASSERT_TRUE(dialog.invoice()->gift.has_value());
    EXPECT_EQ(dialog.invoice()->gift->recipient_uid, QString::fromLatin1(standin::PaymentsDesk::KNOWN_UID));
    EXPECT_EQ(handed.size(), 1);
}

TEST_F(StandinDialogs, ATopUpMakesAnInvoiceOnTheChosenNetwork)
{
    QList<std::int64_t> handed;
    screens::wallet::TopupDialog dialog(server.base_url(), TOKEN, nullptr,
                                        [&](const qv::account::TopupInvoice& i) { handed.append(i.id); });
    dialog.show();
    // The options come from the service after the dialog is shown, and both the network and the
    // smallest amount depend on them.
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.options().has_value(); }));
    ASSERT_TRUE(dialog.network().has_value());
    // The smallest amount the service offers, so the test needs no figure of its own.
    dialog.amount_combo()->setEditText(screens::account::plain_amount(dialog.options()->min_amount));
    dialog.next();
    ASSERT_TRUE(testkit::wait_until([&] { return dialog.page_index() == 1; }))
        << dialog.error_line()->text().toStdString();
    EXPECT_EQ(dialog.invoice()->chain_asset_id, dialog.network()->chain_asset_id);
    EXPECT_FALSE(dialog.address_box()->address().isEmpty());
    EXPECT_EQ(handed.size(), 1);
}

}  // namespace
