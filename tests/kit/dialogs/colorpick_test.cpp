/*
 * Drives the colour picker widgets with real clicks, drags, key strokes and pastes, or with the
 * signals a finished edit sends, then compares what the widget shows with what its callback
 * received. The rule behind these checks is that a change made by the user is reported once, when
 * it is finished, while a change made by code or a rejected input is not reported. Colours leave
 * the picker as lower-case six-digit codes, and the opacity travels with them as a percentage. The
 * later tests build on the picker: a dot that paints swatches, a panel where several slots share
 * one picker, and a popup that has to fit on the screen.
 */
#include "qv_term_desktop/kit/dialogs/colorpick.h"

#include "qv_term_desktop/kit/design/tokens.h"

#include "support/testkit.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qv::dialogs;

namespace {

// Written as the picker writes codes back, lower case with a hash, so it can be compared with the
// field's text as it stands.
const QString BLUE = QStringLiteral("#3b82f6");

// A picker and the swatches it reported.
struct Picked {
    // Declared before the picker, so the list exists before the callback can append to it and is
    // destroyed after the picker. The callback captures this, so a Picked has to stay where it was
    // built.
    QList<Swatch> reports;
    ColorPicker picker{Swatch{BLUE, 80}, [this](const Swatch& s) { reports.append(s); }};
};

// QLineEdit sends editingFinished on Return or on loss of focus, and setText causes neither, so
// the signal is emitted by hand. The text goes in first because the picker reads the field when
// the signal arrives.
void finish_hex(ColorPicker& picker, const QString& text)
{
    QLineEdit* hex = picker.hex_field();
    hex->setText(text);
    emit hex->editingFinished();
}

// Presses at the first point, moves through the rest and releases at the last. The path must hold
// at least one point; it is taken by value because takeFirst removes the press from it. With one
// point there are no moves and the release falls at (1, 1).
void drag(QWidget* target, QList<QPoint> path)
{
    QTest::mousePress(target, Qt::LeftButton, {}, path.takeFirst());
    for (const QPoint& p : path) {
        // A move has no button that caused it, hence NoButton, but the left button must be among
        // those held, or a widget that tests buttons() would take this for plain hovering.
        QMouseEvent move(QEvent::MouseMove, p, target->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
    QTest::mouseRelease(target, Qt::LeftButton, {}, path.isEmpty() ? QPoint(1, 1) : path.back());
}

}  // namespace

// A row without a reported value expects no callback at all. "ABC" gains its hash, has each digit
// doubled and becomes "#aabbcc"; "#12345" has five digits, which is no colour code, so the field
// falls back to the current blue.
TEST(ColorPicker, HexFieldAcceptsCodesInAnyWrittenForm)
{
    const struct {
        const char* typed;
        const char* shown;
        std::optional<QString> reported;
    } cases[] = {
        {"ABC", "#aabbcc", QStringLiteral("#aabbcc")}, {"  8b5cf6  ", "#8b5cf6", QStringLiteral("#8b5cf6")},
        {"#12345", "#3b82f6", std::nullopt},           {"#ggg000", "#3b82f6", std::nullopt},
        {"#3B82F6", "#3b82f6", std::nullopt},  // the current colour: only rewritten
    };
    // A fresh picker for each row, because a rejected code falls back to the current colour and an
    // earlier accepted row would have changed it.
    for (const auto& c : cases) {
        Picked p;
        finish_hex(p.picker, QString::fromLatin1(c.typed));
        EXPECT_EQ(p.picker.hex_field()->text(), QString::fromLatin1(c.shown)) << c.typed;
        ASSERT_EQ(p.reports.size(), c.reported ? 1 : 0) << c.typed;
        if (c.reported) {
            // The field edits the colour alone: the opacity of 80 from the start comes back
            // unchanged.
            EXPECT_EQ(p.reports[0], (Swatch{*c.reported, 80})) << c.typed;
        }
    }
}

// The pasted text has 13 characters. Cut to the field's seven before trimming, it would leave "
// #8B5" and lose half the code; trimmed first, all of "#8B5CF6" fits. The upper case stays until
// editing is finished.
TEST(ColorPicker, PastedCodeIsTrimmedBeforeTheLengthLimit)
{
    Picked p;
    QLineEdit* hex = p.picker.hex_field();
    QApplication::clipboard()->setText(QStringLiteral("   #8B5CF6   "));
    hex->selectAll();
    hex->paste();
    EXPECT_EQ(hex->text(), QStringLiteral("#8B5CF6"));
    emit hex->editingFinished();
    ASSERT_EQ(p.reports.size(), 1);
    EXPECT_EQ(p.reports[0].color, QStringLiteral("#8b5cf6"));

    hex->selectAll();
    // Typing replaces the selection and stops at seven characters, the hash and six digits, so the
    // last four of these eleven are dropped.
    QTest::keyClicks(hex, QStringLiteral("#1234567890"));
    EXPECT_EQ(hex->text(), QStringLiteral("#123456"));
}

// White and black have no hue of their own, so one worked out from the colour code would be lost.
// The picker keeps the last real hue beside the colour, and a later drag in the field starts from
// it.
TEST(ColorPicker, GreysKeepTheHue)
{
    Picked p;
    const double blue_hue = p.picker.hue();
    const auto& presets = p.picker.presets();
    ASSERT_EQ(presets.size(), 16);
    EXPECT_EQ(presets[0]->color(), QStringLiteral("#ffffff"));
    presets[0]->click();  // white
    EXPECT_EQ(p.picker.swatch().color, QStringLiteral("#ffffff"));
    EXPECT_TRUE(presets[0]->current());
    EXPECT_DOUBLE_EQ(p.picker.hue(), blue_hue);
    finish_hex(p.picker, QStringLiteral("#000000"));
    EXPECT_DOUBLE_EQ(p.picker.hue(), blue_hue);
    ASSERT_EQ(p.reports.size(), 2);

    // A drag in the field after the grey gives blues again.
    SvField* field = p.picker.field();
    // The press lands in the top right corner, and with no further points the release follows at
    // (1, 1). The checks therefore compare the channels with each other instead of expecting one
    // exact code.
    drag(field, {QPoint(field->width() - 1, 0)});
    const QColor picked(p.picker.swatch().color);
    EXPECT_GT(picked.blue(), picked.red());
    EXPECT_GT(picked.blue(), picked.green());
}

TEST(ColorPicker, DragsReportOnceOnRelease)
{
    Picked p;
    SvField* field = p.picker.field();
    // The drag points below depend on this size: (187, 119) is the last pixel inside 188 by 120.
    EXPECT_EQ(field->size(), QSize(188, 120));
    drag(field, {QPoint(10, 10), QPoint(40, 30), QPoint(80, 60), QPoint(187, 119)});
    ASSERT_EQ(p.reports.size(), 1);
    EXPECT_EQ(p.reports[0].color, QStringLiteral("#000000"));  // bottom right: value 0
    EXPECT_EQ(p.picker.hex_field()->text(), QStringLiteral("#000000"));

    HueBar* bar = p.picker.hue_bar();
    // The last point lies 50 pixels outside the bar, so its position is clamped to the end and not
    // turned into a negative or wrapped hue. The colour is still black, as its value is 0, yet the
    // finished drag is reported.
    drag(bar, {QPoint(7, 7), QPoint(60, 7), QPoint(-50, 7)});  // beyond the left end: hue 0
    ASSERT_EQ(p.reports.size(), 2);
    EXPECT_DOUBLE_EQ(p.picker.hue(), 0.0);
}

TEST(ColorPicker, OpacityTakenOncePerChange)
{
    Picked p;
    QSlider* slider = p.picker.opacity_slider();
    EXPECT_EQ(slider->minimum(), 10);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->singleStep(), 5);
    EXPECT_EQ(p.picker.opacity_label()->text(), QStringLiteral("80%"));
    // With the slider not held down, as with a key or wheel step, each new value counts as a
    // finished change and is reported at once.
    slider->setValue(50);
    ASSERT_EQ(p.reports.size(), 1);
    EXPECT_EQ(p.reports[0].alpha, 50);
    EXPECT_EQ(p.picker.opacity_label()->text(), QStringLiteral("50%"));

    // While dragging the label follows but the value is taken on release only.
    slider->setSliderDown(true);
    slider->setValue(35);
    slider->setValue(30);
    EXPECT_EQ(p.reports.size(), 1);
    EXPECT_EQ(p.picker.opacity_label()->text(), QStringLiteral("30%"));
    // QAbstractSlider sends sliderReleased here. The two steps to 35 and 30 end in one report,
    // with the last value.
    slider->setSliderDown(false);
    ASSERT_EQ(p.reports.size(), 2);
    EXPECT_EQ(p.reports[1].alpha, 30);

    // A swatch set by code is tidied in the same way as typed input: the short code is widened and
    // an opacity of 5 is raised to the slider's minimum of 10. The controls follow without a
    // report, so a caller does not get its own change back.
    p.picker.set_swatch(Swatch{QStringLiteral("#ABC"), 5});
    EXPECT_EQ(p.reports.size(), 2);
    EXPECT_EQ(p.picker.swatch(), (Swatch{QStringLiteral("#aabbcc"), 10}));
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(p.picker.hex_field()->text(), QStringLiteral("#aabbcc"));
}

// A dot is never left without a swatch: an empty list falls back to the info colour at full
// opacity, and entries after the second are dropped.
TEST(ColorDot, ShowsUpToTwoSwatches)
{
    ColorDot dot(18, QStringLiteral("tb"));
    EXPECT_EQ(dot.size(), QSize(18, 18));
    EXPECT_TRUE(dot.property("qvNoMotion").toBool());
    const Swatch info{qv::design::colors().info, 100};
    EXPECT_EQ(dot.swatches(), QList<Swatch>{info});
    const Swatch a{QStringLiteral("#ff0000"), 100}, b{QStringLiteral("#00ff00"), 50}, c{QStringLiteral("#0000ff"), 100};
    dot.set_swatches({a, b, c});
    EXPECT_EQ(dot.swatches(), (QList<Swatch>{a, b}));
    dot.set_swatches({});
    EXPECT_EQ(dot.swatches(), QList<Swatch>{info});

    // "tb": the first swatch on the top half, the second on the bottom.
    dot.set_swatches({a, c});
    const QImage image = qv::testkit::render(dot);
    EXPECT_EQ(qv::testkit::pixel_at(image, 9, 4), QColor(QStringLiteral("#ff0000")));
    EXPECT_EQ(qv::testkit::pixel_at(image, 9, 13), QColor(QStringLiteral("#0000ff")));
}

// The slots share one picker. Selecting a slot loads its swatch into the picker, and a later
// change there is reported under the selected slot's key and painted on its dot.
TEST(SlotPicker, ReportsTheSelectedSlot)
{
    QList<std::pair<QString, Swatch>> reports;
    const Swatch up{QStringLiteral("#22c55e"), 100}, down{QStringLiteral("#ef4444"), 60};
    SlotPicker slots_picker({{QStringLiteral("Entry"), {{QStringLiteral("up"), up}, {QStringLiteral("down"), down}}}},
                            {QStringLiteral("Up"), QStringLiteral("Down")}, [&](const QString& key, const Swatch& s) {
                                reports.append({key, s});
                            });
    EXPECT_EQ(slots_picker.current(), QStringLiteral("up"));
    EXPECT_TRUE(slots_picker.dot(QStringLiteral("up"))->selected());
    EXPECT_EQ(slots_picker.picker()->swatch(), up);

    slots_picker.dot(QStringLiteral("down"))->click();
    // Loading the other slot's swatch changes the picker's colour, but this is no edit, so nothing
    // is reported.
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(slots_picker.current(), QStringLiteral("down"));
    EXPECT_FALSE(slots_picker.dot(QStringLiteral("up"))->selected());
    EXPECT_EQ(slots_picker.picker()->swatch(), down);

    slots_picker.picker()->presets()[10]->click();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].first, QStringLiteral("down"));
    // A preset replaces the colour and leaves the slot's own opacity of 60 alone.
    EXPECT_EQ(reports[0].second, (Swatch{QStringLiteral("#3b82f6"), 60}));
    EXPECT_EQ(slots_picker.dot(QStringLiteral("down"))->swatches(), QList<Swatch>{reports[0].second});
    // An unknown key leaves the selection as it was.
    slots_picker.select(QStringLiteral("nothing"));
    EXPECT_EQ(slots_picker.current(), QStringLiteral("down"));

    // With no groups there is no slot to select: the key is empty and the picker still works,
    // starting at black.
    SlotPicker empty({}, {}, {});
    EXPECT_TRUE(empty.current().isEmpty());
    EXPECT_EQ(empty.picker()->swatch().color, QStringLiteral("#000000"));
}

TEST(ColorPopup, StaysOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* anchor = new QWidget;
    anchor->setFixedSize(40, 20);
    column->addWidget(anchor);
    // The anchor is 40 by 20, so this leaves about 10 pixels to its right and below. The picker's
    // field alone is 188 by 120, so the popup has to open above the anchor and move left.
    window.move(area.right() - 50, area.bottom() - 30);
    window.show();
    // Global positions are dependable once the window system has really placed the window, so the
    // popup waits for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QPointer<QFrame> frame = popup(anchor, new ColorPicker(Swatch{BLUE, 100}, {}));
    const QPoint anchor_top_left = anchor->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(frame->objectName(), QStringLiteral("colorPopup"));
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge. That
    // edge sits 4 pixels above the anchor.
    EXPECT_EQ(frame->geometry().bottom() + 1, anchor_top_left.y() - 4);  // above: no room below
    EXPECT_LE(frame->geometry().right() + 1, area.right() + 1);          // shifted left
    EXPECT_LT(frame->x(), anchor_top_left.x());
    frame->close();
    // Closing leads to deletion through the event loop, not on the spot. The QPointer turns null
    // when the frame is gone, so waiting for that shows it does not linger.
    ASSERT_TRUE(qv::testkit::wait_until([&] { return frame.isNull(); }, 2000));
}
