/*
 * Covers the popup list from its placement arithmetic to the field that opens it. The placement
 * tests call place() with made-up rectangles, so the outcome does not depend on a screen; most of
 * the others show a real window with a button as the anchor and click or type into the list. Lists
 * are watched through guarded pointers, because a closed list is deleted and the tests wait for
 * that.
 */
#include "qv_term_desktop/kit/widgets/popup_list.h"

#include "support/testkit.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qv::widgets;

namespace {

const QRect AREA(0, 0, 800, 600);  // bottom() is 599, right() is 799
constexpr int BAR = 12;

}  // namespace

TEST(PopupPlacement, OpensWhereThereIsRoom)
{
    // The list opens below if it fits there or if that room is no smaller, otherwise above. 4 px
    // stay free at the screen edge, so equal rooms are 599 - 315 - 4 = 280 and 284 - 4 = 280.
    // Width is the largest of anchor, content and minimum, where scrolling content counts 12 more:
    // 250 + 12 = 262. At the right edge x is 799 - 300 = 499, and it stops at the left edge.
    const struct {
        const char* name;
        QRect anchor;
        QSize content;
        int min_width;
        QRect expected;
        bool above;
        bool scrolls;
    } cases[] = {
        {"fits below", {100, 100, 200, 30}, {150, 200}, 0, {100, 130, 200, 200}, false, false},
        {"more room above", {100, 500, 200, 30}, {150, 200}, 0, {100, 300, 200, 200}, true, false},
        // Rooms of 280 px each: below wins, scrolls and widens by the scroll bar.
        {"equal rooms", {100, 284, 200, 31}, {250, 400}, 0, {100, 315, 262, 280}, false, true},
        {"taller than room above", {100, 500, 200, 30}, {150, 700}, 0, {100, 4, 200, 496}, true, true},
        {"right edge", {700, 100, 50, 30}, {300, 100}, 0, {499, 130, 300, 100}, false, false},
        {"wider than the screen", {700, 100, 50, 30}, {1000, 100}, 0, {0, 130, 1000, 100}, false, false},
        {"minimum width", {10, 10, 50, 30}, {80, 50}, 150, {10, 40, 150, 50}, false, false},
        {"widest row", {10, 10, 50, 30}, {180, 50}, 150, {10, 40, 180, 50}, false, false},
    };
    for (const auto& c : cases) {
        const Placement got = place(c.anchor, c.content, c.min_width, AREA, BAR);
        EXPECT_EQ(got.geometry, c.expected) << c.name;
        EXPECT_EQ(got.above, c.above) << c.name;
        EXPECT_EQ(got.scrolls, c.scrolls) << c.name;
    }
}

TEST(PopupPlacement, NeverLowerThanTheFloorUnlessTheContentIs)
{
    const QRect small(0, 0, 800, 200);
    const QRect anchor(0, 90, 100, 20);  // 85 px below, 86 px above
    const Placement tall = place(anchor, {100, 300}, 0, small, BAR);
    EXPECT_TRUE(tall.above);
    // Neither side can hold 300 px, so the list takes the slightly larger one above. The floor
    // then outranks the 86 px of room: the height is MIN_HEIGHT even though the list passes the
    // top of the area.
    EXPECT_EQ(tall.geometry.height(), MIN_HEIGHT);
    EXPECT_EQ(tall.geometry.top(), 90 - MIN_HEIGHT);
    const Placement low = place(anchor, {100, 100}, 0, small, BAR);
    EXPECT_EQ(low.geometry.height(), 100);
    EXPECT_FALSE(low.scrolls);
}

namespace {

// A window with a field standing at `at` of the screen's available area.
struct Host {
    QWidget window;
    QPushButton* field;
    explicit Host(QPoint at, int width = 160)
    {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        field = new QPushButton(QStringLiteral("field"));
        field->setFixedSize(width, 30);
        column->addWidget(field);
        // Without a frame or margins the field's top left corner is also the window's, so the
        // given point places the field itself.
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.move(at);
        window.show();
        // ASSERT_TRUE returns from the function it stands in, which a constructor does not allow,
        // so a failure here is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace

TEST(PopupList, RealListNearTheScreenEdges)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The 160 px field starts 100 px before the right edge and has about 10 px below it, so the
    // list must open upwards and be pushed left.
    Host host(QPoint(area.right() - 100, area.bottom() - 40));
    QPointer<PopupList> list = new PopupList(host.field);
    for (int i = 0; i < 8; ++i) list->add_item(QStringLiteral("Item number %1").arg(i), {});
    const Placement where = list->popup();
    const QRect field(host.field->mapToGlobal(QPoint(0, 0)), host.field->size());
    EXPECT_TRUE(where.above);
    EXPECT_EQ(list->geometry(), where.geometry);
    // bottom() names the last pixel row inside the list, so field.top() - 1 means the two touch
    // without gap or overlap.
    EXPECT_EQ(list->geometry().bottom(), field.top() - 1);
    EXPECT_LE(list->geometry().right(), area.right());
    EXPECT_GE(list->width(), field.width());
    EXPECT_EQ(list->objectName(), QStringLiteral("popupList"));
    EXPECT_EQ(list->rows().size(), 8);
    list->close();
    ASSERT_TRUE(qv::testkit::wait_until([&] { return list.isNull(); }, 2000));
}

TEST(PopupList, ChecksStayOpenItemsCloseFirst)
{
    Host host(QPoint(50, 50));
    QPointer<PopupList> list = new PopupList(host.field);
    QList<std::pair<QVariant, bool>> toggles;
    // Starts as true so that the later check for false can pass only if the callback really ran.
    bool open_when_picked = true;
    int picks = 0;
    QList<bool> check_calls;
    PopupRow* check =
        list->add_check(QStringLiteral("Binance"), QStringLiteral("b"), false, [&](const QVariant& v, bool on) {
            toggles.append({v, on});
        });
    list->add_separator();
    PopupRow* item = list->add_item(QStringLiteral("Preset"),
                                    [&] {
                                        ++picks;
                                        open_when_picked = list && list->isVisible();
                                    },
                                    {.check = true, .on_check = [&](bool on) { check_calls.append(on); }, .value = 7});
    PopupRow* plain = list->add_item(QStringLiteral("Plain"), {}, {.value = 8});
    list->popup();

    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(60, check->height() / 2));
    EXPECT_TRUE(check->checked());
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(toggles.size(), 1);
    EXPECT_EQ(toggles[0], (std::pair<QVariant, bool>{QStringLiteral("b"), true}));

    // x = 10 hits the check box; x = 100, further down, hits the label. The box asks its owner
    // through on_check and leaves its own state alone, while the label picks the item and closes
    // the list before the callback runs.
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(10, item->height() / 2));
    EXPECT_EQ(check_calls, QList<bool>{false});  // asks for the opposite of its own state
    EXPECT_TRUE(item->checked());                // the box follows only the owner's set_checked
    EXPECT_EQ(picks, 0);
    EXPECT_TRUE(list->isVisible());

    EXPECT_EQ(list->checked_values(), (QVariantList{QStringLiteral("b"), 7}));
    // This row was made without the check option, so it has no state to set and the call is
    // ignored.
    plain->set_checked(true);
    EXPECT_FALSE(plain->checked());
    EXPECT_EQ(list->row_for(8), plain);
    EXPECT_EQ(list->row_for(9), nullptr);

    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(100, item->height() / 2));
    EXPECT_EQ(picks, 1);
    EXPECT_FALSE(open_when_picked);
    ASSERT_TRUE(qv::testkit::wait_until([&] { return list.isNull(); }, 2000));
}

TEST(PopupList, OnlyEscapeActs)
{
    Host host(QPoint(50, 50));
    QPointer<PopupList> list = new PopupList(host.field);
    int picks = 0;
    list->add_item(QStringLiteral("One"), [&] { ++picks; });
    list->popup();
    // If the list handled these keys, Down followed by Return or Space could pick its one item,
    // which the pick count would show.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Space}) QTest::keyClick(list, key);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(picks, 0);
    QTest::keyClick(list, Qt::Key_Escape);
    ASSERT_TRUE(qv::testkit::wait_until([&] { return list.isNull(); }, 2000));
}

TEST(PopupRow, GutterAndTrailingButtons)
{
    QPixmap mark(16, 16);
    // Whether check is set counts, not its value: false still reserves GUTTER for an empty box. A
    // mark alone takes 32, and together with a check 48.
    const struct {
        const char* name;
        RowOptions options;
        int gutter;
    } cases[] = {
        {"plain", {}, PLAIN_GUTTER},
        {"check", {.check = false}, GUTTER},
        {"icon", {.icon_name = QStringLiteral("plus")}, GUTTER},
        {"check and mark", {.check = true, .brand = mark}, 48},
        {"mark", {.brand = mark}, 32},
    };
    for (const auto& c : cases) EXPECT_EQ(PopupRow(QStringLiteral("x"), c.options).gutter(), c.gutter) << c.name;

    int trailing = 0;
    int clicks = 0;
    PopupRow row(QStringLiteral("Preset"),
                 {.on_click = [&](PopupRow*) { ++clicks; },
                  .trailing = {{QStringLiteral("trash"), QStringLiteral("Delete"), [&] { ++trailing; }}}});
    ASSERT_EQ(row.buttons.size(), 1);
    EXPECT_EQ(row.buttons[0]->size(), QSize(TRAILING, TRAILING));
    // A trailing button must not run the row's on_click as well, or pressing Delete would also
    // pick the preset.
    row.buttons[0]->click();
    EXPECT_EQ(trailing, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_GE(row.minimumHeight(), ROW_H);
}

TEST(PickerField, OpensAFreshListAndElidesItsText)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field =
        new PickerField(QStringLiteral("A rather long summary of everything chosen here"), QStringLiteral("Pick"));
    field->setFixedWidth(140);
    column->addWidget(field);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(field->objectName(), QStringLiteral("pickerField"));
    EXPECT_EQ(field->toolTip(), QStringLiteral("Pick"));
    EXPECT_TRUE(field->shown_text().endsWith(QChar(0x2026)));
    EXPECT_LE(field->fontMetrics().horizontalAdvance(field->shown_text()), 140 - FIELD_INSETS);

    int builds = 0;
    field->build = [&](PopupList* list) {
        ++builds;
        list->add_check(QStringLiteral("One"), 1, true);
    };
    field->click();
    ASSERT_FALSE(field->popup.isNull());
    PopupList* first = field->popup;
    EXPECT_EQ(builds, 1);
    EXPECT_GE(first->width(), 140);
    first->close();
    // The field's own pointer has to be null before the second click; the second build then shows
    // that a new list is filled instead of the old one being shown again.
    ASSERT_TRUE(qv::testkit::wait_until([&] { return field->popup.isNull(); }, 2000));
    field->click();
    EXPECT_EQ(builds, 2);
    field->popup->close();

    PickerField compact(QStringLiteral("x"), {}, 0, true);
    EXPECT_TRUE(compact.property("compact").toBool());
    EXPECT_TRUE(compact.toolTip().isEmpty());
}
