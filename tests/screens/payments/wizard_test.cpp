/*
 * Drives the invoice dialog through its plan, setup and pay steps against scripted HTTP answers,
 * checking the requests it sends and what its widgets then show. WizardTest::wizard() builds and
 * shows a ProbeWizard, then waits for its first load of /account/invoice. Routes that shape that
 * load must be registered before wizard() is called; those for later POSTs need only precede the
 * call that sends them. The invoice hook appends ids to handed, which separates an invoice passed
 * on to the caller from one merely answered by the server. Replies arrive through the event loop,
 * so checks on them wait or pump first.
 */
#include "qv_term_desktop/screens/payments/wizard.h"

#include "payments_fixture.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "support/url_catcher.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace qv::screens::payments {
namespace {

using namespace qv::payments_test;

// A wizard whose hooks read fields of its own, set before the base builds.
class ProbeWizard : public InvoiceWizard {
public:
    ProbeWizard(const QString& base, rules::AccountMeta m, QStringList steps, bool current_row,
                InvoiceFn on_invoice = {})
        : InvoiceWizard(base, QStringLiteral("tok"), std::move(m), QStringLiteral("Probe"), nullptr,
                        std::move(on_invoice)),
          steps_(std::move(steps)),
          current_row_(current_row)
    {
        // Called from this constructor's body, where steps_ and current_row_ are set and virtual
        // calls reach the overrides below. During the base constructor the same calls would miss
        // this class and its fields would not exist yet.
        build();
    }

protected:
    QStringList _steps_now() const override { return steps_; }
    bool _shows_current_plan() const override { return current_row_; }
    QList<QPair<QString, QWidget*>> _extra_pages() override
    {
        // Runs inside build(), after the null initialiser of extra_ has been applied, so the
        // pointer stored here survives for a test to compare with page("extra").
        extra_ = new QLabel(QStringLiteral("extra page"));
        return {{QStringLiteral("extra"), extra_}};
    }

public:
    QStringList steps_;
    bool current_row_;
    QLabel* extra_ = nullptr;
};

class WizardTest : public DialogTest {
protected:
    std::unique_ptr<ProbeWizard> wizard(QStringList steps = {QStringLiteral("plan"), QStringLiteral("setup"),
                                                             QStringLiteral("pay")})
    {
        // The hook captures the fixture, so the wizard must not outlive it; tests hold the
        // returned pointer in a local, which goes first.
        auto w =
            std::make_unique<ProbeWizard>(base(), meta(), std::move(steps), true,
                                          [this](const rules::AccountInvoice& invoice) { handed.append(invoice.id); });
        w->show();
        // This ends once the server has seen the request, not once the wizard has handled the
        // reply. The short pump after it lets the reply in, so a resumed invoice has already moved
        // the wizard to the pay step on return.
        testkit::wait_until([this] { return !sent(QStringLiteral("/account/invoice")).isEmpty(); });
        testkit::pump(20);
        return w;
    }
    // A failed ASSERT here returns from this helper alone; the calling test carries on.
    void to_setup(ProbeWizard& w)
    {
        w.next();
        ASSERT_EQ(w.step(), QStringLiteral("setup"));
    }
    // Takes the invoice by value and overwrites matching keys: with(invoice_json(8),
    // {{"final_amount", "27"}}) keeps id 8 and changes the amount due.
    static Json with(Json invoice, const Json& extra)
    {
        invoice.update(extra);
        return invoice;
    }

    // Ids in the order the hook fired. The list lasts for the whole test, so a loop that builds
    // several wizards has to clear it.
    QList<std::int64_t> handed;
};

TEST_F(WizardTest, TheSubclassFieldsShapeTheBuild)
{
    ProbeWizard w(base(), meta(), {QStringLiteral("plan"), QStringLiteral("extra"), QStringLiteral("setup")}, false);
    EXPECT_EQ(w.steps(), (QStringList{"plan", "extra", "setup"}));
    EXPECT_EQ(w.page(QStringLiteral("extra")), w.extra_);
    EXPECT_EQ(w.header_names().size(), 3);
    EXPECT_EQ(w.header_names().front(), QStringLiteral("Plan and period"));
    // This wizard is never shown, so isVisible() would be false for every child. isHidden() reads
    // the widget's own flag, and isVisibleTo(&w) below asks whether it would appear if the wizard
    // did.
    EXPECT_TRUE(w.current_row()->isHidden());
    EXPECT_EQ(w.width(), CARD_W);
    w.next();
    EXPECT_EQ(w.step(), QStringLiteral("extra"));
    EXPECT_TRUE(w.back_button()->isVisibleTo(&w));
}

TEST_F(WizardTest, PlanPageChoosesTheBestTileAndTheSetupFollowsTheCurrency)
{
    auto w = wizard();
    // The free plan cannot be bought: its card comes first and is locked.
    ASSERT_EQ(w->plan_cards().size(), 3);
    EXPECT_TRUE(w->plan_cards()[0]->locked());
    EXPECT_EQ(w->plan()->code, QStringLiteral("premium"));
    ASSERT_EQ(w->tiles().size(), 2);
    // The preselected period is the best one, 23, not simply the first tile, 21. The currency
    // switch below depends on that difference.
    EXPECT_EQ(w->period()->period_id, 23);
    EXPECT_TRUE(w->next_button()->isEnabled());
    EXPECT_TRUE(w->back_button()->isHidden());

    to_setup(*w);
    // The default chain is found ignoring case.
    EXPECT_EQ(w->currency(), QStringLiteral("USDT"));
    EXPECT_EQ(w->network()->chain_asset_id, 12);
    EXPECT_EQ(w->setup_amount()->text(), QStringLiteral("80 USDT"));
    ASSERT_EQ(w->currency_chips().size(), 2);
    EXPECT_EQ(w->network_chips().size(), 2);

    // Shown by hand, without applying a code, so that finding it hidden afterwards proves the
    // currency change itself cleared the old promo result.
    w->promo_result()->show();
    w->choose_currency(QStringLiteral("USDC"));
    // The best period has no USDC price: the first tile that has one is chosen.
    EXPECT_EQ(w->tiles().size(), 1);
    EXPECT_EQ(w->period()->period_id, 21);
    EXPECT_EQ(w->network()->chain_asset_id, 21);
    EXPECT_TRUE(w->promo_result()->isHidden());
    w->choose_currency(QStringLiteral("USDT"));
    EXPECT_EQ(w->period()->period_id, 21);  // kept: USDT prices it too
    // Chip 0 is chain asset 11, the one not preselected. Changing the network has to leave the
    // period alone.
    w->choose_network(w->network_chips()[0].second);
    EXPECT_EQ(w->network()->chain_asset_id, 11);
    EXPECT_EQ(w->period()->period_id, 21);
}

// Covers two ways to have nothing to buy: no purchasable plan at all, and plans whose only period
// has no price. In both, no period is selected and Next stays disabled.
TEST_F(WizardTest, APlanWithoutPricesOrNoPlanLeavesNextDisabled)
{
    for (const char* code : {"USDC-only-missing", "none"}) {
        SCOPED_TRACE(code);
        rules::AccountMeta m = meta();
        if (std::string(code) == "none") {
            for (auto& plan : m.plans) plan.purchasable = false;
        } else {
            // The comma keeps both steps in the one loop body: every plan gets period 99 as its
            // sole period, then that period loses its prices. The purchasable flags stay as they
            // were, so the missing price is what empties the tiles.
            for (auto& plan : m.plans) plan.periods = {period(99, 1, "5", nullptr)}, plan.periods[0].prices.clear();
        }
        ProbeWizard w(base(), m, {QStringLiteral("plan"), QStringLiteral("setup"), QStringLiteral("pay")}, true);
        EXPECT_TRUE(w.tiles().isEmpty());
        EXPECT_FALSE(w.period().has_value());
        EXPECT_FALSE(w.next_button()->isEnabled());
    }
}

TEST_F(WizardTest, CreatesTheInvoiceAndShowsItsFacts)
{
    // A base of 100 less a discount of 10 leaves 90 due; the pay page must show the struck base
    // and the final amount from this answer.
    server.route(
        "POST", QStringLiteral("/account/invoice"),
        answer({{"invoice",
                 with(invoice_json(7), {{"base_amount", "100"}, {"discount_amount", "10"}, {"final_amount", "90"}})}}));
    auto w = wizard();
    to_setup(*w);
    w->next();
    ASSERT_TRUE(testkit::wait_until([&] { return w->step() == u"pay"; }));
    const Json body = last_body(QStringLiteral("/account/invoice"));
    EXPECT_EQ(body["plan_id"], 2);
    EXPECT_EQ(body["period_id"], 23);
    // Asset 12 is the preselected network of USDT. The body names the chain asset and carries no
    // separate currency id.
    EXPECT_EQ(body["chain_asset_id"], 12);
    EXPECT_EQ(body["confirm_replace"], false);
    EXPECT_EQ(body["purpose"], "subscription");
    EXPECT_FALSE(body.contains("currency_id"));
    EXPECT_EQ(handed, (QList<std::int64_t>{7}));

    const QString amount = w->pay_amount()->text();
    EXPECT_TRUE(amount.contains(QStringLiteral("<s"))) << amount.toStdString();
    EXPECT_TRUE(amount.contains(QStringLiteral(">100</s> 90 USDT"))) << amount.toStdString();
    EXPECT_EQ(w->pay_network()->text(), QStringLiteral("Solana"));
    // The address contains markup characters and must come back unchanged, since it is what a
    // payer copies.
    EXPECT_EQ(w->address_box()->address(), QStringLiteral("So1anaAddr<b>"));
    // The contract label is shortened, but its last eight characters stay readable after the
    // ellipsis.
    EXPECT_TRUE(w->address_box()->contract_label()->text().endsWith(QStringLiteral("…8BenwNYB")));
    EXPECT_FALSE(w->qr()->pixmap().isNull());
    // The remaining time depends on the clock, so the test accepts any text other than the dashes.
    EXPECT_NE(w->countdown()->text(), QStringLiteral("--:--"));
    EXPECT_TRUE(w->countdown_timer().isActive());
    EXPECT_TRUE(w->next_button()->isHidden());
    w->back();
    EXPECT_EQ(w->step(), QStringLiteral("setup"));
    // Leaving the pay step stops the countdown; going back must not leave it ticking behind the
    // setup page.
    EXPECT_FALSE(w->countdown_timer().isActive());
}

// amount_html is static, so plain invoice values are enough and no wizard or server route is
// involved.
TEST_F(WizardTest, AmountTextStrikesTheBaseOnlyWithADiscount)
{
    rules::AccountInvoice invoice;
    invoice.base_amount = dec("100");
    invoice.discount_amount = dec("0");
    invoice.final_amount = dec("100");
    EXPECT_EQ(InvoiceWizard::amount_html(invoice, QStringLiteral("USDT"), QStringLiteral("#777")),
              QStringLiteral("100 USDT"));
    invoice.discount_amount = dec("10");
    invoice.final_amount = dec("90");
    // The currency text is escaped before it joins the markup: "<i>" comes out as "&lt;i&gt;"
    // while the strike tag around 100 stays real.
    EXPECT_EQ(InvoiceWizard::amount_html(invoice, QStringLiteral("<i>"), QStringLiteral("#777")),
              QStringLiteral("<s style=\"color: #777;\">100</s> 90 &lt;i&gt;"));
}

TEST_F(WizardTest, AConflictOffersTheReplacementWithThePromoCode)
{
    // The answers are used in order: the first create is refused with 409, the second, sent by
    // replace(), succeeds with invoice 8.
    server.route("POST", QStringLiteral("/account/invoice"),
                 QList<HttpResponse>{
                     refusal("conflict", "invoice_purpose_conflict", "conflict", 409, {{"existing_purpose", "gift"}}),
                     answer({{"invoice", invoice_json(8)}})});
    server.route("POST", QStringLiteral("/account/invoice/promo"),
                 answer({{"invoice", with(invoice_json(8), {{"final_amount", "27"}})},
                         {"promo", {{"code", "SPRING"}, {"percent", 10}}}}));
    auto w = wizard();
    to_setup(*w);
    w->promo_edit()->setText(QStringLiteral("SPRING"));
    // Applying a code first creates an invoice and then posts the code against its id. The
    // conflict stops the chain at the create, so no promo request may have left yet.
    w->apply_promo();
    ASSERT_TRUE(testkit::wait_until([&] { return !w->busy() && w->replace_button()->isVisibleTo(w.get()); }));
    EXPECT_EQ(w->setup_error()->text(),
              QStringLiteral("You have an unpaid invoice: a gift subscription. Continue and it will be cancelled."));
    EXPECT_TRUE(sent(QStringLiteral("/account/invoice/promo")).isEmpty());

    // Repeats the create with confirm_replace set and then goes on with the code typed earlier,
    // without a second apply_promo(). The wizard stays on setup to show the discounted amount.
    w->replace();
    ASSERT_TRUE(
        testkit::wait_until([&] { return !w->busy() && !sent(QStringLiteral("/account/invoice/promo")).isEmpty(); }));
    testkit::pump(20);
    EXPECT_EQ(last_body(QStringLiteral("/account/invoice"))["confirm_replace"], true);
    EXPECT_EQ(last_body(QStringLiteral("/account/invoice/promo"))["code"], "SPRING");
    EXPECT_EQ(last_body(QStringLiteral("/account/invoice/promo"))["invoice_id"], 8);
    EXPECT_EQ(w->step(), QStringLiteral("setup"));
    EXPECT_EQ(w->promo_result()->text(), QStringLiteral("−10%, due 27 USDT"));
    EXPECT_TRUE(w->replace_button()->isHidden());
    // Both the create and the promo answer carry invoice 8, yet it is handed over once, and the
    // refused create handed over nothing.
    EXPECT_EQ(handed, (QList<std::int64_t>{8}));
}

TEST_F(WizardTest, NextAfterAPromoShowsTheHeldInvoiceUntilTheChoiceChanges)
{
    server.route("POST", QStringLiteral("/account/invoice"),
                 QList<HttpResponse>{answer({{"invoice", invoice_json(8)}}), answer({{"invoice", invoice_json(9)}})});
    server.route("POST", QStringLiteral("/account/invoice/promo"),
                 answer({{"invoice", with(invoice_json(8), {{"final_amount", "27"}})}, {"promo", {{"percent", 10}}}}));
    auto w = wizard();
    to_setup(*w);
    w->promo_edit()->setText(QStringLiteral("SPRING"));
    w->apply_promo();
    ASSERT_TRUE(testkit::wait_until([&] { return !w->busy() && w->promo_result()->isVisibleTo(w.get()); }));
    // Counts the resume load as well as the create, so the test compares sizes before and after
    // instead of expecting a fixed number.
    const auto creates = sent(QStringLiteral("/account/invoice")).size();

    // Moves to pay at once, with no wait, because the invoice held since the promo is reused. The
    // amount is the discounted 27 from the promo answer.
    w->next();
    EXPECT_EQ(w->step(), QStringLiteral("pay"));
    EXPECT_EQ(w->invoice()->id, 8);
    EXPECT_TRUE(w->pay_amount()->text().contains(QStringLiteral("27 USDT")));
    EXPECT_EQ(sent(QStringLiteral("/account/invoice")).size(), creates);

    // Another network is another invoice.
    w->back();
    w->choose_network(w->network_chips()[0].second);
    // The held invoice was for the other network, so this press creates a new one and takes the
    // second scripted answer, id 9.
    w->next();
    ASSERT_TRUE(testkit::wait_until([&] { return w->step() == u"pay" && w->invoice()->id == 9; }));
    EXPECT_EQ(handed, (QList<std::int64_t>{8, 9}));
}

TEST_F(WizardTest, ARefusedPromoCodeOrALostAnswerKeepsNothing)
{
    server.route("POST", QStringLiteral("/account/invoice"), answer({{"invoice", invoice_json(8)}}));
    server.route("POST", QStringLiteral("/account/invoice/promo"),
                 refusal("promo_invalid", nullptr, "No such promo code", 404));
    auto w = wizard();
    to_setup(*w);
    w->promo_edit()->setText(QStringLiteral("NOPE"));
    w->apply_promo();
    ASSERT_TRUE(testkit::wait_until([&] { return !w->busy() && w->setup_error()->isVisibleTo(w.get()); }));
    // The server did create invoice 8, but the code was refused, so the wizard neither holds it
    // nor hands it over.
    EXPECT_FALSE(w->invoice().has_value());
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_EQ(w->step(), QStringLiteral("setup"));
    EXPECT_TRUE(w->promo_button()->isEnabled());

    // Replaces the earlier route with a reply whose connection breaks in the body. With no invoice
    // held, Next has to send a new create, and the lost answer must leave the button usable for
    // another try.
    server.route("POST", QStringLiteral("/account/invoice"), HttpResponse::close_mid_body("{}", 0));
    w->next();
    ASSERT_TRUE(testkit::wait_until([&] { return !w->busy(); }));
    EXPECT_EQ(w->step(), QStringLiteral("setup"));
    EXPECT_TRUE(w->setup_error()->isVisibleTo(w.get()));
    EXPECT_TRUE(w->next_button()->isEnabled());
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(WizardTest, ASecondNextWhileCreatingIsIgnored)
{
    // The delay keeps the first create in flight while the second next() arrives; an instant
    // answer would make the case depend on timing.
    server.route("POST", QStringLiteral("/account/invoice"), answer({{"invoice", invoice_json(8)}}).delayed(200));
    auto w = wizard();
    to_setup(*w);
    w->next();
    w->next();
    ASSERT_TRUE(testkit::wait_until([&] { return w->step() == u"pay"; }));
    EXPECT_EQ(sent(QStringLiteral("/account/invoice")).size() - 1, 1);  // besides the resume load
}

TEST_F(WizardTest, ResumesOnlyAnUnpaidInvoiceOfItsOwnPurpose)
{
    struct Case {
        const char* purpose;
        const char* status;
        bool shown;
    };
    for (const Case& c :
         {Case{"gift", "pending", false}, Case{"subscription", "paid", false}, Case{"subscription", "pending", true}}) {
        SCOPED_TRACE(std::string(c.purpose) + " " + c.status);
        server.route("GET", QStringLiteral("/account/invoice"),
                     answer({{"invoice", invoice_json(5, c.purpose, c.status)}}));
        // The hook reports created invoices and stays silent for resumed ones, so even the case
        // that opens on pay expects an empty list.
        handed.clear();
        auto w = wizard();
        EXPECT_EQ(w->step() == u"pay", c.shown);
        EXPECT_TRUE(handed.isEmpty());
    }
}

TEST_F(WizardTest, ClosingTheDialogWhileARequestRunsDropsTheAnswer)
{
    server.route("POST", QStringLiteral("/account/invoice"), answer({{"invoice", invoice_json(8)}}).delayed(300));
    auto w = wizard();
    to_setup(*w);
    w->next();
    w.reset();
    // Pumps past the 300 ms delay, so the late answer has its chance to reach the destroyed
    // wizard's hook.
    testkit::pump(500);
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(WizardTest, SupportOpensOnlyAnHttpsLink)
{
    UrlCatcher catcher;
    // The button is hidden only for an empty link. For the http and file links it shows, but
    // support() opens nothing, so the catcher must end with the single https address.
    for (const char* link : {"https://support.example/help", "http://support.example/help", "file:///etc/passwd", ""}) {
        rules::AccountMeta m = meta();
        m.support_url = QString::fromLatin1(link);
        ProbeWizard w(base(), m, {QStringLiteral("plan")}, true);
        EXPECT_EQ(w.support_button()->isHidden(), m.support_url.isEmpty()) << link;
        w.support();
    }
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://support.example/help"))});
}

TEST_F(WizardTest, AnExpiredInvoiceShowsZeroAndStaysOnPay)
{
    Json expired = invoice_json(5);
    // Thirty seconds in the past, in UTC: the countdown has to stop at 00:00 instead of going
    // negative, and the resumed invoice still opens on pay.
    expired["expires_at"] = QDateTime::currentDateTimeUtc().addSecs(-30).toString(Qt::ISODate).toStdString();
    server.route("GET", QStringLiteral("/account/invoice"), answer({{"invoice", expired}}));
    auto w = wizard();
    ASSERT_EQ(w->step(), QStringLiteral("pay"));
    EXPECT_EQ(w->countdown()->text(), QStringLiteral("00:00"));
    EXPECT_TRUE(w->countdown_timer().isActive());
}

}  // namespace
}  // namespace qv::screens::payments
