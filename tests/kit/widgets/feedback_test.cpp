/*
 * Drives the small feedback and navigation widgets as a user or owner would, then reads back their
 * text, geometry, signals and callbacks. The status line and toast run on real timers, so their
 * tests wait on the event loop and compare elapsed or remaining time. For the pager, helpers turn
 * the four navigation buttons into lists that a table can state. The grip and the collapsible
 * section get synthetic mouse events and clicks.
 */
#include "qv_term_desktop/kit/widgets/feedback.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include "support/testkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv::widgets;

TEST(StatusLine, FlashHoldsThenShowsTheIdleText)
{
    EXPECT_EQ(StatusLine::HOLD_MS, 5000);
    EXPECT_EQ(StatusLine().hold_timer().interval(), 5000);
    EXPECT_TRUE(StatusLine().hold_timer().isSingleShot());

    // A hold of 150 ms lets the expiry happen inside the 3000 ms wait below; the default of 5000
    // ms would outlast it.
    StatusLine line(nullptr, 150);
    line.online();
    EXPECT_EQ(line.text(), qv::t(u"status.online"));
    line.flash(QStringLiteral("Saved"));
    EXPECT_EQ(line.text(), QStringLiteral("Saved"));
    line.set_idle(QStringLiteral("Idle"));
    EXPECT_EQ(line.text(), QStringLiteral("Saved"));  // nothing visible changes during the hold
    ASSERT_TRUE(qv::testkit::wait_until([&] { return !line.holding(); }, 3000));
    EXPECT_EQ(line.text(), QStringLiteral("Idle"));

    line.flash(QStringLiteral("Again"));
    line.flash(QString());  // an empty flash ends the hold at once
    EXPECT_FALSE(line.holding());
    EXPECT_EQ(line.text(), QStringLiteral("Idle"));

    line.offline();
    EXPECT_EQ(line.text(), qv::t(u"common.no_connection"));
}

TEST(StatusLine, ANewFlashRestartsTheHold)
{
    StatusLine line;
    line.set_idle(QStringLiteral("Online"));
    line.flash(QStringLiteral("first"));
    QTest::qWait(1000);
    line.flash(QStringLiteral("second"));
    EXPECT_EQ(line.text(), QStringLiteral("second"));
    // The second flash is held a full hold from when it was shown, not what was left of the first.
    EXPECT_GT(line.hold_timer().remainingTime(), StatusLine::HOLD_MS - 1000);
}

TEST(Toast, PopsAboveTheAnchorAndClosesAfterHoldAndFade)
{
    EXPECT_EQ(Toast::HOLD_MS, 900);
    EXPECT_EQ(Toast::FADE_MS, 260);

    QWidget anchor;
    anchor.resize(120, 30);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    anchor.move(screen.left() + 200, screen.top());  // at the very top of the screen
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));

    // Started before the toast exists, so the elapsed time covers its whole life. The lower bound
    // is 900 + 260 - 20 = 1140 ms, the last 20 being tolerance.
    QElapsedTimer clock;
    clock.start();
    // The guarded pointer turns null when the toast is deleted, so waiting for null checks that it
    // is destroyed and not merely hidden.
    QPointer<Toast> shown = toast(QStringLiteral("Copied"), &anchor);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->parentWidget(), &anchor);
    EXPECT_EQ(shown->fade()->duration(), Toast::FADE_MS);
    const QPoint top_centre = anchor.mapToGlobal(QPoint(anchor.width() / 2, 0));
    EXPECT_EQ(shown->geometry().bottom() + 1, top_centre.y() - 10);  // may reach above the screen
    EXPECT_EQ(shown->x(), top_centre.x() - shown->width() / 2);
    EXPECT_TRUE(shown->testAttribute(Qt::WA_TransparentForMouseEvents));

    ASSERT_TRUE(qv::testkit::wait_until([&] { return shown.isNull(); }, 5000));
    EXPECT_GE(clock.elapsed(), Toast::HOLD_MS + Toast::FADE_MS - 20);
}

TEST(Toast, AtAPointWithoutAnchor)
{
    // With no anchor, the given point takes the place of the anchor's top centre: the lower edge
    // is at 300 - 10 = 290.
    QPointer<Toast> shown = toast(QStringLiteral("Hi"), nullptr, QPoint(300, 300));
    EXPECT_EQ(shown->geometry().bottom() + 1, 290);
    shown->close();
    ASSERT_TRUE(qv::testkit::wait_until([&] { return shown.isNull(); }, 2000));
}

namespace {

struct PagerCase {
    int page;
    int total;
    int shown;
    int pages;
};

QList<bool> enabled(const PagerBar& pager)
{
    QList<bool> out;
    for (QPushButton* b : pager.nav_buttons()) out.append(b->isEnabled());
    return out;
}

// The page each navigation button asks for; -1 for a disabled one.
QList<int> targets(PagerBar& pager)
{
    QList<int> out;
    for (QPushButton* b : pager.nav_buttons()) {
        // A fresh spy per button keeps the signals apart. A click asks for a page but does not
        // move the pager: from page 14 the first button asks for 1 and the second still asks for
        // 13. A disabled button emits nothing, which becomes -1.
        QSignalSpy spy(&pager, &PagerBar::page_changed);
        b->click();
        out.append(spy.isEmpty() ? -1 : spy.at(0).at(0).toInt());
    }
    return out;
}

}  // namespace

TEST(PagerBar, ClampsThePage)
{
    // Fields are requested page, item total, page shown and page count, at 50 items a page. 120
    // items need 3 pages, so page 7 becomes 3 and page 0 becomes 1; a total of 0 still counts as
    // one page.
    const PagerCase cases[] = {{3, 0, 1, 1}, {7, 120, 3, 3}, {0, 120, 1, 3}, {2, 51, 2, 2}};
    for (const auto& c : cases) {
        PagerBar pager;
        EXPECT_EQ(pager.set_pages(c.page, c.total, 50), c.shown) << c.page << " of " << c.total;
        EXPECT_EQ(pager.page(), c.shown);
        EXPECT_EQ(pager.pages(), c.pages);
        EXPECT_EQ(pager.property("pages").toInt(), c.pages);
    }
}

TEST(PagerBar, ButtonsOfTheBlockAndTheirTargets)
{
    // Pages are shown in blocks of ten: page 14 falls in 11 to 20. The outer buttons go to the
    // first page of the neighbouring block, here 1 and 21, not ten pages on; the inner ones move
    // by one page.
    const struct {
        int page;
        int pages;
        QList<int> numbers;
        QList<bool> enabled;  // ten back, back, forward, ten forward
        QList<int> targets;
    } cases[] = {
        {14, 25, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {true, true, true, true}, {1, 13, 15, 21}},
        {1, 25, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {false, false, true, true}, {-1, -1, 2, 11}},
        {25, 25, {21, 22, 23, 24, 25}, {true, true, false, false}, {11, 24, -1, -1}},
        // In the last block a block step would not move: only the page step is offered.
        {22, 25, {21, 22, 23, 24, 25}, {true, true, true, false}, {11, 21, 23, -1}},
        {1, 1, {1}, {false, false, false, false}, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        PagerBar pager;
        pager.set_pages(c.page, qsizetype(c.pages) * 10, 10);
        QList<int> numbers;
        for (QPushButton* b : pager.page_buttons()) {
            numbers.append(b->text().toInt());
            EXPECT_EQ(b->isChecked(), b->text().toInt() == c.page);
            EXPECT_EQ(b->objectName(), QStringLiteral("pagerButton"));
        }
        EXPECT_EQ(numbers, c.numbers) << c.page;
        EXPECT_EQ(enabled(pager), c.enabled) << c.page;
        EXPECT_EQ(targets(pager), c.targets) << c.page;
    }
    PagerBar pager;
    pager.set_pages(1, 100, 10);
    const QStringList tips{qv::t(u"strategies.page_first"), qv::t(u"strategies.page_prev"),
                           qv::t(u"strategies.page_next"), qv::t(u"strategies.page_last")};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pager.nav_buttons()[i]->toolTip(), tips[i]);
}

TEST(PagerBar, RebuildsOnlyOnChangeAndKeepsTheCurrentChecked)
{
    PagerBar pager;
    pager.set_pages(2, 500, 50);
    const QList<QPushButton*> first = pager.page_buttons();
    // 480 / 50 rounds up to 10 pages, the same as 500 / 50, so the same button objects must
    // survive; the lists compare pointers.
    pager.set_pages(2, 480, 50);  // same page, same count
    EXPECT_EQ(pager.page_buttons(), first);

    QSignalSpy spy(&pager, &PagerBar::page_changed);
    QPushButton* current = first[1];
    current->click();
    EXPECT_TRUE(current->isChecked());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);

    pager.set_pages(3, 500, 50);
    EXPECT_NE(pager.page_buttons(), first);
    EXPECT_TRUE(pager.page_buttons()[2]->isChecked());
}

TEST(CurtainGrip, DragReportsDifferencesThenTheEnd)
{
    CurtainGrip grip;
    grip.resize(200, 8);
    EXPECT_EQ(grip.height(), 8);
    EXPECT_EQ(grip.cursor().shape(), Qt::SizeVerCursor);
    QList<double> moves;
    int ends = 0;
    grip.on_drag = [&](double dy) { moves.append(dy); };
    grip.on_drag_end = [&] { ++ends; };

    // The local point stays at (10, 4) while the global y changes, so the distance must come from
    // global coordinates. Moves carry the left button in buttons() even before the press and after
    // the release, so the grip has to remember the press itself to ignore them.
    auto send = [&](QEvent::Type type, double global_y) {
        const QPointF local(10, 4);
        QMouseEvent event(type, local, QPointF(100, global_y), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&grip, &event);
    };
    send(QEvent::MouseMove, 100);  // no button down: nothing
    send(QEvent::MouseButtonPress, 100);
    for (double y : {110.0, 118.0, 130.0}) send(QEvent::MouseMove, y);
    send(QEvent::MouseButtonRelease, 130);
    ASSERT_EQ(moves.size(), 3);
    // Steps are measured from the previous event: 10, 8 and 12 add up to 30. Distances from the
    // press would be 10, 18 and 30.
    EXPECT_DOUBLE_EQ(moves[0] + moves[1] + moves[2], 30.0);
    EXPECT_DOUBLE_EQ(moves[1], 8.0);
    EXPECT_EQ(ends, 1);
    send(QEvent::MouseMove, 200);
    EXPECT_EQ(moves.size(), 3);
}

TEST(CollapsibleSection, TitleFollowsTheState)
{
    auto* content = new QWidget;
    auto* corner = new QWidget;
    CollapsibleSection section(QStringLiteral("Levels"), content, false, corner);
    // The section itself is not shown, so isVisible() would be false in both states; isHidden()
    // still tells them apart.
    EXPECT_TRUE(content->isHidden());
    EXPECT_EQ(section.toggle->text(), QStringLiteral("▶ Levels"));
    EXPECT_EQ(corner->parentWidget(), &section);
    section.toggle->click();
    EXPECT_TRUE(section.expanded());
    EXPECT_FALSE(content->isHidden());
    EXPECT_EQ(section.toggle->text(), QStringLiteral("▼ Levels"));
    section.toggle->click();
    EXPECT_TRUE(content->isHidden());
}
