// The profile panel's account buttons and the announcements of paid invoices, with the dialogs
// replaced by recorders and the account service on a loopback server.

#include "qv_term_desktop/screens/main_window/profile_view.h"

#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "support/event_pump.h"
#include "support/service_fixture.h"
#include "support/url_catcher.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>

using namespace qv;
using namespace qv::screens::main_window;
using testkit::HttpResponse;

namespace {

// A signed-in session with a fixed account and a non-empty token. The token travels through the
// panel to the purchase recorder, which compares it, so both places must keep the same text.
class TokenProfiles : public ProfileSession {
public:
    std::optional<ProfileAccount> active() const override
    {
        return ProfileAccount{7, QStringLiteral("U1"), QStringLiteral("Ann")};
    }
    // Dereferencing the optional needs no check because active() above never returns an empty one.
    QList<ProfileAccount> sessions() const override { return {*active()}; }
    QString active_token() const override { return QStringLiteral("tok"); }
    QString name_text() const override { return QStringLiteral("Ann"); }
    async::Task<std::optional<QString>> refresh_name() override { co_return std::nullopt; }
    QString bot_referral_link() const override { return {}; }
    QString site_referral_link() const override { return {}; }
};

// Each balance read gets these same bytes, so a reload cannot be seen in the shown value; the
// tests count requests instead.
const QByteArray BALANCE = R"({"currency":"USDT","balance":"1","bonus_balance":"0","available":"1"})";

// Builds a new panel for each test and waits until its hub holds both a meta and a balance. The
// recorders capture the fixture, and the hooks they store let a test play the dialog's part later.
class ProfileActions : public service_test::ServiceTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first: the routes need its server and the panel needs base().
        ServiceTest::SetUp();
        server.route("GET", QStringLiteral("/wallet/commission"), HttpResponse::json(BALANCE));
        server.route("GET", QStringLiteral("/account/meta"), meta_answer("Free"));
        // Requests without a route of their own get an empty JSON object, so they still end with
        // an answer.
        server.route(testkit::LoopbackHttpServer::ANY, testkit::LoopbackHttpServer::ANY, HttpResponse::json("{}"));
        panel = std::make_unique<ProfilePanel>(profiles, ProfilePanel::Hooks{}, base(), QString(), false);
        panel->on_dialog_open = [this] { ++opened; };
        // Returning nullptr means that no dialog was made; the panel has to cope with that after
        // announcing.
        panel->dialogs.paid = [this](const PaidNotice& notice, QWidget*) -> QDialog* {
            notices.append(notice);
            return nullptr;
        };
        panel->dialogs.gift_ready = [this](const qv::account::InvoiceGift& gift, QWidget*) -> QDialog* {
            // A gift without a code is still recorded, as an empty string, so the list length
            // stays equal to the number of calls.
            gifts.append(gift.code.value_or(QString()));
            return nullptr;
        };
        panel->dialogs.purchase = [this](const QString& b, const QString& token, const qv::account::AccountMeta&,
                                         QWidget*, AccountDialogs::InvoiceFn on_invoice, std::function<void()> on_paid,
                                         const QString& method, const QString& plan) -> QDialog* {
            EXPECT_EQ(b, base());
            EXPECT_EQ(token, QStringLiteral("tok"));
            // Method and plan share one string, so an empty part stays visible: no method with
            // plan premium gives "/premium".
            purchases.append(method + QLatin1Char('/') + plan);
            // Each opening overwrites the stored hooks, so a test that opens two purchases calls
            // those of the second.
            invoice_hook = std::move(on_invoice);
            paid_hook = std::move(on_paid);
            // The same dialog object is handed out for every purchase and top-up, which lets a
            // test check that repeated openings do not add up to repeated reloads.
            return &dialog;
        };
        panel->dialogs.topup = [this](const QString&, const QString&, QWidget*,
                                      AccountDialogs::TopupFn on_invoice) -> QDialog* {
            topup_hook = std::move(on_invoice);
            return &dialog;
        };
        // Both first reads must be over: a reload asked while one still runs joins it and sends nothing.
        ASSERT_TRUE(testkit::wait_until(
            [this] { return panel->hub().meta.value().has_value() && panel->hub().balance.value().has_value(); }));
    }
    // Builds a meta answer in which only the title varies. The title is pasted between JSON quotes
    // without escaping, so it must not contain quotes or backslashes. The null expiry is what
    // later reads as "no expiry".
    static HttpResponse meta_answer(const char* title)
    {
        return HttpResponse::json(QByteArray(R"({"current":{"plan_code":"premium","plan_title":")") + title +
                                  R"(","expires_at":null}})");
    }
    int balance_reads() const { return int(server.requests_to(QStringLiteral("/wallet/commission")).size()); }

    // Declared before the panel, which is built on it, so that it is destroyed after the panel.
    TokenProfiles profiles;
    std::unique_ptr<ProfilePanel> panel;
    QDialog dialog;
    int opened = 0;
    QList<PaidNotice> notices;
    QStringList gifts;
    QStringList purchases;
    AccountDialogs::InvoiceFn invoice_hook;
    std::function<void()> paid_hook;
    AccountDialogs::TopupFn topup_hook;
};

TEST_F(ProfileActions, APaidTopUpAnnouncesTheReceivedAmount)
{
    qv::account::TopupInvoice invoice;
    invoice.id = 3;
    // The trailing zero is deliberate: 25.50 must appear as "+25.5", with a sign and without
    // padding.
    invoice.received = wire::Decimal::from_string(std::string_view("25.50"));
    invoice.currency_code = QStringLiteral("USDT");
    // Setup has already read the balance, so only growth over this count shows that the
    // announcement caused a reload.
    const int before = balance_reads();
    panel->announce(qv::account::SLOT_TOPUP, invoice);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, QStringLiteral("Top up the commission balance"));
    EXPECT_EQ(notices[0].headline, QStringLiteral("The commission balance has been topped up"));
    EXPECT_EQ(notices[0].big, QStringLiteral("+25.5"));
    EXPECT_EQ(notices[0].sub, QStringLiteral("USDT"));
    EXPECT_TRUE(testkit::wait_until([&] { return balance_reads() > before; }));
}

TEST_F(ProfileActions, APaidGiftOpensItsNoticeAndAPaidSubscriptionWaitsForTheMeta)
{
    qv::account::AccountInvoice gift;
    gift.id = 4;
    gift.purpose = QStringLiteral("gift");
    // The optional must be filled before its code can be set on the next line.
    gift.gift = qv::account::InvoiceGift{};
    gift.gift->code = QStringLiteral("GIFT-4");
    panel->announce(qv::account::SLOT_ACCOUNT, gift);
    EXPECT_EQ(gifts, QStringList{"GIFT-4"});
    EXPECT_TRUE(notices.isEmpty());

    // The delay keeps the new read open while the next check sees no notice. The title differs
    // from the "Free" of the setup, so "Premium" in the notice proves that it waited for the fresh
    // answer.
    server.route("GET", QStringLiteral("/account/meta"), meta_answer("Premium").delayed(100));
    // With no purpose set, an invoice in the account slot is announced as a subscription.
    qv::account::AccountInvoice subscription;
    subscription.id = 5;
    panel->announce(qv::account::SLOT_ACCOUNT, subscription);
    EXPECT_TRUE(notices.isEmpty()) << "not before the meta is read again";
    ASSERT_TRUE(testkit::wait_until([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices[0].title, QStringLiteral("Subscription"));
    EXPECT_EQ(notices[0].headline, QStringLiteral("The subscription is active"));
    EXPECT_EQ(notices[0].big, QStringLiteral("Premium"));
    EXPECT_EQ(notices[0].sub, QStringLiteral("no expiry"));
    EXPECT_EQ(notices[0].ok, QStringLiteral("OK"));
}

TEST_F(ProfileActions, TheButtonsOpenTheDialogsAndTheirInvoicesAreWatched)
{
    // The two calls fill opposite halves of the record: the first passes a plan and no method, the
    // second a method and no plan.
    panel->open_premium();
    panel->open_purchase(qv::account::METHOD_BALANCE);
    EXPECT_EQ(purchases, (QStringList{"/premium", "referral_balance/"}));
    EXPECT_EQ(opened, 2);

    qv::account::AccountInvoice invoice;
    invoice.id = 11;
    invoice_hook(invoice);
    EXPECT_EQ(panel->watcher().watched(qv::account::SLOT_ACCOUNT), 11);
    // Reports the payment as the dialog would, without calling announce(); the notice must still
    // come, after some event processing.
    paid_hook();
    ASSERT_TRUE(testkit::wait_until([&] { return !notices.isEmpty(); }));

    panel->open_topup();
    qv::account::TopupInvoice topup;
    topup.id = 12;
    topup_hook(topup);
    EXPECT_EQ(panel->watcher().watched(qv::account::SLOT_TOPUP), 12);

    // The same dialog raised twice reloads the balance once when it finishes.
    testkit::pump(50);
    // Counted after the pump, so that reads started by the payment are not taken for the one
    // caused by closing the dialog.
    const int before = balance_reads();
    // Rejecting is enough: the reload follows the end of the dialog, not its acceptance.
    dialog.done(QDialog::Rejected);
    ASSERT_TRUE(testkit::wait_until([&] { return balance_reads() == before + 1; }));
    testkit::pump(50);
    // The second look after another pump catches a late extra read, which the wait above would
    // miss because it stops at the first one.
    EXPECT_EQ(balance_reads(), before + 1);
}

TEST(ProfilePanelActions, ReduceTheFeeWithoutMetaOrBotDoesNothing)
{
    TokenProfiles profiles;
    // A hub with default options holds no meta and no balance, so every action below starts
    // without data.
    ProfilePanel panel(profiles, {}, {}, {}, false, std::make_unique<AccountHub>(qv::account::AccountHubOptions{}));
    int opened = 0;
    panel.on_dialog_open = [&] { ++opened; };
    panel.dialogs.purchase = [&](const QString&, const QString&, const qv::account::AccountMeta&, QWidget*,
                                 AccountDialogs::InvoiceFn, std::function<void()>, const QString&,
                                 const QString&) -> QDialog* {
        ++opened;
        return nullptr;
    };
    // Created before the first click, so that a link opened by any of the three actions would be
    // recorded.
    UrlCatcher catcher;
    panel.reduce_fee()->click();
    panel.open_premium();
    panel.open_gift();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(catcher.opened.isEmpty());

    // With the bot's upgrade link, the premium purchase without a meta opens that link.
    panel.dialogs.upgrade_link = QStringLiteral("https://t.me/Bot?start=buy_subscription");
    panel.open_premium();
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(panel.dialogs.upgrade_link)});
    EXPECT_EQ(opened, 0);
}

}  // namespace
