/*
 * Tests the filter panel as a whole: one global grid and three mode grids, each on a page of its
 * own in a tab widget, sharing one on_request hook. The mode grids take rows from the catalogue
 * and bounds from the template, and fill when the second of the two arrives, in either order. An
 * edit is then pending until the quiet time passes, editing ends or flush is called; Escape or an
 * unusable text drops it. PanelTest sets up the tabs and the hook, and CurtainTest adds a filled
 * panel for longer runs of typing, picking and pasting.
 */
#include "qv_term_desktop/screens/screener/screener_panel.h"

#include "qv_term_desktop/screens/screener/screener_fields_view.h"
#include "qv_term_desktop/screens/screener/screener_leg_grid_view.h"
#include "qv_term_desktop/screens/screener/screener_pair_grid_view.h"
#include "screens/screener/screener_fixture.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace qv::screens::screener {
namespace {

using namespace test;
using wire::Json;

qv::screener::ProcessorInfo processor(std::int64_t id, const char* name)
{
    qv::screener::ProcessorInfo p;
    p.id = id;
    p.display_name = QString::fromLatin1(name);
    return p;
}

// The ids link template filters to grid rows: 11 and 12 become rows 0 and 1 of the price grid, 21
// belongs to the rate grid and 31 to the expiry grid.
Catalog catalog()
{
    Catalog c;
    c.processors = {{QStringLiteral("price_spread"), {processor(11, "Perp / Perp"), processor(12, "Perp / Spot")}},
                    {QStringLiteral("funding_rate"), {processor(21, "Perp / Perp")}},
                    {QStringLiteral("funding_expiry"), {processor(31, "Perp / Perp")}}};
    return c;
}

// Processors 12 and 31 have no filter, so their fields start empty. The exchange ids are given as
// 3, 1 and are expected back as 1, 3. The askbid range helps to tell spread filters kept as they
// were from those rebuilt out of the grid.
TemplateDetail held_template()
{
    TemplateDetail tpl;
    tpl.id = 7;
    tpl.name = QStringLiteral("Main");
    tpl.exchanges = {{QStringLiteral("cex_perp"), {3, 1}}};
    qv::screener::SpreadFilter s;
    s.processor_id = 11;
    s.last = qv::screener::Range{dec("0.5"), std::nullopt};
    s.askbid = qv::screener::Range{dec("0.1"), dec("2")};
    tpl.spread = {s};
    qv::screener::FundingRateFilter f;
    f.processor_id = 21;
    f.range = qv::screener::Range{dec("0.3"), std::nullopt};
    tpl.funding_rate = {f};
    return tpl;
}

class PanelTest : public ::testing::Test {
protected:
    PanelTest()
    {
        static auto* folder = new testkit::TempUserFolder;
        (void)folder;
        panel->on_request = [this](const QString& key, const FilterRequest& request) {
            sent.push_back({key, request});
        };
        for (const auto& [title, page] : panel->pages()) {
            // addTab makes the tab widget the parent of the page, so from here on the pages belong
            // to tabs and not to the panel.
            tabs.addTab(page, title);
        }
        tabs.resize(1200, 500);
        tabs.show();
        QApplication::setActiveWindow(&tabs);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&tabs));
    }
    PairFilterGrid* price() { return panel->pairs(QStringLiteral("price_spread")); }

    QTabWidget tabs;
    // Members go in reverse order, so the panel is destroyed before the tabs that own its pages;
    // the pointer also lets a test destroy it earlier.
    std::unique_ptr<FilterPanel> panel = std::make_unique<FilterPanel>();
    std::vector<std::pair<QString, FilterRequest>> sent;
};

TEST_F(PanelTest, PagesHoldTheGlobalGridThenOneGridPerModeAtTheTop)
{
    const QList<FilterPanel::Page> pages = panel->pages();
    ASSERT_EQ(pages.size(), 4);
    EXPECT_EQ(pages[0].first, QStringLiteral("Global filters"));
    EXPECT_EQ(pages[1].first, QStringLiteral("Filters: Price spread"));
    EXPECT_EQ(pages[2].first, QStringLiteral("Filters: Funding · Rate"));
    EXPECT_EQ(pages[3].first, QStringLiteral("Filters: Funding · Payout"));
    const QList<QWidget*> grids = {panel->legs(), price(), panel->pairs(QStringLiteral("funding_rate")),
                                   panel->pairs(QStringLiteral("funding_expiry"))};
    for (int i = 0; i < 4; ++i) {
        auto* scroll = qobject_cast<QScrollArea*>(pages[i].second);
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
        EXPECT_TRUE(scroll->widgetResizable());
        ASSERT_NE(grids[i], nullptr);
        EXPECT_EQ(grids[i]->parentWidget(), scroll->widget());
        QLayout* layout = scroll->widget()->layout();
        EXPECT_EQ(layout->contentsMargins(), QMargins(8, 8, 8, 8));
        // The spacer after the grid takes up the spare height and holds the grid at the top.
        EXPECT_EQ(layout->itemAt(0)->widget(), grids[i]);
        EXPECT_NE(layout->itemAt(1)->spacerItem(), nullptr) << "a stretch below the grid";
    }
    EXPECT_EQ(panel->pairs(QStringLiteral("other")), nullptr);
}

TEST_F(PanelTest, TheModeGridsFillOnceBothTemplateAndCatalogueAreHeld)
{
    panel->set_template(held_template());
    // The template alone gives bounds but no processors, so there is nothing to make price rows
    // from; the global grid needs no catalogue for its ids.
    EXPECT_EQ(panel->legs()->exchange_ids().value(QStringLiteral("cex_perp")), QList<std::int64_t>({1, 3}));
    EXPECT_EQ(price()->rowCount(), 0) << "no catalogue yet";
    panel->set_context(catalog(), {});
    EXPECT_EQ(price()->processor_ids(), QList<std::int64_t>({11, 12}));
    EXPECT_EQ(price()->field(0, QStringLiteral("spread_from"))->text(), QStringLiteral("0.5"));
    EXPECT_EQ(price()->field(0, QStringLiteral("askbid_to"))->text(), QStringLiteral("2"));
    PairFilterGrid* rate = panel->pairs(QStringLiteral("funding_rate"));
    EXPECT_EQ(rate->field(0, QStringLiteral("funding_from"))->text(), QStringLiteral("0.3"));
    EXPECT_EQ(panel->pairs(QStringLiteral("funding_expiry"))->processor_ids(), QList<std::int64_t>({31}));

    // Only the funding filter differs, so an emptied field proves that a new template replaces old
    // text instead of leaving it where it has no value.
    TemplateDetail other = held_template();
    other.funding_rate.clear();
    panel->set_template(other);
    EXPECT_EQ(rate->field(0, QStringLiteral("funding_from"))->text(), QString()) << "refilled from the new one";
    EXPECT_TRUE(sent.empty());
}

TEST_F(PanelTest, EveryGridsRequestsReachTheOneHookAndFlushSendsThemAllInOrder)
{
    panel->set_context(catalog(), {});
    panel->set_template(held_template());
    EXPECT_FALSE(panel->has_pending());

    PresetField* lifetime = price()->field(1, QStringLiteral("lifetime_from"));
    lifetime->setFocus();
    QTest::keyClicks(lifetime, QStringLiteral("15"));
    PresetField* volume = panel->legs()->columns()[1].volume_min;
    // The global page has to be the current one, since a field on a hidden page cannot take the
    // focus.
    tabs.setCurrentIndex(0);
    volume->setFocus();
    QTest::keyClicks(volume, QStringLiteral("100"));
    EXPECT_TRUE(panel->has_pending());
    EXPECT_TRUE(sent.empty());

    panel->flush();
    EXPECT_FALSE(panel->has_pending());
    ASSERT_EQ(sent.size(), 2u);
    // Sending follows page order and not typing order: the lifetime was typed first, yet the
    // volume goes out ahead of it.
    EXPECT_EQ(sent[0].first, QStringLiteral("volume:cex_spot")) << "the global grid goes first";
    EXPECT_EQ(sent[1].first, QStringLiteral("lifetime:12"));
    EXPECT_EQ(sent[1].second.body, (Json{{"processor_ids", {12}}, {"min_minutes", "15"}}));
    QTest::qWait(DELAY_MS + 100);
    EXPECT_EQ(sent.size(), 2u) << "a flushed request does not go again";
}

TEST_F(PanelTest, EditedTemplateCarriesTheExchangeChoiceAndTheLastPriceBounds)
{
    EXPECT_FALSE(panel->edited_template().has_value()) << "before any template";
    panel->set_template(held_template());
    std::optional<TemplateDetail> edited = panel->edited_template();
    ASSERT_TRUE(edited.has_value());
    // Without a catalogue the price grid has no rows, and replacing the spread filters from it
    // would lose the saved ones, so they stay whole, askbid included.
    ASSERT_EQ(edited->spread.size(), 1) << "an empty price grid keeps the template's own";
    EXPECT_TRUE(edited->spread[0].askbid.has_value());

    panel->set_context(catalog(), {});
    panel->legs()->choose_exchanges(QStringLiteral("dex_spot"), {5, 4});
    PresetField* to = price()->field(1, QStringLiteral("spread_to"));
    to->setFocus();
    // The text counts as soon as it is typed: the edited template holds 3 though no request was
    // waited for.
    QTest::keyClicks(to, QStringLiteral("3"));
    edited = panel->edited_template();
    ASSERT_TRUE(edited.has_value());
    // Markets without a choice are present with an empty list, so the map has four entries
    // although the template named one.
    const qv::screener::IdsByMarket exchanges = {{QStringLiteral("cex_perp"), {1, 3}},
                                                 {QStringLiteral("cex_spot"), {}},
                                                 {QStringLiteral("dex_perp"), {}},
                                                 {QStringLiteral("dex_spot"), {4, 5}}};
    EXPECT_EQ(edited->exchanges, exchanges);
    // Now the filters come from the two grid rows, so processor 12 gains an entry the template did
    // not have.
    ASSERT_EQ(edited->spread.size(), 2);
    EXPECT_EQ(edited->spread[0].processor_id, 11);
    EXPECT_EQ(edited->spread[0].last->min, dec("0.5"));
    EXPECT_FALSE(edited->spread[0].askbid.has_value()) << "bid/ask ranges are not carried";
    EXPECT_EQ(edited->spread[1].processor_id, 12);
    EXPECT_EQ(edited->spread[1].last->max, dec("3"));
    ASSERT_EQ(edited->funding_rate.size(), 1);
    EXPECT_EQ(edited->funding_rate[0].range->min, dec("0.3"));
    EXPECT_EQ(edited->name, QStringLiteral("Main"));
}

TEST_F(PanelTest, RefusedSavesMarkTheFieldsOfTheirKeyOnly)
{
    panel->set_context(catalog(), {});
    panel->set_template(held_template());
    // The key's last part selects the column or row: dex_spot is column 3, and 12 is row 1 of the
    // price grid.
    panel->mark_error(QStringLiteral("volume:dex_spot"));
    const auto& columns = panel->legs()->columns();
    EXPECT_TRUE(columns[3].volume_min->property("error").toBool());
    EXPECT_TRUE(columns[3].volume_max->property("error").toBool());
    EXPECT_FALSE(columns[2].volume_min->property("error").toBool());
    EXPECT_FALSE(columns[3].minutes->property("error").toBool());

    panel->mark_error(QStringLiteral("spread:askbid:12"));
    EXPECT_TRUE(price()->field(1, QStringLiteral("askbid_from"))->property("error").toBool());
    EXPECT_TRUE(price()->field(1, QStringLiteral("askbid_to"))->property("error").toBool());
    EXPECT_FALSE(price()->field(1, QStringLiteral("spread_from"))->property("error").toBool());
    EXPECT_FALSE(price()->field(0, QStringLiteral("askbid_from"))->property("error").toBool());

    panel->mark_error(QStringLiteral("funding_rate:21"));
    EXPECT_TRUE(panel->pairs(QStringLiteral("funding_rate"))
                    ->field(0, QStringLiteral("funding_from"))
                    ->property("error")
                    .toBool());
    panel->mark_error(QStringLiteral("lifetime:99"));  // no such row: nothing to mark, nothing breaks
}

TEST_F(PanelTest, PagesTakenByTheScreenOutliveThePanelWithoutCallingIt)
{
    panel->set_context(catalog(), {});
    panel->set_template(held_template());
    PairFilterGrid* grid = price();
    PresetField* from = grid->field(1, QStringLiteral("spread_from"));
    from->setFocus();
    QTest::keyClicks(from, QStringLiteral("1"));
    ASSERT_TRUE(grid->has_pending());
    // The edit is still pending here, so a timer that outlives the panel would call into it if the
    // grid were not cut off.
    panel.reset();
    QTest::qWait(DELAY_MS + 100);  // the pending request fires into no panel
    EXPECT_EQ(tabs.count(), 4);
    EXPECT_TRUE(sent.empty());
}

// The request stream of the curtain as the user makes it, page by page.
class CurtainTest : public PanelTest {
protected:
    // Runs after the base constructor, so the hook is already set and a request sent while filling
    // would show up in the tests.
    CurtainTest()
    {
        panel->set_context(catalog(), {});
        panel->set_template(held_template());
    }
    PresetField* price_field(int row, const char* name) { return price()->field(row, QString::fromLatin1(name)); }
    // Finds the first request under the key, or null if there is none; a later one under the same
    // key is not seen, so check the count as well. The pointer can go stale when sent grows.
    const FilterRequest* sent_under(const QString& key) const
    {
        for (const auto& [k, request] : sent) {
            if (k == key) {
                return &request;
            }
        }
        return nullptr;
    }
};

TEST_F(CurtainTest, ABurstSendsOneRequestPerKeyWithTheLastText)
{
    tabs.setCurrentIndex(1);
    PresetField* spread = price_field(0, "spread_from");
    spread->setFocus();
    spread->selectAll();
    QTest::keyClicks(spread, QStringLiteral("1"));
    // The pause has to stay shorter than the quiet time; otherwise the 1 would go out as a request
    // of its own.
    QTest::qWait(100);
    QTest::keyClicks(spread, QStringLiteral("2"));
    PresetField* lifetime = price_field(1, "lifetime_from");
    lifetime->setFocus();
    QTest::keyClicks(lifetime, QStringLiteral("5"));
    EXPECT_TRUE(sent.empty()) << "nothing before the quiet time";
    QTRY_COMPARE(sent.size(), std::size_t(2));
    QTest::qWait(DELAY_MS + 100);
    ASSERT_EQ(sent.size(), 2u) << "one request per key";
    const FilterRequest* last = sent_under(QStringLiteral("spread:last:11"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->body, (Json{{"processor_ids", {11}}, {"kind", "last"}, {"min", "12"}}));
    const FilterRequest* life = sent_under(QStringLiteral("lifetime:12"));
    ASSERT_NE(life, nullptr);
    EXPECT_EQ(life->body, (Json{{"processor_ids", {12}}, {"min_minutes", "5"}}));
}

TEST_F(CurtainTest, LeavingAFieldSendsAtOnceAndEscapeDropsTheEdit)
{
    tabs.setCurrentIndex(1);
    PresetField* to = price_field(1, "spread_to");
    to->setFocus();
    QTest::keyClicks(to, QStringLiteral("4"));
    // A click elsewhere first closes the presets the typing opened, then moves the focus.
    if (QWidget* presets = QApplication::activePopupWidget()) {
        presets->hide();
    }
    // The count is checked with no wait in between, so the request must be sent within the focus
    // change itself.
    price_field(1, "lifetime_to")->setFocus();
    ASSERT_EQ(sent.size(), 1u) << "the end of editing does not wait";
    EXPECT_EQ(sent[0].first, QStringLiteral("spread:last:12"));
    EXPECT_EQ(sent[0].second.body, (Json{{"processor_ids", {12}}, {"kind", "last"}, {"max", "4"}}));

    PresetField* askbid = price_field(0, "askbid_from");
    askbid->setFocus();
    // The 5 lands behind the saved 0.1 and makes 0.15, a usable value that is pending until
    // Escape.
    QTest::keyClicks(askbid, QStringLiteral("5"));
    EXPECT_EQ(askbid->text(), QStringLiteral("0.15"));
    EXPECT_TRUE(panel->has_pending());
    QTest::keyClick(askbid, Qt::Key_Escape);
    EXPECT_EQ(askbid->text(), QStringLiteral("0.1"));
    EXPECT_FALSE(panel->has_pending());
    QTest::qWait(DELAY_MS + 100);
    EXPECT_EQ(sent.size(), 1u) << "the restored value is the saved one: nothing goes";
}

TEST_F(CurtainTest, ALastUpdateThatTurnsUnusableDropsThePendingOne)
{
    PresetField* minutes = panel->legs()->columns()[0].minutes;
    minutes->setFocus();
    QTest::keyClicks(minutes, QStringLiteral("12"));
    EXPECT_TRUE(panel->has_pending());
    // 12 becomes 1 and then empty. The 1 is usable and the empty text is not, so merely ignoring
    // the empty text would leave 1 waiting to be sent.
    QTest::keyClick(minutes, Qt::Key_Backspace);
    QTest::keyClick(minutes, Qt::Key_Backspace);
    EXPECT_FALSE(panel->has_pending()) << "the 1 once typed is no longer shown";
    EXPECT_TRUE(panel->legs()->columns()[2].minutes->property("error").toBool());
    panel->flush();
    QTest::qWait(DELAY_MS + 100);
    EXPECT_TRUE(sent.empty());
}

TEST_F(CurtainTest, CtrlPicksTakeOnePasteThatMustPassTheFieldRule)
{
    tabs.setCurrentIndex(1);
    QTest::mouseClick(price_field(0, "lifetime_to"), Qt::LeftButton);
    QTest::mouseClick(price_field(1, "lifetime_to"), Qt::LeftButton, Qt::ControlModifier);
    // The ctrl clicks set the order, row 1 and then row 0; the plain click before them does not
    // put row 0 first.
    QTest::mouseClick(price_field(0, "lifetime_to"), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(price()->field(0, QStringLiteral("lifetime_from"))->property("picked").toBool(), false);

    QGuiApplication::clipboard()->setText(QStringLiteral("2.5"));  // a lifetime is whole minutes
    QTest::keySequence(price_field(1, "lifetime_to"), QKeySequence::Paste);
    // A refused paste changes no text, marks the picked fields and keeps the picks, which the next
    // paste uses again.
    EXPECT_TRUE(price_field(0, "lifetime_to")->property("error").toBool());
    EXPECT_TRUE(price_field(1, "lifetime_to")->property("error").toBool());
    EXPECT_EQ(price_field(0, "lifetime_to")->text(), QString());
    EXPECT_FALSE(panel->has_pending());

    // Spaces around the number are trimmed, so 90 is what both fields send.
    QGuiApplication::clipboard()->setText(QStringLiteral(" 90 "));
    QTest::keySequence(price_field(1, "lifetime_to"), QKeySequence::Paste);
    ASSERT_EQ(sent.size(), 2u) << "both at once, in pick order";
    EXPECT_EQ(sent[0].first, QStringLiteral("lifetime:12"));
    EXPECT_EQ(sent[1].first, QStringLiteral("lifetime:11"));
    EXPECT_EQ(sent[1].second.body, (Json{{"processor_ids", {11}}, {"max_minutes", "90"}}));
    EXPECT_FALSE(panel->has_pending());
}

}  // namespace
}  // namespace qv::screens::screener
