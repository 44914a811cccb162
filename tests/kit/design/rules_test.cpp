/*
 * Tests the application-wide event rules, first in a bare rule set fed by hand, then as installed
 * by applying the ink palette. The bare set shows the dispatch contract: order of registration, no
 * double calls and no event consumed. The installed tests send or provoke real Qt events and read
 * the effect from the widgets: the cursor, the spin box buttons and the position of a combo box's
 * list.
 */
#include "qv_term_desktop/kit/design/motion.h"
#include "qv_term_desktop/kit/design/rules.h"
#include "qv_term_desktop/kit/design/runtime.h"

#include "support/event_pump.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

namespace qv::design {
namespace {

// The cast is unchecked, so the test program must have created a QApplication, not a plain
// QCoreApplication, before a test calls this.
QApplication& app()
{
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// A rule that logs its tag and the event's offset from QEvent::User, so tag a with User + 1 gives
// a1. The log is borrowed and must outlive the recorder.
class Recorder : public Rule {
public:
    Recorder(QStringList* log, QString tag) : log_(log), tag_(std::move(tag)) {}
    QList<QEvent::Type> types() const override { return {QEvent::User, QEvent::Type(QEvent::User + 1)}; }
    void handle(QObject*, QEvent* e) override { *log_ << tag_ + QString::number(e->type() - QEvent::User); }

private:
    QStringList* log_;
    QString tag_;
};

TEST(DesignRules, HandlersRunOnceEachInRegistrationOrderAndNeverConsume)
{
    QStringList log;
    Recorder a(&log, QStringLiteral("a")), b(&log, QStringLiteral("b"));
    AppRules rules;
    rules.add(&a);
    rules.add(&b);
    // A second registration of the same rule must not lead to a second call; the log below holds
    // a0 and a1 once each.
    rules.add(&a);
    EXPECT_EQ(rules.types(), (QSet<QEvent::Type>{QEvent::User, QEvent::Type(QEvent::User + 1)}));
    QObject target;
    QEvent first(QEvent::User), second(QEvent::Type(QEvent::User + 1)), other(QEvent::Type(QEvent::User + 2));
    EXPECT_FALSE(rules.eventFilter(&target, &first));
    EXPECT_FALSE(rules.eventFilter(&target, &second));
    EXPECT_FALSE(rules.eventFilter(&target, &other));
    // User + 2 leaves no entry because neither recorder lists it in types().
    EXPECT_EQ(log, (QStringList{"a0", "b0", "a1", "b1"}));
}

class InstalledRules : public ::testing::Test {
protected:
    void SetUp() override { apply(app(), QStringLiteral("ink")); }
    static void send(QObject* o, QEvent::Type type)
    {
        QEvent e(type);
        // Delivery through the application is synchronous and passes its event filters, so the
        // rules have run when this returns. Calling the object's event() directly would bypass
        // them.
        QCoreApplication::sendEvent(o, &e);
    }
};

TEST_F(InstalledRules, ClickableWidgetsGetThePointingHand)
{
    QPushButton button;
    QComboBox combo;
    QLabel label;
    for (QWidget* w : {static_cast<QWidget*>(&button), static_cast<QWidget*>(&combo), static_cast<QWidget*>(&label)}) {
        // Sends the Polish event without having to show the widget.
        w->ensurePolished();
    }
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(combo.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_NE(label.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(InstalledRules, SpinArrowsShowOnlyUnderThePointerOrWithFocus)
{
    struct Case {
        const char* what;
        bool read_only;
        bool enabled;
        bool opted_out;
        QAbstractSpinBox::ButtonSymbols after_polish;
        QAbstractSpinBox::ButtonSymbols after_enter;
    };
    using S = QAbstractSpinBox::ButtonSymbols;
    const Case cases[] = {
        {"plain", false, true, false, S::NoButtons, S::UpDownArrows},
        {"read-only keeps its buttons", true, true, false, S::PlusMinus, S::PlusMinus},
        {"disabled shows none", false, false, false, S::NoButtons, S::NoButtons},
        {"opted out", false, true, true, S::PlusMinus, S::PlusMinus},
    };
    for (const Case& c : cases) {
        QSpinBox spin;
        // PlusMinus is neither of the two states the rule sets, so a box that still reports it was
        // left alone.
        spin.setButtonSymbols(S::PlusMinus);
        spin.setReadOnly(c.read_only);
        spin.setEnabled(c.enabled);
        // Set before polishing, because the first expectation is already about what the polish
        // step does.
        if (c.opted_out) spin.setProperty(NO_SPIN_ARROWS, true);
        spin.ensurePolished();
        EXPECT_EQ(spin.buttonSymbols(), c.after_polish) << c.what;
        send(&spin, QEvent::Enter);
        EXPECT_EQ(spin.buttonSymbols(), c.after_enter) << c.what;
        // Focus arriving on a hovered box must not change the outcome, whether the arrows are
        // shown, hidden or left alone.
        send(&spin, QEvent::FocusIn);
        EXPECT_EQ(spin.buttonSymbols(), c.after_enter) << c.what;
    }
}

// Hover and focus are not combined into one condition. A leave hides the arrows of a box that
// still has focus, and a focus loss hides those of a box still under the pointer.
TEST_F(InstalledRules, TheLastSpinEventDecides)
{
    using S = QAbstractSpinBox::ButtonSymbols;
    QSpinBox spin;
    spin.ensurePolished();
    send(&spin, QEvent::FocusIn);
    send(&spin, QEvent::Enter);
    send(&spin, QEvent::Leave);  // focused but the pointer left
    EXPECT_EQ(spin.buttonSymbols(), S::NoButtons);
    send(&spin, QEvent::Enter);
    send(&spin, QEvent::FocusOut);  // hovered but the focus left
    EXPECT_EQ(spin.buttonSymbols(), S::NoButtons);
}

TEST_F(InstalledRules, ComboListOpensBelowElseAboveButNeverPastTheTop)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    struct Case {
        const char* what;
        int combo_y;
        int items;
    };
    // In the two low positions the combo's top is 40 px above the bottom edge and the combo takes
    // 26 of them, leaving 14 px, too little for three rows.
    const Case cases[] = {
        {"room below", area.y() + 20, 3},
        {"near the bottom", area.y() + area.height() - 40, 3},
        {"taller than the room above", area.y() + area.height() - 40, 200},
    };
    for (const Case& c : cases) {
        QComboBox combo;
        for (int i = 0; i < c.items; ++i) combo.addItem(QStringLiteral("item %1").arg(i));
        // The default limit is ten visible rows, with which the 200-item list would not outgrow
        // the room above.
        combo.setMaxVisibleItems(c.items);
        combo.setGeometry(area.x() + 10, c.combo_y, 150, 26);
        combo.show();
        combo.showPopup();
        // The view sits inside a popup container; that top-level window is what gets placed.
        QWidget* list = combo.view()->window();
        ASSERT_TRUE(list->isVisible()) << c.what;
        const int top = combo.mapToGlobal(QPoint(0, 0)).y();
        // The branch follows the measured sizes and not the case's name, since the list's height
        // depends on style and font.
        if (top + combo.height() + list->height() <= area.y() + area.height()) {
            EXPECT_EQ(list->y(), top + combo.height()) << c.what;
        } else {
            EXPECT_GE(list->y(), area.y()) << c.what;
            // With the area starting at 0, a combo top of 560 and a list 900 px high give 560 -
            // 900 = -340, which is raised to 0. The list may then cover the combo, but its first
            // row stays on the screen.
            EXPECT_EQ(list->y(), std::max(area.y(), top - list->height())) << c.what;
        }
        combo.hidePopup();
    }
}

TEST_F(InstalledRules, FilterIsInstalledWithEveryRuleType)
{
    // Only presence is checked, so a rule that listens to further types doesn't break this test.
    const QSet<QEvent::Type> types = app_rules().types();
    for (QEvent::Type t : {QEvent::Polish, QEvent::Show, QEvent::ParentChange, QEvent::Enter, QEvent::Leave,
                           QEvent::FocusIn, QEvent::FocusOut, QEvent::EnabledChange, QEvent::Resize,
                           QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        EXPECT_TRUE(types.contains(t)) << int(t);
    }
    install_rules(app());  // a second installation is harmless
    QPushButton button;
    button.ensurePolished();
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace qv::design
