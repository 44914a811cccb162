/*
 * Checks button and pop-up helpers by reading back their sizes, tints and positions, and in one
 * case by counting drawn pixels, so a running QApplication is needed. Tests that change the
 * application's style sheet or the active palette hold a LookGuard, because both outlive the test
 * body. The builder functions return raw pointers, so their results are given a parent or put into
 * a unique_ptr. Pop-up placement is first worked out on plain rectangles and then checked on a
 * real window, where the screen size is not known in advance.
 */
#include "qv_term_desktop/kit/widgets/buttons.h"

#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/kit/design/tokens.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

using namespace qv::widgets;
namespace design = qv::design;

namespace {

// Restores the process-wide look a test changed.
struct LookGuard {
    // Tests declare the guard before their widgets, so C++ destroys it last and the reset runs
    // when those widgets are already gone. Being a destructor, it also runs when an ASSERT leaves
    // the test early.
    ~LookGuard()
    {
        design::set_active(nullptr);
        qApp->setStyleSheet(QString());
    }
};

}  // namespace

TEST(IconButton, TintFollowsCheckedAndEnabledState)
{
    IconButton button(QStringLiteral("star"), QStringLiteral("Favourite"), 32, 16, QStringLiteral("info"));
    button.setCheckable(true);
    // Held by reference and read again in every step below, so the expected colours come from the
    // palette object itself rather than from literals.
    const design::Palette& c = design::colors();
    EXPECT_EQ(button.tint_role(), QStringLiteral("info"));
    EXPECT_EQ(button.tint_color(), c.info);

    // The steps form one sequence on one button, each starting from the state the previous one
    // left, so reordering them changes the expected roles. Disabled outranks checked, and checked
    // outranks the button's own role: the info button turns accent_text when checked, text_faint
    // when disabled while checked, and accent_text again once enabled. The disabled step with no
    // check comes last because click() does nothing on a disabled button.
    const struct {
        const char* step;
        std::function<void()> act;
        const char* role;
    } steps[] = {
        {"checked", [&] { button.setChecked(true); }, "accent_text"},
        {"disabled while checked", [&] { button.setEnabled(false); }, "text_faint"},
        {"enabled again", [&] { button.setEnabled(true); }, "accent_text"},
        {"unchecked", [&] { button.setChecked(false); }, "info"},
        {"clicked on", [&] { button.click(); }, "accent_text"},
        {"clicked off", [&] { button.click(); }, "info"},
        {"disabled unchecked", [&] { button.setEnabled(false); }, "text_faint"},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(button.tint_role(), QString::fromLatin1(s.role)) << s.step;
        // The role name is resolved through the palette as well, so a right name paired with a
        // stale colour still fails.
        EXPECT_EQ(button.tint_color(), c.role(QString::fromLatin1(s.role))) << s.step;
    }
}

TEST(IconButton, NewRoleRetintsAtOnce)
{
    IconButton button(QStringLiteral("x"));
    // With no role passed, the button starts as "text".
    EXPECT_EQ(button.tint_role(), QStringLiteral("text"));
    button.set_role(QStringLiteral("loss"));
    EXPECT_EQ(button.role(), QStringLiteral("loss"));
    EXPECT_EQ(button.tint_color(), design::colors().loss);
    // Swapping the icon must keep the role set before it, so the new glyph comes up in the loss
    // colour and not in the default one.
    button.set_icon_name(QStringLiteral("check"));
    EXPECT_EQ(button.icon_name(), QStringLiteral("check"));
    EXPECT_EQ(button.tint_color(), design::colors().loss);
}

TEST(IconButton, PaletteSwitchRetintsEveryButton)
{
    LookGuard guard;
    QWidget holder;
    auto* plain = icon_button(QStringLiteral("x"), {}, 32, 16, QStringLiteral("text"), false, &holder);
    auto* flat = icon_button(QStringLiteral("sun"), {}, 24, 12, QStringLiteral("warn"), true, &holder);
    holder.show();
    // SAND, INK and SAND again: the middle step makes the last one a real change, so a button that
    // retints once and then keeps its colour would be caught. Events are processed after each
    // switch before the tint is read.
    design::apply(*qApp, design::SAND);
    QApplication::processEvents();
    EXPECT_EQ(plain->tint_color(), design::SAND.text);
    design::apply(*qApp, design::INK);
    QApplication::processEvents();
    EXPECT_EQ(plain->tint_color(), design::INK.text);
    design::apply(*qApp, design::SAND);
    QApplication::processEvents();
    EXPECT_EQ(plain->tint_color(), design::SAND.text);
    // The flat variant uses another role, which shows that each button looks up its own colour
    // after the switch.
    EXPECT_EQ(flat->tint_color(), design::SAND.warn);
}

TEST(IconButton, StaysSquareWhateverTheStylesheet)
{
    LookGuard guard;
    // The sheet asks for at least 90 by 44 pixels plus padding, far more than the 28 pixel square,
    // so any size taken from the style would show up below.
    qApp->setStyleSheet(QStringLiteral("QPushButton { min-width: 90px; min-height: 44px; padding: 12px 20px; }"));
    QWidget holder;
    auto* row = new QVBoxLayout(&holder);
    auto* button = icon_button(QStringLiteral("x"), QStringLiteral("Close"), 28, 14);
    row->addWidget(button);
    holder.show();
    QApplication::processEvents();
    EXPECT_EQ(button->size(), QSize(28, 28));
    // Both hints are checked next to the actual size because layouts work from the hints; a larger
    // hint would leave a gap around the square.
    EXPECT_EQ(button->sizeHint(), QSize(28, 28));
    EXPECT_EQ(button->minimumSizeHint(), QSize(28, 28));
    EXPECT_EQ(button->iconSize(), QSize(14, 14));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Close"));
}

TEST(IconButton, RefreshButtonIsTheStandardOne)
{
    // Built without a parent, so the unique_ptr is the owner.
    std::unique_ptr<IconButton> button(refresh_button());
    EXPECT_EQ(button->icon_name(), QStringLiteral("refresh-cw"));
    EXPECT_EQ(button->size(), QSize(36, 36));
    EXPECT_EQ(button->iconSize(), QSize(18, 18));
    EXPECT_FALSE(button->toolTip().isEmpty());
}

TEST(TightButton, SizeHintAndLineBoxes)
{
    TightButton button(QStringLiteral("Open\nposition"));
    const QFontMetrics fm = button.fontMetrics();
    // Lines sit closer than the font's own spacing, at 0.8 of it. With a spacing of 16 the step is
    // 12.8, two lines take 25.6, and the hint is 25 + 8 = 33, since the cast drops the fraction
    // before the margin is added.
    const double step = fm.lineSpacing() * 0.8;
    EXPECT_EQ(button.sizeHint().height(), static_cast<int>(step * 2) + 8);
    EXPECT_EQ(button.sizeHint().width(),
              std::max(fm.horizontalAdvance(QStringLiteral("Open")), fm.horizontalAdvance(QStringLiteral("position"))) +
                  36);

    button.resize(120, 60);
    const QList<QRect> boxes = button.line_boxes();
    ASSERT_EQ(boxes.size(), 2);
    // The two lines sit one step apart, centred on the button's middle.
    EXPECT_NEAR(boxes[1].top() - boxes[0].top(), step, 1.0);
    // 30 is half of the 60 pixel height; the tolerance leaves room for rounding to whole pixels in
    // both boxes.
    EXPECT_NEAR((boxes[0].center().y() + boxes[1].center().y()) / 2.0, 30.0, 1.5);
    // A box spans the whole button width and a full font height, so neighbouring boxes overlap
    // when the step is smaller than that height.
    EXPECT_EQ(boxes[0].width(), 120);
    EXPECT_EQ(boxes[0].height(), fm.height());
}

TEST(TightButton, FixedHeightSurvivesStylesheets)
{
    LookGuard guard;
    // The last argument fixes the height at 50, whatever three lines would need, and the sheet's
    // minimum of 90 must not raise it.
    TightButton button(QStringLiteral("One\nTwo\nThree"), 0.8, 18, 50);
    EXPECT_EQ(button.sizeHint().height(), 50);
    qApp->setStyleSheet(QStringLiteral("QPushButton { min-height: 90px; }"));
    button.show();
    QApplication::processEvents();
    EXPECT_EQ(button.height(), 50);
}

TEST(TightButton, DisabledDrawsInTheDisabledTextColour)
{
    TightButton button(QStringLiteral("MMMM\nMMMM"));
    QFont big = button.font();
    // Large bold letters give strokes several pixels thick, so enough pixels carry the pure text
    // colour and not just a blend at the edges.
    big.setPixelSize(20);
    big.setBold(true);
    button.setFont(big);
    // The colours come in through the button's own sheet: once a theme has been applied in this
    // process, a parentless widget is dressed with the theme's sheet, which would override colours
    // set on its palette directly; its own sheet still has the last word.
    button.setStyleSheet(QStringLiteral("QPushButton { color: #00ff00; }"
                                        " QPushButton:disabled { color: #ff0000; }"));
    button.resize(160, 70);

    // Counts pixels close to the wanted colour: red and green within 40 of it and blue under 60.
    // For pure green that means red below 40 and green above 215. Each call grabs the button
    // afresh, so it sees the state of that moment.
    const auto count = [&button](QColor wanted) {
        const QImage image = button.grab().toImage();
        int hits = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                if (std::abs(px.red() - wanted.red()) < 40 && std::abs(px.green() - wanted.green()) < 40 &&
                    px.blue() < 60)
                    ++hits;
            }
        return hits;
    };
    EXPECT_GT(count(QColor(0, 255, 0)), 20);
    button.setEnabled(false);
    EXPECT_GT(count(QColor(255, 0, 0)), 20);
    // No green may remain, which rules out text drawn twice or one line left in the enabled
    // colour.
    EXPECT_EQ(count(QColor(0, 255, 0)), 0);
}

TEST(Captioned, NarrowFieldClipsALongCaptionUnlessWide)
{
    const QString caption = QStringLiteral("A caption far longer than the field below it");
    for (const bool wide : {false, true}) {
        auto* field = new QLineEdit;
        // The field is much narrower than the caption, so the holder's width shows which of the
        // two decides it: 60 when the caption may be clipped, at least the full text width when
        // wide.
        field->setFixedWidth(60);
        std::unique_ptr<QWidget> holder(captioned(field, caption, Qt::AlignLeft, wide));
        auto* label = holder->findChild<QLabel*>(QStringLiteral("fieldCaption"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(holder->objectName(), QStringLiteral("clearBox"));
        EXPECT_EQ(label->text(), caption);
        EXPECT_EQ(field->width(), 60) << wide;
        const int width = holder->sizeHint().width();
        if (wide)
            EXPECT_GE(width, label->fontMetrics().horizontalAdvance(caption));
        else
            EXPECT_EQ(width, 60);
    }
}

TEST(InfoPopup, PositionStaysOnScreen)
{
    const QRect area(0, 0, 800, 600);
    const QSize size(300, 120);
    // The size is 300 by 120 and the gap 4. Below gives 100 + 20 + 4 = 124. At the right edge x is
    // pulled back to 800 - 300 = 500. Near the bottom 584 + 120 passes 600, so the pop-up goes
    // above, at 560 - 4 - 120 = 436. In the last case above would be -74, while 74 below fits.
    const struct {
        const char* name;
        QRect anchor;
        QPoint expected;
    } cases[] = {
        {"below", {100, 100, 40, 20}, {100, 124}},
        {"near the right edge", {700, 100, 40, 20}, {500, 124}},
        {"near the bottom", {100, 560, 40, 20}, {100, 436}},
        {"left of the area", {-50, 100, 40, 20}, {0, 124}},
        {"too tall for above", {100, 50, 40, 20}, {100, 74}},
    };
    for (const auto& c : cases) EXPECT_EQ(popup_position(c.anchor, size, area), c.expected) << c.name;
    // A pop-up taller than the room on both sides stays inside the area's top.
    EXPECT_EQ(popup_position({100, 80, 40, 20}, {300, 560}, area), QPoint(100, 0));
    // Without a screen, only the offset below the anchor applies.
    EXPECT_EQ(popup_position({700, 590, 40, 20}, size, std::nullopt), QPoint(700, 614));
}

TEST(InfoPopup, ShowsRichTextUnderTheAnchor)
{
    QWidget window;
    window.resize(200, 100);
    auto* anchor = new QLabel(QStringLiteral("?"), &window);
    anchor->setGeometry(10, 10, 20, 20);
    window.show();
    QApplication::processEvents();
    QFrame* popup = info_popup(anchor, QStringLiteral("<b>Spread</b> is the difference"), 200);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->parentWidget(), anchor);
    EXPECT_TRUE(popup->windowFlags() & Qt::Popup);
    auto* label = popup->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_LE(label->width(), 200);
    // The same 4 pixel gap as in the position cases, measured from the anchor's lower edge in
    // global coordinates.
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
    const QRect screen = anchor->screen()->availableGeometry();
    // (the offscreen platform may add a 2 px frame around a pop-up)
    if (below.y() + popup->height() <= screen.bottom()) {
        // Checked only when the pop-up fits under the anchor on this screen, because otherwise it
        // may be placed elsewhere.
        EXPECT_NEAR(popup->pos().y(), below.y(), 2);
    }
    popup->close();
}

TEST(PlainBuilders, SquareButtonAndTabCorner)
{
    std::unique_ptr<QPushButton> plain(square_button(QStringLiteral("+"), QStringLiteral("Add")));
    EXPECT_EQ(plain->size(), QSize(32, 32));
    EXPECT_EQ(plain->toolTip(), QStringLiteral("Add"));
    EXPECT_FALSE(plain->styleSheet().contains(QStringLiteral("font-size")));
    std::unique_ptr<QPushButton> big(square_button(QStringLiteral("A"), {}, 40, 15));
    // The font size reaches the sheet only when one is passed, so the default button above keeps
    // the font it would have anyway.
    EXPECT_TRUE(big->styleSheet().contains(QStringLiteral("font-size: 15px")));

    auto* a = new QPushButton(QStringLiteral("a"));
    auto* b = new QPushButton(QStringLiteral("b"));
    std::unique_ptr<QWidget> corner(tab_corner({a, b}));
    EXPECT_EQ(corner->layout()->contentsMargins(), QMargins(0, 2, 8, 2));
    EXPECT_EQ(corner->layout()->spacing(), 6);
    // The corner becomes the parent of both buttons, so the unique_ptr frees them with it.
    EXPECT_EQ(a->parentWidget(), corner.get());
    EXPECT_EQ(b->parentWidget(), corner.get());
}
