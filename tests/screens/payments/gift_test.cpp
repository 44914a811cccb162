/*
 * Drives GiftDialog against the loopback service, from the choice of a recipient to the invoice
 * handed over, then checks the gift list and the notice for a paid gift. In "to_any" mode the
 * recipient step lets the user go on at once; in "to_specific" mode it waits until the service has
 * confirmed the UID now in the field. Replies arrive through the event loop, so the tests pump it
 * or wait for a condition before they look at the widgets.
 */
#include "qv_term_desktop/screens/payments/gift_view.h"

#include "payments_fixture.h"
#include "qv_term_desktop/screens/account/account_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>

namespace qv::screens::payments {
namespace {

using namespace qv::payments_test;

// The default recipient route confirms this UID alone. UNKNOWN has ten digits too and no leading
// zero, so it passes the check in the field and is turned down by the service.
const QString KNOWN = QStringLiteral("1234567890");
const QString UNKNOWN = QStringLiteral("2234567890");

class GiftTest : public DialogTest {
protected:
    void SetUp() override
    {
        // The base class starts the service setup and adds the routes for invoices and gifts that
        // the dialog reads, so it has to run first.
        DialogTest::SetUp();
        server.route("GET", QStringLiteral("/account/recipient"), [](const testkit::RecordedRequest& r) {
            const QString uid = r.query_value(QStringLiteral("uid"));
            const bool ok = uid == KNOWN;
            // The known user answers late, so its reply comes after a later one.
            return answer({{"ok", ok}, {"uid", uid.toStdString()}, {"name", "Ann"}, {"detail", "Unknown user"}})
                .delayed(ok ? 150 : 0);
        });
    }
    // Opens the dialog and waits until its request for the gift list has gone out, then pumps
    // briefly for the reply. Routes that matter during opening must be set before this call. The
    // callback collects the id of each invoice handed over.
    std::unique_ptr<GiftDialog> dialog()
    {
        auto d =
            std::make_unique<GiftDialog>(base(), QStringLiteral("tok"), meta(), nullptr,
                                         [this](const rules::AccountInvoice& invoice) { handed.append(invoice.id); });
        d->show();
        testkit::wait_until([this] { return !sent(QStringLiteral("/account/gifts")).isEmpty(); });
        testkit::pump(20);
        return d;
    }
    // Counts the requests that reached the service, not the replies the dialog has handled. A test
    // that needs the replies has to pump after this turns true.
    bool checks_settled(int count) const { return sent(QStringLiteral("/account/recipient")).size() == count; }

    QList<std::int64_t> handed;
};

TEST_F(GiftTest, ByLinkGoesOnAtOnceAndSendsNoRecipient)
{
    server.route("POST", QStringLiteral("/account/invoice"), answer({{"invoice", invoice_json(4, "gift")}}));
    auto d = dialog();
    EXPECT_EQ(d->steps(), (QStringList{"recipient", "plan", "setup", "pay"}));
    EXPECT_EQ(d->step(), QStringLiteral("recipient"));
    EXPECT_FALSE(d->next_button()->isEnabled());
    EXPECT_TRUE(d->current_row()->isHidden());
    d->choose_mode(QStringLiteral("to_any"));
    EXPECT_TRUE(d->uid_field()->isHidden());
    EXPECT_TRUE(d->next_button()->isEnabled());
    // Two steps, from recipient to plan and from plan to setup. No plan is picked by hand, so the
    // dialog's own preselection has to be enough to pass.
    d->next();
    d->next();
    ASSERT_EQ(d->step(), QStringLiteral("setup"));
    d->next();
    // The step changes after the invoice reply has arrived, not on the press itself.
    ASSERT_TRUE(testkit::wait_until([&] { return d->step() == u"pay"; }));
    const Json body = last_body(QStringLiteral("/account/invoice"));
    EXPECT_EQ(body["purpose"], "gift");
    EXPECT_EQ(body["gift_mode"], "to_any");
    // The key is left out altogether in this mode, not sent empty.
    EXPECT_FALSE(body.contains("recipient_uid"));
    EXPECT_EQ(d->notice()->text(), QStringLiteral("Payment is confirmed as soon as it is received."));
    EXPECT_EQ(handed, (QList<std::int64_t>{4}));
}

TEST_F(GiftTest, OnlyAConfirmedUidOpensTheWay)
{
    server.route("POST", QStringLiteral("/account/invoice"), answer({{"invoice", invoice_json(4, "gift")}}));
    auto d = dialog();
    d->choose_mode(QStringLiteral("to_specific"));
    EXPECT_TRUE(d->uid_field()->isVisibleTo(d.get()));
    // One is a digit short and the other starts with 0. The pump gives a request sent by mistake
    // time to show up.
    for (const char* partial : {"123456789", "0123456789"}) {
        d->uid_edit()->setText(QString::fromLatin1(partial));
        testkit::pump(50);
        EXPECT_TRUE(sent(QStringLiteral("/account/recipient")).isEmpty()) << partial;
        EXPECT_FALSE(d->next_button()->isEnabled());
    }
    // The field keeps digits alone: the dash, the spaces and the letters drop out, which leaves
    // 1234567890 and starts the check.
    d->uid_edit()->setText(QStringLiteral("12-34 5678 90xx"));
    EXPECT_EQ(d->uid_edit()->text(), KNOWN);
    ASSERT_TRUE(testkit::wait_until([&] { return d->recipient_ok(); }));
    EXPECT_EQ(d->status_line()->text(), QStringLiteral("Ann"));
    EXPECT_TRUE(d->next_button()->isEnabled());

    // Another mode and back keeps the UID and its check.
    d->choose_mode(QStringLiteral("to_any"));
    d->choose_mode(QStringLiteral("to_specific"));
    EXPECT_TRUE(d->recipient_ok());
    d->next();
    d->next();
    d->next();
    ASSERT_TRUE(testkit::wait_until([&] { return d->step() == u"pay"; }));
    // The UID typed before the change of mode has to reach the invoice request, together with the
    // mode chosen last.
    EXPECT_EQ(last_body(QStringLiteral("/account/invoice"))["recipient_uid"], KNOWN.toStdString());
    EXPECT_EQ(last_body(QStringLiteral("/account/invoice"))["gift_mode"], "to_specific");
}

TEST_F(GiftTest, OnlyTheReplyForTheUidInTheFieldDecides)
{
    auto d = dialog();
    d->choose_mode(QStringLiteral("to_specific"));
    // The known user's late reply arrives after the unknown one's and is dropped.
    d->uid_edit()->setText(KNOWN);
    d->uid_edit()->setText(UNKNOWN);
    ASSERT_TRUE(testkit::wait_until([&] { return checks_settled(2); }));
    // The known user's reply is delayed by 150, so this waits well past it. Looking sooner would
    // prove nothing, as the late approval might not have come in yet.
    testkit::pump(400);
    EXPECT_FALSE(d->recipient_ok());
    EXPECT_EQ(d->status_line()->text(), QStringLiteral("Unknown user"));
    EXPECT_TRUE(d->status_line()->isVisibleTo(d.get()));
    EXPECT_FALSE(d->next_button()->isEnabled());

    // With nine digits there is no UID to judge, so the verdict on the previous one must be
    // hidden.
    d->uid_edit()->setText(UNKNOWN.left(9));
    testkit::pump(20);
    EXPECT_TRUE(d->status_line()->isHidden());
}

TEST_F(GiftTest, AFailedCheckSaysWhyAndAnEditTriesAgain)
{
    // Replaces the route from SetUp with one that drops the connection. The dialog must report the
    // lost connection rather than an unknown user.
    server.route("GET", QStringLiteral("/account/recipient"), HttpResponse::close_mid_body("{}", 0));
    auto d = dialog();
    d->choose_mode(QStringLiteral("to_specific"));
    d->uid_edit()->setText(KNOWN);
    ASSERT_TRUE(testkit::wait_until([&] { return !d->status_line()->text().isEmpty(); }));
    EXPECT_EQ(d->status_line()->text(), t(u"common.no_connection"));
    EXPECT_TRUE(d->status_line()->isVisibleTo(d.get()));
    EXPECT_FALSE(d->next_button()->isEnabled());

    server.route("GET", QStringLiteral("/account/recipient"),
                 answer({{"ok", true}, {"uid", KNOWN.toStdString()}, {"name", "Ann"}}));
    // Setting the same text again would not count as a change in a QLineEdit, so one digit is
    // removed and put back to start a new check.
    d->uid_edit()->setText(KNOWN.left(9));
    d->uid_edit()->setText(KNOWN);
    ASSERT_TRUE(testkit::wait_until([&] { return d->recipient_ok(); }));
    EXPECT_TRUE(d->next_button()->isEnabled());
}

TEST_F(GiftTest, MyGiftsListsFourRowsAndCopiesCodesOrLinks)
{
    // Five gifts, one more than the table shows without scrolling, and each one lacks different
    // fields.
    Json items = Json::array();
    items.push_back({{"id", 1},
                     {"mode", "to_any"},
                     {"status", "pending"},
                     {"code", "GIFT-1"},
                     {"link", "https://t.me/bot?start=g1"},
                     {"expires_at", "2026-01-05T10:00:00Z"}});
    items.push_back({{"id", 2}, {"mode", "to_specific"}, {"status", "activated"}, {"recipient_uid", "1234567890"}});
    items.push_back({{"id", 3}, {"mode", "to_any"}, {"status", "odd"}, {"activated_by_uid", "5555555555"}});
    items.push_back({{"id", 4}, {"mode", "to_any"}, {"status", "expired"}, {"code", "GIFT-4"}});
    items.push_back({{"id", 5}, {"mode", "to_any"}, {"status", "cancelled"}});
    server.route("GET", QStringLiteral("/account/gifts"), answer({{"items", items}}));
    auto d = dialog();
    ASSERT_TRUE(testkit::wait_until([&] { return d->gifts_area()->isVisibleTo(d.get()); }));
    QTableWidget* table = d->gifts_table();
    ASSERT_EQ(table->rowCount(), 5);
    // The second column shows the recipient's UID, or that of the user who activated the gift, and
    // "by link" when there is neither. A status the dialog does not know, such as "odd", is shown
    // as it came, and a missing code or date becomes a dash.
    const QList<QStringList> expected = {{"GIFT-1", "by link", "Awaiting activation", "2026-01-05"},
                                         {"—", "1234567890", "Activated", "—"},
                                         {"—", "5555555555", "odd", "—"},
                                         {"GIFT-4", "by link", "Expired", "—"},
                                         {"—", "by link", "Cancelled", "—"}};
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 4; ++col) EXPECT_EQ(table->item(row, col)->text(), expected[row][col]) << row << col;
    }
    // Four rows show before it scrolls.
    int rows = 0;
    // The height limit must lie above four rows and below five rows plus the header, so the fifth
    // row cannot fit completely.
    for (int row = 0; row < 4; ++row) rows += table->rowHeight(row);
    EXPECT_GT(table->maximumHeight(), rows);
    EXPECT_LT(table->maximumHeight(), rows + table->rowHeight(4) + table->horizontalHeader()->height());

    // Row 0 has both a link and a code, and the link wins. Row 3 has just a code, and row 4 has
    // neither and gives an empty text.
    EXPECT_EQ(d->copy_text(0), QStringLiteral("https://t.me/bot?start=g1"));
    EXPECT_EQ(d->copy_text(3), QStringLiteral("GIFT-4"));
    EXPECT_EQ(d->copy_text(4), QString());
    // A marker text shows that the next two calls write nothing: row 4 has nothing to copy, and
    // column 1 is not the code column.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    d->copy_gift(4, 0);
    d->copy_gift(3, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
    d->copy_gift(3, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("GIFT-4"));
}

TEST_F(GiftTest, TheReadyNoticeShowsWhatThePaidGiftCarries)
{
    rules::InvoiceGift by_link;
    by_link.mode = QStringLiteral("to_any");
    // The code contains markup on purpose: the label must show it literally, which is why its text
    // format is checked as well.
    by_link.code = QStringLiteral("GIFT-<b>1");
    by_link.link = QStringLiteral("https://t.me/bot?start=g1");
    by_link.expires_at = QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC);
    GiftReadyDialog ready(by_link);
    ASSERT_NE(ready.code_label(), nullptr);
    EXPECT_EQ(ready.code_label()->text(), QStringLiteral("GIFT-<b>1"));
    EXPECT_EQ(ready.code_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(ready.sent_to(), nullptr);
    ASSERT_NE(ready.link_box(), nullptr);
    EXPECT_EQ(ready.link_box()->address(), *by_link.link);
    EXPECT_FALSE(ready.qr()->pixmap().isNull());
    EXPECT_EQ(ready.until()->text(), QStringLiteral("Activate before 2026-01-05"));
    EXPECT_EQ(ready.width(), CARD_W - 140);

    // A gift sent to a user has no code and no link here, so the notice must not create those
    // widgets and their accessors give null.
    rules::InvoiceGift to_user;
    to_user.mode = QStringLiteral("to_specific");
    to_user.recipient_uid = KNOWN;
    GiftReadyDialog sent_to(to_user);
    EXPECT_EQ(sent_to.code_label(), nullptr);
    EXPECT_EQ(sent_to.sent_to()->text(), QStringLiteral("Sent to 1234567890"));
    EXPECT_EQ(sent_to.link_box(), nullptr);
    sent_to.ok_button()->click();
    EXPECT_EQ(sent_to.result(), QDialog::Accepted);

    // Every paid gift gets a notice of its own.
    QPointer<GiftReadyDialog> first = open_gift_ready(by_link, nullptr);
    QPointer<GiftReadyDialog> second = open_gift_ready(to_user, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(latest_gift_ready(), second.data());
    first->close();
    second->close();
    testkit::wait_until([&] { return first.isNull() && second.isNull(); });
}

}  // namespace
}  // namespace qv::screens::payments
