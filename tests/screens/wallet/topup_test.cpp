/*
 * Tests the wallet top-up dialog and its amount rules against a scripted HTTP server. Small
 * builders make the JSON bodies, and the fixture routes them, opens a dialog and records the
 * invoice ids that reach its callback. A test sets its own routes first, then calls dialog(),
 * drives the widgets and pumps the event loop. The checks compare what the page shows, what the
 * server received and what the callback was given.
 */
#include "qv_term_desktop/screens/wallet/topup_view.h"

#include "qv_term_desktop/screens/account/account_parts.h"
#include "support/event_pump.h"
#include "support/service_fixture.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace qv::screens::wallet {
namespace {

using Json = nlohmann::ordered_json;
using testkit::HttpResponse;

wire::Decimal dec(const char* text)
{
    return wire::Decimal::from_string(std::string_view(text));
}

HttpResponse answer(const Json& body, int status = 200)
{
    return HttpResponse::json(QByteArray::fromStdString(body.dump()), status);
}

Json network(int asset, const char* code, int chain, const char* name, const char* short_name)
{
    // The fourth letter decides the currency id: USDT gives 1 and USDC gives 2.
    return {{"chain_asset_id", asset}, {"currency_id", code[3] == 'T' ? 1 : 2},
            {"currency_code", code},   {"chain_id", chain},
            {"chain_name", name},      {"chain_short_name", short_name}};
}

// USDC comes first in the list, yet the tests expect USDT as the first chip. The default chain is
// written in lower case while the networks say SOL, so finding it takes a match that ignores case.
// A null max leaves max_amount out of the object altogether.
Json options_json(const char* max = "10000")
{
    Json o = {{"methods", {{{"id", 1}, {"code", "crypto_wallet"}, {"kind", "crypto_wallet"}}}},
              {"networks",
               {network(12, "USDC", 200, "Solana", "SOL"), network(11, "USDT", 100, "Tron", "TRX"),
                network(13, "USDT", 200, "Solana", "SOL")}},
              {"presets", {50, 100, 500}},
              {"min_amount", "1"},
              {"support_url", "https://support.example/topup"},
              {"default_chain_short_name", "sol"}};
    if (max) o["max_amount"] = max;
    return o;
}

// The expiry is counted from the moment of the call, five minutes ahead, so the countdown has time
// left whenever the tests run. The pay page is expected to drop the last zero of the amount and
// show 150.5.
Json invoice_json(int id, bool paid = false)
{
    return {{"id", id},
            {"status", paid ? "paid" : "pending"},
            {"paid", paid},
            {"amount", "150.50"},
            {"currency_code", "USDT"},
            {"chain_asset_id", 11},
            {"chain_name", "Tron"},
            {"address", "TXaddr"},
            {"expires_at", QDateTime::currentDateTimeUtc().addSecs(300).toString(Qt::ISODate).toStdString()}};
}

TEST(TopupLimits, AnOptionWithoutAnUpperLimitBoundsFromBelowOnly)
{
    rules::TopupOptions bounded;
    bounded.min_amount = dec("1");
    bounded.max_amount = dec("10000");
    rules::TopupOptions open = bounded;
    // Zero means no upper limit, as does -5 further down. The lower limit stays in force, so 0.5
    // fails for both option sets.
    open.max_amount = dec("0");
    struct Case {
        const char* amount;
        bool bounded_ok;
        bool open_ok;
    };
    // Both ends are inclusive: 1 and 10000 pass, while 10000.01 fails only where the limit exists.
    for (const Case& c : {Case{"0.5", false, false}, Case{"1", true, true}, Case{"10000", true, true},
                          Case{"10000.01", false, true}, Case{"250000000", false, true}}) {
        EXPECT_EQ(amount_allowed(dec(c.amount), bounded), c.bounded_ok) << c.amount;
        EXPECT_EQ(amount_allowed(dec(c.amount), open), c.open_ok) << c.amount;
    }
    EXPECT_EQ(range_text(bounded), QStringLiteral("from $1 to $10 000"));
    EXPECT_EQ(amount_error(bounded), QStringLiteral("Enter an amount from $1 to $10 000"));
    EXPECT_EQ(range_text(open), QStringLiteral("from $1"));
    EXPECT_EQ(amount_error(open), QStringLiteral("Enter an amount from $1"));
    open.max_amount = dec("-5");
    EXPECT_FALSE(upper_limit(open).has_value());
}

class TopupTest : public service_test::ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // These defaults describe a service with no invoice to resume. A test replaces one by
        // routing the same method and path again before it opens the dialog.
        server.route("GET", QStringLiteral("/wallet/topup/options"), answer(options_json()));
        server.route("GET", QStringLiteral("/wallet/topup/invoice"), answer({{"invoice", nullptr}}));
    }
    std::unique_ptr<TopupDialog> dialog()
    {
        auto d =
            std::make_unique<TopupDialog>(base(), QStringLiteral("tok"), nullptr,
                                          [this](const rules::TopupInvoice& invoice) { handed.append(invoice.id); });
        d->show();
        TopupDialog* shown = d.get();
        // Opening can end in two ways: the invoice request reaches the server, or an error shows
        // and that request may never come.
        testkit::wait_until([this, shown] {
            return !server.requests_to(QStringLiteral("/wallet/topup/invoice")).isEmpty() ||
                   shown->error_line()->isVisibleTo(shown);
        });
        // A request seen by the server is not yet a reply handled by the dialog, so the loop runs
        // a little longer.
        testkit::pump(20);
        return d;
    }
    Json last_create() const
    {
        // GET and POST share this path, so the last request counts only if it is a POST; otherwise
        // the result is a null value.
        const auto requests = server.requests_to(QStringLiteral("/wallet/topup/invoice"));
        return requests.isEmpty() || requests.back().method != "POST" ? Json()
                                                                      : service_test::body_json(requests.back());
    }

    QList<std::int64_t> handed;
};

TEST_F(TopupTest, CreatesAnInvoiceFromTheTypedAmount)
{
    server.route("POST", QStringLiteral("/wallet/topup/invoice"), answer({{"invoice", invoice_json(6)}}));
    auto d = dialog();
    EXPECT_EQ(d->page_index(), 0);
    ASSERT_EQ(d->currency_chips().size(), 2);
    EXPECT_EQ(d->currency_chips()[0].second, QStringLiteral("USDT"));
    EXPECT_EQ(d->currency(), QStringLiteral("USDT"));
    // The default chain together with USDT selects entry 13; the other Solana entry, 12, belongs
    // to USDC.
    EXPECT_EQ(d->network()->chain_asset_id, 13);
    EXPECT_EQ(d->amount_combo()->count(), 3);
    EXPECT_EQ(d->amount_caption()->text(), QStringLiteral("Amount, USDT"));
    EXPECT_EQ(d->range_line()->text(), QStringLiteral("from $1 to $10 000"));
    EXPECT_TRUE(d->support_button()->isVisibleTo(d.get()));
    EXPECT_TRUE(d->back_button()->isHidden());

    d->amount_combo()->setEditText(QString());
    d->next();
    EXPECT_EQ(d->error_line()->text(), QStringLiteral("Enter an amount from $1 to $10 000"));
    d->amount_combo()->setEditText(QStringLiteral("10000,01"));
    d->next();
    EXPECT_TRUE(d->error_line()->isVisibleTo(d.get()));

    d->choose_network(d->network_chips()[0].second);
    d->amount_combo()->setEditText(QStringLiteral("150,5"));
    d->next();
    d->next();  // a second press while the first runs does nothing
    ASSERT_TRUE(testkit::wait_until([&] { return d->page_index() == 1; }));
    // ordered_json compares objects with their key order, so the body must list its keys in this
    // order. The typed comma has become a point.
    EXPECT_EQ(last_create(), Json::parse(R"({"currency_id":1,"chain_asset_id":11,"amount":"150.5"})"));
    // One GET at opening and one POST make two, which shows that the second press sent nothing.
    EXPECT_EQ(server.requests_to(QStringLiteral("/wallet/topup/invoice")).size(), 2);
    EXPECT_EQ(handed, (QList<std::int64_t>{6}));
    EXPECT_EQ(d->sum()->text(), QStringLiteral("150.5 USDT"));
    EXPECT_EQ(d->pay_network()->text(), QStringLiteral("Tron"));
    EXPECT_EQ(d->pay_method()->text(), QStringLiteral("USDT/USDC transfer"));
    EXPECT_EQ(d->address_box()->address(), QStringLiteral("TXaddr"));
    EXPECT_TRUE(d->address_box()->contract_label()->text().isEmpty());
    EXPECT_TRUE(d->countdown_timer().isActive());
    EXPECT_TRUE(d->next_button()->isHidden());
    d->back();
    EXPECT_EQ(d->page_index(), 0);
    EXPECT_FALSE(d->countdown_timer().isActive());
}

TEST_F(TopupTest, OptionsWithoutAnUpperLimitAcceptALargeAmount)
{
    server.route("GET", QStringLiteral("/wallet/topup/options"), answer(options_json(nullptr)));
    server.route("POST", QStringLiteral("/wallet/topup/invoice"), answer({{"invoice", invoice_json(6)}}));
    auto d = dialog();
    EXPECT_EQ(d->range_line()->text(), QStringLiteral("from $1"));
    d->amount_combo()->setEditText(QStringLiteral("250000"));
    d->next();
    ASSERT_TRUE(testkit::wait_until([&] { return d->page_index() == 1; }));
    EXPECT_EQ(last_create()["amount"], "250000");
}

TEST_F(TopupTest, ResumesOnlyAnUnpaidInvoice)
{
    for (const bool paid : {true, false}) {
        SCOPED_TRACE(paid);
        server.route("GET", QStringLiteral("/wallet/topup/invoice"), answer({{"invoice", invoice_json(4, paid)}}));
        // Without this, the second round would find the first round's request and dialog() would
        // stop waiting too early.
        server.clear_requests();
        auto d = dialog();
        EXPECT_EQ(d->page_index(), paid ? 0 : 1);
        if (!paid) {
            // The set-up page shows the invoice's currency and network.
            EXPECT_EQ(d->currency(), QStringLiteral("USDT"));
            // Entry 11 must come from the invoice, since the default chain would have given 13.
            EXPECT_EQ(d->network()->chain_asset_id, 11);
        }
        EXPECT_TRUE(handed.isEmpty());
    }
}

TEST_F(TopupTest, FailuresShowTheirTextAndKeepTheChoices)
{
    server.route("GET", QStringLiteral("/wallet/topup/options"),
                 answer({{"code", "unavailable"}, {"detail", "Top-ups are paused"}}, 503));
    auto failed = dialog();
    EXPECT_EQ(failed->error_line()->text(), QStringLiteral("Top-ups are paused"));
    EXPECT_FALSE(failed->options().has_value());
    failed->next();
    // The failed opening sent no invoice request, and next() must not send one without options
    // either.
    EXPECT_TRUE(server.requests_to(QStringLiteral("/wallet/topup/invoice")).isEmpty());
    failed.reset();

    server.route("GET", QStringLiteral("/wallet/topup/options"), answer(options_json()));
    // The POST gets no usable answer, so the dialog must stay on the set-up page, with the typed
    // 100 kept and the button enabled for another try.
    server.route("POST", QStringLiteral("/wallet/topup/invoice"), HttpResponse::close_mid_body("{}", 0));
    auto d = dialog();
    d->amount_combo()->setEditText(QStringLiteral("100"));
    d->next();
    ASSERT_TRUE(testkit::wait_until([&] { return !d->busy(); }));
    EXPECT_EQ(d->page_index(), 0);
    EXPECT_TRUE(d->error_line()->isVisibleTo(d.get()));
    EXPECT_FALSE(d->error_line()->text().isEmpty());
    EXPECT_TRUE(d->next_button()->isEnabled());
    EXPECT_EQ(d->amount_combo()->currentText(), QStringLiteral("100"));
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(TopupTest, ASecondOpenRaisesTheOpenDialog)
{
    QPointer<TopupDialog> first = open_topup(base(), QStringLiteral("tok"), nullptr, {});
    EXPECT_EQ(open_topup(base(), QStringLiteral("tok"), nullptr, {}), first.data());
    first->close();
    // The dialog is destroyed through the event loop after close(), so the test has to wait for
    // the pointer to clear.
    ASSERT_TRUE(testkit::wait_until([&] { return first.isNull(); }));
    EXPECT_EQ(open_topup_dialog(), nullptr);
}

}  // namespace
}  // namespace qv::screens::wallet
