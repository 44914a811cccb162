/*
 * Checks the rules that turn account state into what the profile shows: which entries are visible,
 * enabled and hinted, and which texts go with the subscription and the balance. The functions get
 * plain values and return plain values, so no panel or server is needed. The cases differ in the
 * read status, in whether a meta is held and in the flags. The language is set first because the
 * expected texts are English.
 */
#include "qv_term_desktop/screens/main_window/profile_model.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::screens::main_window;
using remote_values::Status;

namespace {

// An unknown key gives a default Item instead of a failure, so a wrong key shows only through the
// fields compared.
Item item_of(const QList<Item>& all, const QString& key)
{
    for (const Item& item : all) {
        if (item.key == key) {
            return item;
        }
    }
    return {};
}

}  // namespace

TEST(ProfileItems, AccountAreaFollowsTheMetaAndTheFlagsStandApart)
{
    i18n::set_language(QStringLiteral("en"));
    const QStringList area{BUY, GIFT, WALLET, SUPPORT, REPORTS};

    auto missing = items({Status::missing, nullptr, std::nullopt, true, true, false});
    for (const QString& key : area) {
        EXPECT_FALSE(item_of(missing, key).visible) << key.toStdString();
    }
    // The last two flags are true and false here, and these two entries follow them although the
    // whole account area is hidden.
    EXPECT_TRUE(item_of(missing, TOP_UP).visible);
    EXPECT_FALSE(item_of(missing, SECURITY).visible);

    auto loading = items({Status::loading, nullptr, std::nullopt, true, false, true});
    for (const QString& key : area) {
        const Item item = item_of(loading, key);
        EXPECT_TRUE(item.visible && !item.enabled) << key.toStdString();
        EXPECT_EQ(item.hint, QStringLiteral("Loading…"));
    }
    // Being offline without a meta changes the hint, not only the loading state.
    EXPECT_EQ(item_of(items({Status::offline, nullptr, std::nullopt, true}), GIFT).hint,
              QStringLiteral("No connection to the server — retrying automatically"));
    EXPECT_FALSE(item_of(items({Status::loading, nullptr, std::nullopt, false}), BUY).visible) << "not live";

    payments::AccountMeta meta;
    auto held = items({Status::offline, &meta, std::nullopt, false});
    EXPECT_TRUE(item_of(held, BUY).enabled) << "a held meta keeps the buttons, also offline and not live";
    // An empty support link and an empty report list hide their entries even when a meta is held.
    EXPECT_FALSE(item_of(held, SUPPORT).visible);
    EXPECT_FALSE(item_of(held, REPORTS).visible);
    meta.support_url = QStringLiteral("https://t.me/support");
    EXPECT_TRUE(item_of(items({Status::ready, &meta, std::nullopt, true}), SUPPORT).visible);
}

TEST(ProfileItems, SubscriptionLabelBalanceTextAndOfflineNote)
{
    i18n::set_language(QStringLiteral("en"));
    payments::AccountMeta meta;
    meta.current.plan_code = QStringLiteral("free_premium");
    // The meta wins over the second argument, and the code is compared whole: "free_premium" is
    // not the free plan.
    EXPECT_EQ(buy_label(&meta, QStringLiteral("free")), QStringLiteral("Extend the subscription"));
    meta.current.plan_code = QStringLiteral("free");
    EXPECT_EQ(buy_label(&meta, std::nullopt), QStringLiteral("Buy a subscription"));
    // Without a meta the second argument decides; with neither, the label stays neutral.
    EXPECT_EQ(buy_label(nullptr, QStringLiteral("infinity")), QStringLiteral("Extend the subscription"));
    EXPECT_EQ(buy_label(nullptr, std::nullopt), QStringLiteral("Subscription"));

    wallet::CommissionBalance balance;
    balance.available = wire::Decimal::from_string("12.5");
    balance.currency = QStringLiteral("EUR");
    // The amount is padded to two decimals, and the unit is USD although the record says EUR.
    EXPECT_EQ(balance_text(Status::ready, &balance), QStringLiteral("12.50 USD"));
    EXPECT_EQ(balance_text(Status::offline, nullptr), QStringLiteral("no connection"));
    EXPECT_EQ(balance_text(Status::loading, nullptr), QStringLiteral("…"));

    // An offline entry raises the note only when its flag is false; offline with true or loading
    // with false does not.
    EXPECT_TRUE(offline_note({{Status::ready, true}, {Status::offline, false}}));
    EXPECT_FALSE(offline_note({{Status::offline, true}, {Status::loading, false}}));
}
