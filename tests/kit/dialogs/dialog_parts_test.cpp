/*
 * Checks the small building blocks that dialogs are put together from, by looking at pixels, label
 * texts and style sheets. The QR tests go from the module matrix to the drawn picture, and the
 * stepper test repaints one set of labels for several positions. Parts made without a parent are
 * held by a unique_ptr in the test, so they are freed when it ends.
 */
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include "support/testkit.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qv::dialogs;

TEST(DialogParts, QrCodeAtLevelM)
{
    // Version 1 holds 14 bytes at level M (17 at L, 11 at Q): 14 bytes fit version 1, 15 do not.
    // Only level M gives exactly these sizes.
    const auto v1 = qr_matrix(QStringLiteral("abcdefghijklmn"));
    const auto v2 = qr_matrix(QStringLiteral("abcdefghijklmno"));
    ASSERT_TRUE(v1 && v2);
    EXPECT_EQ(v1->version, 1);
    EXPECT_EQ(v1->size, 21);
    EXPECT_EQ(v2->version, 2);
    EXPECT_EQ(v2->size, 25);
    EXPECT_TRUE(v1->at(0, 0));   // finder pattern corner
    EXPECT_FALSE(v1->at(7, 7));  // its separator

    // 29 modules with the quiet zone: 5 px per module at 145 px.
    for (int side : {QR_SIDE, 145, 61}) {
        const QImage image = qr_pixmap(QStringLiteral("abcdefghijklmn"), side).toImage();
        EXPECT_EQ(image.size(), QSize(side, side));
        // The code has 21 modules and a quiet zone of 4 on each side, 29 in all. At 61 pixels a
        // module is about 2.1 wide and the margin 8.41, which int() cuts to 8, so only pixels
        // wholly inside the margin must be white.
        const double step = double(side) / 29;
        const int quiet = int(4 * step);
        for (int i = 0; i < side; ++i) {
            for (int q = 0; q < quiet; ++q) {
                ASSERT_EQ(image.pixelColor(q, i), QColor(Qt::white)) << side << " left " << q << "," << i;
                ASSERT_EQ(image.pixelColor(i, q), QColor(Qt::white)) << side << " top " << i << "," << q;
            }
        }
        // The first pixel past the margin may be shared with it, so the check goes one further. At
        // 61 that is pixel 9, inside the first module, which spans 8.41 to 10.5 and is dark as the
        // corner of a finder pattern.
        EXPECT_EQ(image.pixelColor(int(4 * step) + 1, int(4 * step) + 1), QColor(QStringLiteral("#0b0b0b")));
    }
    // An empty text has no code, but the pixmap still comes back in the size asked for, so a
    // layout around it keeps its shape.
    EXPECT_FALSE(qr_matrix(QString()).has_value());
    EXPECT_EQ(qr_pixmap(QString(), 40).size(), QSize(40, 40));
}

// Steps before the index get a tick and the rest keep their number, counted from one. An index
// equal to the number of steps, 3 here, ticks them all and so stands for a finished run.
TEST(DialogParts, StepperMarksDoneAndCurrent)
{
    QWidget host;
    Stepper stepper(
        {QStringLiteral("common.copied"), QStringLiteral("common.search"), QStringLiteral("status.online")});
    // The host widget takes the layout over and becomes the parent of the labels in it.
    host.setLayout(stepper.layout());
    const struct {
        int index;
        QStringList marks;
    } cases[] = {{0, {"1", "2", "3"}}, {1, {"✓", "2", "3"}}, {3, {"✓", "✓", "✓"}}};
    for (const auto& c : cases) {
        stepper.paint(c.index);
        QStringList marks;
        for (QLabel* mark : stepper.marks()) marks.append(mark->text());
        EXPECT_EQ(marks, c.marks) << c.index;
    }
    EXPECT_EQ(stepper.names()[0]->text(), qv::t(u"common.copied"));
    stepper.paint(1);
    EXPECT_TRUE(stepper.names()[1]->styleSheet().contains(QStringLiteral("bold")));
    EXPECT_TRUE(stepper.names()[0]->styleSheet().contains(QStringLiteral("normal")));
    // Empties the layout but leaves the layout object itself in place, so it can still be asked
    // for its count and filled again.
    clear_layout(stepper.layout());
    EXPECT_EQ(stepper.layout()->count(), 0);
}

TEST(DialogParts, SmallParts)
{
    const QPixmap disc = check_disc(84, QStringLiteral("#22c55e"), QStringLiteral("#ffffff"));
    EXPECT_EQ(disc.size(), QSize(84, 84));
    const QImage image = disc.toImage();
    // The corner lies outside the circle and stays transparent. The next point is on the middle
    // column near the top edge, inside the disc but above the tick.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(42, 4), QColor(QStringLiteral("#22c55e")));

    std::unique_ptr<QPushButton> pill(chip(QStringLiteral("USDT"), true));
    EXPECT_TRUE(pill->isCheckable() && pill->isChecked());
    EXPECT_EQ(pill->objectName(), QStringLiteral("topupChip"));
    std::unique_ptr<QPushButton> main(primary_button(QStringLiteral("Pay"), 40));
    EXPECT_EQ(main->minimumHeight(), 40);
    // In a Qt style sheet min-height covers the contents without border and padding, so it is
    // lower than the widget's own minimum of 40.
    EXPECT_TRUE(main->styleSheet().contains(QStringLiteral("min-height: 38px")));

    auto [holder, caption, hint] = field(QStringLiteral("Amount"), new QLabel, QStringLiteral("At least 5"));
    // The holder owns the caption, the content and the hint, so deleting it frees all three.
    std::unique_ptr<QWidget> owner(holder);
    EXPECT_EQ(caption->text(), QStringLiteral("Amount"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->wordWrap());
    std::unique_ptr<QWidget> bare(field(QStringLiteral("Amount"), new QLabel).pane);
    // Without a hint text no third label is made: the two are the caption and the label passed in
    // as content.
    EXPECT_EQ(bare->findChildren<QLabel*>().size(), 2);
}
