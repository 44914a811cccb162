/*
 * Tests the section bar with simulated mouse input: which clicks are reported, how the underline
 * follows the active, lit and hovered items, and how wide it is. Clicks only emit a signal; the
 * active item changes through set_active(). Underlines move over time, so the tests call settle()
 * before reading their progress.
 */
#include "qv_term_desktop/screens/main_window/section_bar_view.h"

#include "support/event_pump.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

using namespace qv;
using namespace qv::screens::main_window;

namespace {

// "trade" starts active, and "profile" is in the last list, which makes it an action. The width
// leaves free space right of the items, where the tests park the mouse.
std::unique_ptr<SectionBar> make_bar()
{
    auto bar = std::make_unique<SectionBar>(
        QList<QPair<QString, QString>>{{QStringLiteral("profile"), QStringLiteral("Profile")},
                                       {QStringLiteral("trade"), QStringLiteral("Trading")},
                                       {QStringLiteral("settings"), QStringLiteral("Settings")}},
        QStringLiteral("trade"), QStringList{QStringLiteral("profile")});
    bar->resize(600, SectionBar::STRIP_H);
    bar->show();
    return bar;
}

// Waits longer than one animation, so that progress is read at its end value and not halfway.
void settle()
{
    testkit::pump(SectionBar::ANIMATION_MS + 150);
}

}  // namespace

TEST(SectionBarClicks, ActiveReportsNothingActionReportsEveryTime)
{
    auto bar = make_bar();
    QSignalSpy changed(bar.get(), &SectionBar::changed);
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, bar->item_rect(QStringLiteral("trade")).center());
    EXPECT_EQ(changed.size(), 0);
    // An action never becomes active, so both clicks count; with the one on settings that makes
    // three signals.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(bar.get(), Qt::LeftButton, {}, bar->item_rect(QStringLiteral("profile")).center());
    }
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, bar->item_rect(QStringLiteral("settings")).center());
    ASSERT_EQ(changed.size(), 3);
    EXPECT_EQ(changed[2][0].toString(), QStringLiteral("settings"));
    EXPECT_EQ(bar->active(), QStringLiteral("trade")) << "the window decides what becomes active";
}

TEST(SectionBarUnderline, FollowsActiveLitAndHover)
{
    auto bar = make_bar();
    // Read without settling: the initial item starts fully underlined.
    EXPECT_EQ(bar->progress(QStringLiteral("trade")), 1.0);
    bar->set_lit(QStringLiteral("profile"), true);
    // An empty key leaves no item active, so only the lit one keeps its line.
    bar->set_active(QString());
    settle();
    EXPECT_EQ(bar->progress(QStringLiteral("trade")), 0.0);
    EXPECT_EQ(bar->line_width(QStringLiteral("trade")), 0);
    EXPECT_EQ(bar->progress(QStringLiteral("profile")), 1.0);

    bar->set_active(QStringLiteral("settings"));
    QTest::mouseMove(bar.get(), bar->item_rect(QStringLiteral("profile")).center());
    // Leaving the item starts its fade, which being lit must prevent.
    QTest::mouseMove(bar.get(), QPoint(590, 5));
    settle();
    EXPECT_EQ(bar->progress(QStringLiteral("profile")), 1.0) << "a lit item stays underlined";
    EXPECT_EQ(bar->progress(QStringLiteral("settings")), 1.0);

    bar->set_lit(QStringLiteral("profile"), false);
    QTest::mouseMove(bar.get(), bar->item_rect(QStringLiteral("trade")).center());
    settle();
    EXPECT_EQ(bar->progress(QStringLiteral("trade")), 1.0);
    QTest::mouseMove(bar.get(), QPoint(590, 5));
    settle();
    EXPECT_EQ(bar->progress(QStringLiteral("trade")), 0.0) << "a hovered inactive item fades again";
    EXPECT_EQ(bar->progress(QStringLiteral("profile")), 0.0);
}

TEST(SectionBarUnderline, EndsAtTheLastLetterNotAtTheSpacing)
{
    auto bar = make_bar();
    const QRect rect = bar->item_rect(QStringLiteral("settings"));
    // This item is inactive, so its current line would be empty; the second argument asks for the
    // full length instead.
    const int full = bar->line_width(QStringLiteral("settings"), true);
    EXPECT_LT(full, rect.width());
    // Together the two limits allow a gap of one to four pixels after the last letter.
    EXPECT_GT(full, rect.width() - 5);
    // QRect::right() is the last pixel inside, hence the 1; another 16 pixels follow the last
    // item. A right edge of 299 gives a width of 316.
    EXPECT_EQ(bar->sizeHint().width(), rect.right() + 1 + 16);
}
