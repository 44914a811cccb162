/*
 * Checks the glow laid over buttons on hover and press: which buttons get one, how its values rise
 * and fade, and how it follows its button's size and lifetime. Most tests send synthetic events to
 * a button and then fetch its ButtonGlow from button_motion(). Fades run in real time, so the
 * event loop has to be pumped before an intermediate or final value can be read.
 */
#include "qv_term_desktop/kit/design/motion.h"
#include "qv_term_desktop/kit/design/runtime.h"

#include "support/event_pump.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <functional>
#include <memory>

namespace qv::design {
namespace {

// Needs a QApplication to exist already; the cast is unchecked.
QApplication& app()
{
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

class Motion : public ::testing::Test {
protected:
    // The ink theme has to be active because GlowPaintsTextAtItsStrength compares the painted
    // colour with INK.text.
    void SetUp() override { apply(app(), QStringLiteral("ink")); }

    // Presses and releases land at the centre of the widget. A release reports no button as held,
    // since the only one has just gone up.
    static void send(QWidget* w, QEvent::Type type)
    {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
            const QPointF at(w->width() / 2.0, w->height() / 2.0);
            QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
            return;
        }
        QEvent e(type);
        QCoreApplication::sendEvent(w, &e);
    }
};

TEST_F(Motion, OnlyEligibleButtonsGlow)
{
    struct Case {
        const char* what;
        std::function<QAbstractButton*()> make;
        bool glows;
    };
    const Case cases[] = {
        {"push button", [] { return new QPushButton(QStringLiteral("Go")); }, true},
        {"tool button", [] { return new QToolButton; }, true},
        {"check box", [] { return new QCheckBox(QStringLiteral("c")); }, false},
        {"radio button", [] { return new QRadioButton(QStringLiteral("r")); }, false},
        {"opted out",
         [] {
             auto* b = new QPushButton(QStringLiteral("x"));
             // Set before the button receives its first event, so no glow can have been attached
             // by then.
             b->setProperty(NO_MOTION, true);
             return b;
         },
         false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QAbstractButton> button(c.make());
        button->resize(80, 28);
        button->show();
        send(button.get(), QEvent::Enter);
        send(button.get(), QEvent::MouseButtonPress);
        // The registry and the widget tree must agree: a glow is both known to button_motion() and
        // a child of its button.
        EXPECT_EQ(button_motion().glow_of(button.get()) != nullptr, c.glows) << c.what;
        EXPECT_EQ(button->findChild<ButtonGlow*>() != nullptr, c.glows) << c.what;
    }
}

TEST_F(Motion, PressShowsAtOnceAndReleaseFadesOut)
{
    QPushButton button(QStringLiteral("Go"));
    button.resize(90, 30);
    button.show();
    send(&button, QEvent::MouseButtonPress);
    ButtonGlow* glow = button_motion().glow_of(&button);
    ASSERT_NE(glow, nullptr);
    // Read without pumping the loop, so the press value must jump to full while the event is
    // handled, not fade in.
    EXPECT_DOUBLE_EQ(glow->press(), 1.0);
    EXPECT_EQ(glow->geometry(), button.rect());
    send(&button, QEvent::MouseButtonRelease);
    // Long enough for the fade to have started, short enough that it must not have finished.
    testkit::pump(60);
    EXPECT_GT(glow->press(), 0.0);
    EXPECT_LT(glow->press(), 1.0);
    EXPECT_TRUE(testkit::wait_until([&] { return glow->press() == 0.0; }, 1000));
}

TEST_F(Motion, HoverFadesInAndDisablingFadesOut)
{
    QPushButton button(QStringLiteral("Go"));
    button.resize(90, 30);
    button.show();
    send(&button, QEvent::Enter);
    ButtonGlow* glow = button_motion().glow_of(&button);
    ASSERT_NE(glow, nullptr);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(testkit::wait_until([&] { return glow->hover() == 1.0; }, 1000));
    // The clock starts after the Enter event and timers are coarse, hence the 20 ms of slack.
    EXPECT_GE(timer.elapsed(), HOVER_IN_MS - 20);

    // Marks the pointer as resting on the button. When it is enabled again below, hover has to
    // return without another Enter event.
    button.setAttribute(Qt::WA_UnderMouse, true);
    button.setEnabled(false);
    ASSERT_TRUE(testkit::wait_until([&] { return glow->hover() == 0.0; }, 1000));
    send(&button, QEvent::Enter);  // ignored while disabled
    testkit::pump(30);
    EXPECT_EQ(glow->hover(), 0.0);
    button.setEnabled(true);
    EXPECT_TRUE(testkit::wait_until([&] { return glow->hover() == 1.0; }, 1000));
}

TEST_F(Motion, ResizeKeepsTheGlowOverTheButton)
{
    QPushButton button(QStringLiteral("Go"));
    button.resize(90, 30);
    button.show();
    send(&button, QEvent::Enter);
    button.resize(140, 40);
    ASSERT_NE(button_motion().glow_of(&button), nullptr);
    EXPECT_EQ(button_motion().glow_of(&button)->geometry(), QRect(0, 0, 140, 40));
}

TEST_F(Motion, GlowPaintsTextAtItsStrength)
{
    QWidget host;
    host.resize(60, 30);
    ButtonGlow glow(&host);
    glow.setGeometry(host.rect());
    auto alpha_mid = [&] {
        QImage img(glow.size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so the transparent image receives
        // only what the glow paints.
        glow.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return QColor::fromRgba(img.pixel(30, 15));
    };
    EXPECT_EQ(alpha_mid().alpha(), 0);
    glow.set_hover(1.0);
    glow.set_press(1.0);
    EXPECT_DOUBLE_EQ(glow.strength(), 0.23);
    const QColor lit = alpha_mid();
    // A strength of 0.23 gives an alpha of about 58.65. At so low an alpha the colour channels are
    // rounded coarsely, so red gets a wider tolerance.
    EXPECT_NEAR(lit.alpha(), 0.23 * 255, 2);
    EXPECT_NEAR(lit.red(), QColor(INK.text).red(), 3);
}

TEST_F(Motion, DestroyedButtonsAreForgotten)
{
    auto* button = new QPushButton(QStringLiteral("Go"));
    button->show();
    send(button, QEvent::Enter);
    ASSERT_NE(button_motion().glow_of(button), nullptr);
    // Serves only as a lookup key after the delete and must never be dereferenced.
    const QAbstractButton* gone = button;
    delete button;
    EXPECT_EQ(button_motion().glow_of(gone), nullptr);
}

}  // namespace
}  // namespace qv::design
