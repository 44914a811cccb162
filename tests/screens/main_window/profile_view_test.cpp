/*
 * Exercises the profile panel as widgets, without network reads. A fake session supplies the
 * accounts and a quiet hub leaves the panel empty, so balance and meta arrive only through
 * show_balance() and show_meta(). The tests then click buttons or menu actions and read labels,
 * signals and recorders. Accounts are set up before the panel is built, while the dialog callbacks
 * are replaced afterwards, before the first click.
 */
#include "qv_term_desktop/screens/main_window/profile_view.h"

#include "qv_term_desktop/screens/main_window/profile_rules.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "support/url_catcher.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace qv;
using namespace qv::screens::main_window;

namespace {

// Its accounts are public so that a test can change them before building a panel. The referral
// links stay filled even when the UID is cleared, so hiding them has to be the panel's decision.
class FakeProfiles : public ProfileSession {
public:
    std::optional<ProfileAccount> account = ProfileAccount{7, QStringLiteral("U123"), QStringLiteral("Ann Lee")};
    // Copied from account, which must therefore be declared first; later changes to one do not
    // reach the other.
    QList<ProfileAccount> stored{*account};
    std::optional<ProfileAccount> active() const override { return account; }
    QList<ProfileAccount> sessions() const override { return stored; }
    QString active_token() const override { return {}; }
    QString name_text() const override { return account ? account->display_name : QStringLiteral("—"); }
    async::Task<std::optional<QString>> refresh_name() override { co_return std::nullopt; }
    QString bot_referral_link() const override { return QStringLiteral("https://t.me/Bot?start=ref_U123"); }
    QString site_referral_link() const override { return QStringLiteral("https://site.example/r/U123"); }
};

// A hub that never loads by itself: the test puts its values.
std::unique_ptr<AccountHub> quiet_hub()
{
    return std::make_unique<AccountHub>(qv::account::AccountHubOptions{});
}

// Separators have no useful text, so they become "--" and the grouping of the menu can be compared
// along with its order.
QStringList menu_texts(const NameRow* row)
{
    QStringList out;
    for (QAction* action : row->menu()->actions()) {
        out.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    }
    return out;
}

}  // namespace

TEST(ProfilePanelView, PlanChangesAreAnnouncedAfterTheFirstCodeSeen)
{
    i18n::set_language(QStringLiteral("en"));
    FakeProfiles profiles;
    ProfilePanel panel(profiles, {}, {}, QStringLiteral("MoxBot"), false, quiet_hub());
    // Attached before the first value, so that a signal for the first plan code would be counted
    // too.
    QSignalSpy changed(&panel, &ProfilePanel::plan_changed);
    qv::account::CommissionBalance balance;
    balance.plan_code = QStringLiteral("free");
    // The first code, free, only sets the point of comparison and is not announced.
    panel.show_balance(balance);
    qv::account::AccountMeta meta;
    meta.current.plan_code = QStringLiteral("premium");
    // The code now comes from the meta instead of the balance, yet it is compared with the same
    // last code: free to premium is one change.
    panel.show_meta(meta);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toString(), QStringLiteral("premium"));
    balance.available = wire::Decimal(3);  // a later read, still on the free plan
    // The balance still says free, which differs from the premium just seen, so this is a second
    // change.
    panel.show_balance(balance);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].toString(), QStringLiteral("free"));
    EXPECT_EQ(panel.channel_buttons().size(), 1) << "the bot's row before any channel";
    // The panel is never shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the link would appear together with the panel.
    EXPECT_TRUE(panel.bot_link()->isVisibleTo(&panel));
    EXPECT_EQ(panel.bot_link()->lines(),
              (QPair<QString, QString>{QStringLiteral("t.me/Bot"), QStringLiteral("?start=ref_U123")}));
}

TEST(ProfilePanelView, MenuAndLinksFollowTheStoredAccounts)
{
    i18n::set_language(QStringLiteral("en"));
    FakeProfiles profiles;
    QList<std::int64_t> logouts;
    // The third hook receives the id of the account to sign out. With a single stored account the
    // menu has neither names nor a separator.
    ProfilePanel alone(profiles, {{}, {}, [&](std::int64_t id) { logouts.append(id); }}, {}, {}, false, quiet_hub());
    EXPECT_EQ(menu_texts(alone.name_row()), (QStringList{"Add account", "Sign out"}));
    // Signing out is the last action of the menu, as the comparison above has just established.
    alone.name_row()->menu()->actions().back()->trigger();
    EXPECT_EQ(logouts, QList<std::int64_t>{7});
    EXPECT_TRUE(alone.channel_buttons().isEmpty());

    // Both changes precede the second panel. Its menu lists only the account that is not active,
    // and the cleared UID belongs to the active one.
    profiles.stored.append({9, QStringLiteral("U9"), QStringLiteral("Bob")});
    profiles.account->uid.clear();
    ProfilePanel two(profiles, {}, {}, {}, false, quiet_hub());
    EXPECT_EQ(menu_texts(two.name_row()), (QStringList{"Bob", "--", "Add account", "Sign out"}));
    EXPECT_EQ(two.uid_label()->text(), QStringLiteral("—"));
    two.show_meta({});
    EXPECT_FALSE(two.bot_link()->isVisibleTo(&two)) << "no UID, no referral links";
    EXPECT_FALSE(two.site_link()->isVisibleTo(&two));
    // Losing both links does not hide the block around them.
    EXPECT_TRUE(two.referral_block()->isVisibleTo(&two));
}

TEST(ProfilePanelView, LongNamesAreElidedWithTheFullTextAsTooltip)
{
    NameRow row;
    // Narrow enough that the long name cannot fit, while "Ann" can.
    row.resize(120, 24);
    row.set_text(QStringLiteral("A very long first name and an even longer last name"));
    // text() keeps the full name and only the label is shortened, so nothing is lost when the name
    // is elided.
    EXPECT_NE(row.label()->text(), row.text());
    EXPECT_EQ(row.label()->toolTip(), row.text());
    row.set_text(QStringLiteral("Ann"));
    EXPECT_EQ(row.label()->text(), QStringLiteral("Ann"));
    // A name that fits must also clear the tooltip left by the longer one.
    EXPECT_TRUE(row.label()->toolTip().isEmpty());
}

TEST(ProfilePanelView, ReferralReportsAndTermsEntriesOpenTheirDialogs)
{
    i18n::set_language(QStringLiteral("en"));
    FakeProfiles profiles;
    // The recorders hold references to these locals, which are declared before the panel and so
    // outlive it.
    QStringList opened;
    QString terms_shown;
    AccountDialogs dialogs;
    dialogs.referral = [&](const AccountDialogArgs& args) {
        opened << QStringLiteral("referral");
        EXPECT_EQ(args.meta.referral.terms_text, QStringLiteral("Terms"));
        // The dialog must receive a usable callback for reporting changes, not an empty one.
        EXPECT_TRUE(bool(args.on_changed));
    };
    dialogs.reports = [&](const AccountDialogArgs& args) {
        opened << QStringLiteral("reports");
        EXPECT_EQ(args.meta.reports.size(), 1);
    };
    dialogs.terms = [&](const QString& terms, QWidget*) { terms_shown = terms; };
    ProfilePanel panel(profiles, {}, {}, {}, false, quiet_hub());
    // Replaced after construction: the panel has to look the callbacks up at the click and not
    // keep earlier copies.
    panel.dialogs = std::move(dialogs);
    panel.button(WALLET)->click();
    EXPECT_TRUE(opened.isEmpty()) << "nothing opens before the account meta is known";

    qv::account::AccountMeta meta;
    meta.referral.terms_text = QStringLiteral("Terms");
    // One entry is enough to make the reports button usable, and the recorder checks that it
    // arrives.
    meta.reports = {qv::account::ReportEntry{QStringLiteral("account_payments"), QStringLiteral("Payments")}};
    panel.show_meta(meta);
    panel.button(WALLET)->click();
    panel.button(REPORTS)->click();
    panel.terms_button()->click();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("referral"), QStringLiteral("reports")}));
    EXPECT_EQ(terms_shown, QStringLiteral("Terms"));
}

TEST(ProfilePanelView, SupportOpensOnlyAnHttpsLinkAndNoDialog)
{
    i18n::set_language(QStringLiteral("en"));
    FakeProfiles profiles;
    UrlCatcher urls;
    ProfilePanel panel(profiles, {}, {}, {}, false, quiet_hub());
    int dialogs_opened = 0;
    panel.on_dialog_open = [&] { ++dialogs_opened; };
    // Each round puts a new support link into the panel and clicks. Only the first has the https
    // scheme, so exactly one link may reach the catcher; plain http and a local file must be
    // ignored.
    for (const char* link : {"https://help.example/desk", "http://help.example/desk", "file:///etc/passwd"}) {
        qv::account::AccountMeta meta;
        meta.support_url = QString::fromLatin1(link);
        panel.show_meta(meta);
        panel.button(SUPPORT)->click();
    }
    EXPECT_EQ(urls.opened, (QList<QUrl>{QUrl(QStringLiteral("https://help.example/desk"))}));
    EXPECT_EQ(dialogs_opened, 0);
}
