/*
 * Checks the lot and time zone rules as plain functions, then drives a real SettingsView over a
 * JSON store in a temporary folder. The fixture's make() builds the view with two callbacks that
 * record into `questions` and `changed`, so a test sets widgets, calls save() and then reads the
 * view, the store and those two lists. The language and the freeze live outside the view and
 * outlast a test, so the tests that alter them put them back before they end.
 */
#include "qv_term_desktop/screens/main_window/settings_rules.h"
#include "qv_term_desktop/screens/main_window/settings_view.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"

#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

using namespace qv;
using namespace qv::screens::main_window;

namespace {

QList<wire::Decimal> lots(std::initializer_list<int> values)
{
    QList<wire::Decimal> out;
    for (int v : values) {
        out.append(wire::Decimal(v));
    }
    return out;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assertions compare literal English texts, so a language left over from an earlier
        // test would break them.
        i18n::set_language(QStringLiteral("en"));
        QDir().mkpath(user.user_dir());
        // Autostart entries go into the temporary folder, never into the real one.
        qputenv("XDG_CONFIG_HOME", user.path().toUtf8());
    }

    std::unique_ptr<SettingsView> make(config::DesktopPrefs prefs = {})
    {
        auto view = std::make_unique<SettingsView>(store, prefs);
        // Keeps the body of each question and answers false, which stands for a user who declines
        // the restart. Both callbacks capture the fixture, so the view must not outlive it; the
        // tests hold it in a local pointer.
        view->ask_restart = [this](const QString&, const QString& body) {
            questions.append(body);
            return false;
        };
        view->on_changed = [this](config::DesktopPrefs p) { changed.append(p); };
        return view;
    }

    // The order of these two members matters: `store` takes its path from `user`, and members are
    // built from top to bottom and destroyed in reverse.
    testkit::TempUserFolder user;
    config::JsonStore store{user.file(QStringLiteral("prefs.json"))};
    QStringList questions;
    QList<config::DesktopPrefs> changed;
};

}  // namespace

TEST(SettingsRules, LotCheckZeroBeforeDuplicateAndBoxValues)
{
    i18n::set_language(QStringLiteral("en"));
    // Lots 1 and 3 are equal here as well, yet the zero in row 2 is what gets reported. Row
    // numbers in the messages count from 1.
    EXPECT_EQ(lot_error(lots({20, 0, 20})),
              QStringLiteral("Not saved: lot 2 has volume 0 — set a volume or remove the row"));
    EXPECT_EQ(lot_error(lots({20, 40, 20})), QStringLiteral("Not saved: lots 1 and 3 are the same — keep one"));
    EXPECT_EQ(lot_error({}), std::nullopt);
    // A whole number from a box keeps one decimal place, which is why a lot of 45 is compared with
    // "45.0" in the save test.
    EXPECT_EQ(box_decimal(20.0).to_sci_string(), "20.0");
    EXPECT_EQ(box_decimal(0.05).to_sci_string(), "0.05");
    // 330 has to come directly after 360. The check cannot pass with 330 missing, since indexOf
    // would then give -1 and no index plus one equals that.
    EXPECT_EQ(timezone_choices(330).indexOf(330), timezone_choices(330).indexOf(360) + 1);
    EXPECT_EQ(timezone_choices(std::nullopt).size(), 25);
}

TEST_F(SettingsTest, TheLanguageListNamesEachLanguageInItsOwnLanguage)
{
    // The names must stay the same whichever language is current. Entries are found by their
    // language code, so their order in the list is free.
    for (const char* current : {"en", "ru"}) {
        i18n::set_language(QString::fromLatin1(current));
        auto view = make();
        const QComboBox* language = view->combo(QStringLiteral("language"));
        ASSERT_EQ(language->count(), 2);
        EXPECT_EQ(language->itemText(language->findData(QStringLiteral("en"))), QStringLiteral("English")) << current;
        EXPECT_EQ(language->itemText(language->findData(QStringLiteral("ru"))), QStringLiteral("Русский")) << current;
    }
    i18n::set_language(QStringLiteral("en"));
}

TEST_F(SettingsTest, LotRowsStopAtTenAndRenumberAfterRemoval)
{
    config::DesktopPrefs prefs;
    prefs.measure_lots_quote = lots({1, 2, 3, 4, 5});
    auto view = make(prefs);
    ASSERT_EQ(view->lot_count(), 5);
    // Five lots less the one at index 2 leaves four, and the row now at index 3 must read "Lot 4"
    // rather than keep its old number.
    view->remove_lot(2);
    EXPECT_EQ(view->lot_count(), 4);
    EXPECT_EQ(view->lot_label(3)->text(), QStringLiteral("Lot 4"));
    // Eight clicks on four rows would make twelve, so the last two run into the limit and leave
    // the message behind.
    for (int i = 0; i < 8; ++i) {
        view->add_lot_button()->click();
    }
    EXPECT_EQ(view->lot_count(), MAX_LOTS);
    EXPECT_EQ(view->status_text(), QStringLiteral("At most 10 lots"));
}

TEST_F(SettingsTest, SaveRefusesBadLotsThenSavesAndAsksOnceAboutALanguageChange)
{
    auto view = make();
    // A zero volume makes save() stop at the lot check, before the store file is created.
    view->lot_box(1)->set_decimal(wire::Decimal(0));
    view->save();
    EXPECT_TRUE(view->status_is_error());
    EXPECT_FALSE(QFile::exists(store.path())) << "nothing is written before the lots are right";
    view->lot_box(1)->set_decimal(wire::Decimal(45));
    auto* language = view->combo(QStringLiteral("language"));
    language->setCurrentIndex(language->findData(QStringLiteral("ru")));
    view->save();
    EXPECT_EQ(view->status_text(), QStringLiteral("Saved"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0].language, QStringLiteral("ru"));
    EXPECT_EQ(changed[0].measure_lots_quote[1].to_sci_string(), "45.0");
    EXPECT_EQ(config::load_prefs(store).language, QStringLiteral("ru"));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("the language needs")));
    // Nothing has changed since the previous save, so the count of questions must stay at one.
    view->save();
    EXPECT_EQ(questions.size(), 1) << "a declined restart is not asked about again";

    auto* scale = view->combo(QStringLiteral("ui_scale"));
    scale->setCurrentIndex(scale->findData(120));
    // Going back to "en" still counts as a change, because "ru" was the choice last saved.
    language->setCurrentIndex(language->findData(QStringLiteral("en")));
    view->save();
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[1].contains(QStringLiteral("language and scale")));
}

TEST_F(SettingsTest, AFreezeLocksTheAccountSettingsOnly)
{
    auto& freeze = qv::state::freeze_state();
    // The freeze is set before the view is built, so this covers the state at opening; lifting it
    // further down covers the change while the view is open.
    freeze.set_until(QDateTime::currentDateTimeUtc().addSecs(3600));
    config::DesktopPrefs prefs;
    // With this channel on, the level throttle would be enabled, so finding it disabled below
    // shows the effect of the freeze.
    prefs.notify_level_app = true;
    auto view = make(prefs);
    EXPECT_FALSE(view->check(QStringLiteral("notify_level_telegram"))->isEnabled());
    EXPECT_FALSE(view->check(QStringLiteral("disarm_levels_on_exit"))->isEnabled());
    EXPECT_FALSE(view->lot_box(0)->isEnabled());
    EXPECT_FALSE(view->add_lot_button()->isEnabled());
    EXPECT_TRUE(view->check(QStringLiteral("notify_level_app"))->isEnabled());
    EXPECT_FALSE(view->control(QStringLiteral("notify_level_throttle_min"))->isEnabled());
    EXPECT_TRUE(view->lot_remove(0)->toolTip().startsWith(QStringLiteral("Unavailable: the account is frozen")));
    view->sync_failed();
    EXPECT_TRUE(view->status_text().startsWith(QStringLiteral("Saved on this device — the account is frozen")));
    freeze.set_until(std::optional<QDateTime>());
    EXPECT_TRUE(view->lot_box(0)->isEnabled());
    EXPECT_TRUE(view->control(QStringLiteral("notify_level_throttle_min"))->isEnabled())
        << "the level throttle follows its block's channels again";
    // Lifting the freeze does not enable everything: a control that is off for a reason of its own
    // stays off.
    EXPECT_FALSE(view->control(QStringLiteral("liq_distance_pct"))->isEnabled());
    // The freeze state is shared, so it is reset for the tests that run later in the same process.
    freeze.reset();
}
