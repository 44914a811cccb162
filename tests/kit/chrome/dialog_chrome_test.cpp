/*
 * Drives the dialogs as a user would, with synthetic mouse events, clicks and keys, and checks
 * their sizes, styles, results and release. Helpers that block are answered by timers queued
 * before the call; helpers that return a task are answered first and waited for afterwards. Layout
 * changes and deferred deletes arrive as posted events, so the tests pump events before they read
 * a size or check that a dialog is gone. The active palette, the logger and the list of top-level
 * windows belong to the whole process, so a test must leave them as the next one expects them.
 */
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/chrome/dialog_run.h"

#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/kit/chrome/window_chrome.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>

using namespace qv::chrome;

namespace {

// Takes a global point and works out the local one at each call, because a grip moves together
// with the dialog between two events. The event is delivered before the call returns.
void send_mouse(QWidget* target, QEvent::Type type, QPoint global)
{
    const QPoint local = target->mapFromGlobal(global);
    // Qt reports the buttons still down after the event, so a release carries none while a press
    // and a move carry the left one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Runs pending events and then deferred deletes, which processEvents does not carry out by itself
// when no event loop is running. Handling one event may post another, such as a delete after a
// close, hence several rounds; their number is fixed so that the helper always ends.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Drags one grip of a dialog by `delta` (press, move, release) and returns the new geometry.
QRect drag_grip(ChromeDialog& dialog, Qt::Edges edges, QPoint delta)
{
    // The edges must equal those of one grip exactly: bottom with right finds the corner, not one
    // of the two sides.
    DialogGrip* grip = nullptr;
    for (DialogGrip* g : dialog.grips())
        if (g->edges() == edges) grip = g;
    // The start is fixed in global coordinates once, so move and release name the same point even
    // after the grip has followed the drag.
    const QPoint start = grip->mapToGlobal(grip->rect().center());
    send_mouse(grip, QEvent::MouseButtonPress, start);
    send_mouse(grip, QEvent::MouseMove, start + delta);
    send_mouse(grip, QEvent::MouseButtonRelease, start + delta);
    // Lets posted layout requests finish, so that the geometry returned is the settled one.
    QApplication::processEvents();
    return dialog.geometry();
}

// Finds subclasses too, so asking for ChromeDialog also finds a MessageDialog. Hidden dialogs that
// still wait for their delete are skipped. The order of top-level widgets is not defined, so a
// test should have only one visible dialog of the type.
template <typename T>
T* visible_top_level()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d != nullptr && d->isVisible()) return d;
    return nullptr;
}

// A body of a given minimum height in a dialog that may scroll.
class ScrollingDialog : public ChromeDialog {
public:
    explicit ScrollingDialog(bool scrolls)
    {
        // Set before the dialog is first shown, as the size floor is to follow from it.
        SCROLLS = scrolls;
        auto* column = new QVBoxLayout(body());
        column->setContentsMargins(BODY_PAD, BODY_PAD, BODY_PAD, BODY_PAD);
        auto* area = new QScrollArea(body());
        // The area needs only 60 pixels of height in a dialog opened at 320, which leaves room to
        // shrink.
        area->setMinimumSize(120, 60);
        column->addWidget(area);
        resize(360, 320);
    }
};

// Collects what the dialog chrome logs.
struct LogCapture {
    // Keeps the last 16 lines; older ones drop out.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    std::shared_ptr<spdlog::logger> logger = qv::log::get("qv_term_desktop.shell.dialog_chrome");
    // The logger is shared, so the sink is attached only for the life of this object. The
    // destructor removes the last sink, which is this one only while captures are nested and
    // nobody else adds a sink in between.
    LogCapture() { logger->sinks().push_back(sink); }
    ~LogCapture() { logger->sinks().pop_back(); }
    std::string text() const
    {
        std::string all;
        for (const auto& line : sink->last_formatted()) all += line;
        return all;
    }
};

// Fails a test that would otherwise hang on a dialog shown modally by mistake.
struct ModalWatchdog {
    // A modal dialog runs its own event loop, and that loop also delivers this timer. Rejecting
    // the dialog ends the loop and gives control back to the test, which then sees the flag. It
    // fires once, two seconds after its creation, however many dialogs the test opens.
    QTimer timer;
    bool fired = false;
    ModalWatchdog()
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            fired = true;
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
        });
        timer.start(2000);
    }
};

// Whether a task ends with Cancelled (QCoro's waitFor cannot hand an exception on).
QCoro::Task<bool> ends_cancelled(QCoro::Task<bool> task)
{
    // The result of the task is dropped: false means it ended normally, whether it gave true or
    // false. Exceptions of other types are not caught here.
    try {
        co_await std::move(task);
    } catch (const qv::async::Cancelled&) {
        co_return true;
    }
    co_return false;
}

}  // namespace

TEST(DialogChrome, ResizedMovesTheDraggedEdgesWithinLimits)
{
    const QRect r(100, 100, 300, 200);
    const QSize low(200, 150);
    const QSize high(800, 600);
    // The start rectangle spans 100 to 400 across and 100 to 300 down. A left drag of 150 would
    // leave a width of 150, so it stops at 200 and x becomes 400 - 200 = 200. The top drag of 100
    // stops at height 150 in the same way, with y at 300 - 150 = 150. The corner drag of 900 is
    // capped at 800 by 600. A side ignores movement along itself: the right edge drops the 30
    // down.
    const struct {
        Qt::Edges edges;
        QPoint delta;
        QRect expected;
    } cases[] = {
        {Qt::RightEdge, {50, 30}, {100, 100, 350, 200}},
        {Qt::LeftEdge, {-50, 0}, {50, 100, 350, 200}},
        // Past the minimum width: stops there with the right edge in place.
        {Qt::LeftEdge, {150, 0}, {200, 100, 200, 200}},
        {Qt::TopEdge, {0, 100}, {100, 150, 300, 150}},
        {Qt::BottomEdge, {0, -20}, {100, 100, 300, 180}},
        {Qt::BottomEdge | Qt::RightEdge, {900, 900}, {100, 100, 800, 600}},
        {Qt::TopEdge | Qt::LeftEdge, {-20, -30}, {80, 70, 320, 230}},
        {Qt::TopEdge | Qt::RightEdge, {10, 10}, {100, 110, 310, 190}},
    };
    for (const auto& c : cases) EXPECT_EQ(resized(r, c.edges, c.delta, low, high), c.expected) << int(c.edges);
}

TEST(DialogChrome, GripsFrameTheDialog)
{
    ChromeDialog dialog(QStringLiteral("Grips"));
    dialog.show();
    dialog.resize(300, 200);
    QApplication::processEvents();
    // Listed in the order of EDGES: left, right, top, bottom, then the four corners. Corners are
    // 10 by 10 and sides 5 thick, filling the gap between corners: 200 - 2 * 10 = 180 high and 300
    // - 2 * 10 = 280 wide. The right side starts at 300 - 5 = 295.
    const QRect expected[] = {
        {0, 10, 5, 180}, {295, 10, 5, 180}, {10, 0, 280, 5},  {10, 195, 280, 5},
        {0, 0, 10, 10},  {290, 0, 10, 10},  {0, 190, 10, 10}, {290, 190, 10, 10},
    };
    for (std::size_t i = 0; i < EDGES.size(); ++i) {
        DialogGrip* grip = dialog.grips()[i];
        EXPECT_EQ(grip->edges(), EDGES[i]);
        EXPECT_EQ(grip->geometry(), expected[i]) << i;
        EXPECT_EQ(grip->cursor().shape(), edge_cursor(EDGES[i])) << i;
        EXPECT_EQ(grip->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.title_bar()->height(), BAR_H);
    EXPECT_EQ(dialog.title_label()->text(), QStringLiteral("Grips"));
    dialog.setWindowTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(dialog.title_label()->text(), QStringLiteral("Renamed"));
}

TEST(DialogChrome, FitsContentUntilGripThenKeepsTheFloor)
{
    MessageDialog dialog(QStringLiteral("Fit"), QStringLiteral("A short message."));
    dialog.show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.user_sized());
    EXPECT_GE(dialog.width(), MESSAGE_WIDTH);

    // Growing content grows the dialog while it fits itself.
    auto* tall = new QWidget;
    tall->setMinimumHeight(200);
    dialog.body_layout()->insertWidget(1, tall);
    QApplication::processEvents();
    const QSize fitted = dialog.size();
    // The title bar lies above the body, so its height comes on top of the 200 of the content.
    EXPECT_GE(fitted.height(), 200 + BAR_H);

    // The first grip press fixes the floor at the size it had.
    EXPECT_EQ(drag_grip(dialog, Qt::BottomEdge | Qt::RightEdge, {-80, -80}).size(), fitted);
    // Pressing the grip is enough: the drag above changed no size, yet the dialog now counts as
    // sized by the user.
    EXPECT_TRUE(dialog.user_sized());
    EXPECT_EQ(dialog.opened_size(), fitted);

    // Larger is free; smaller than the floor never.
    EXPECT_EQ(drag_grip(dialog, Qt::BottomEdge | Qt::RightEdge, {60, 40}).size(), fitted + QSize(60, 40));
    // The dialog is 60 by 40 larger than the floor at this point and falls back exactly to it, not
    // to a smaller layout minimum.
    EXPECT_EQ(drag_grip(dialog, Qt::BottomEdge | Qt::RightEdge, {-500, -500}).size(), fitted);

    // The user's size stays when content shrinks.
    dialog.resize(fitted + QSize(100, 100));
    // Deleting the widget takes it out of the layout and posts a layout request; pumping events
    // gives the dialog its chance to shrink, which it must not take.
    delete tall;
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), fitted + QSize(100, 100));
}

TEST(DialogChrome, ContentGrowthAfterGripRaisesTheFloor)
{
    MessageDialog dialog(QStringLiteral("Grow"), QStringLiteral("Text"));
    dialog.show();
    QApplication::processEvents();
    // A small drag switches the dialog to the user's size before the content grows.
    drag_grip(dialog, Qt::RightEdge, {10, 0});
    auto* tall = new QWidget;
    tall->setMinimumHeight(500);
    dialog.body_layout()->insertWidget(1, tall);
    settle();
    // The floor fixed at the grip press is not final. It has to rise with the content, and the
    // dialog with it, or the new widget would be cut off.
    EXPECT_GE(dialog.minimumHeight(), 500 + BAR_H);
    EXPECT_GE(dialog.height(), 500 + BAR_H);
}

TEST(DialogChrome, LeftGripStopsAtTheFloorWithRightEdgeFixed)
{
    MessageDialog dialog(QStringLiteral("Left"), QStringLiteral("Text"));
    dialog.show();
    QApplication::processEvents();
    const QRect before = dialog.geometry();
    // An inward drag at the floor must change nothing. If only the width were limited and x still
    // followed the mouse, the window would slide to the right.
    const QRect after = drag_grip(dialog, Qt::LeftEdge, {250, 0});
    EXPECT_EQ(after.width(), before.width());
    EXPECT_EQ(after.x() + after.width(), before.x() + before.width());
    // Outward the width grows by 50 and x falls by 50, so their sum, the right edge, stays.
    const QRect wider = drag_grip(dialog, Qt::LeftEdge, {-50, 0});
    EXPECT_EQ(wider.width(), before.width() + 50);
    EXPECT_EQ(wider.x() + wider.width(), before.x() + before.width());
}

TEST(DialogChrome, ScrollingBodyMayBecomeLowerButNeverNarrower)
{
    for (const bool scrolls : {false, true}) {
        ScrollingDialog dialog(scrolls);
        dialog.show();
        QApplication::processEvents();
        const QSize opened = dialog.size();
        // Both directions are pulled far below the opened size, so each stops at its own floor:
        // the width at the opened one in both passes, the height only when the body does not
        // scroll.
        const QSize after = drag_grip(dialog, Qt::BottomEdge | Qt::RightEdge, {-300, -300}).size();
        EXPECT_EQ(after.width(), opened.width()) << scrolls;
        if (scrolls) {
            EXPECT_LT(after.height(), opened.height());
            // With a scrolling body the height floor is what the layout needs at least, not the
            // opened height.
            EXPECT_EQ(after.height(), dialog.layout()->totalMinimumSize().height());
        } else {
            EXPECT_EQ(after.height(), opened.height());
        }
    }
}

TEST(DialogChrome, FixedWidthIsFreedAtTheFirstGrip)
{
    MessageDialog dialog(QStringLiteral("Fixed"), QStringLiteral("Text"));
    // A fixed width sets minimum and maximum to 420, which would block the drag. The first grip
    // lifts the maximum, giving 420 + 80 = 500, but keeps 420 as the floor: 500 - 200 = 300 is
    // held at 420.
    dialog.setFixedWidth(420);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(drag_grip(dialog, Qt::RightEdge, {80, 0}).width(), 500);
    EXPECT_EQ(dialog.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(drag_grip(dialog, Qt::RightEdge, {-200, 0}).width(), 420);
}

TEST(DialogChrome, PaletteChangeRestylesTheCardOnce)
{
    qv::design::set_active(&qv::design::INK);
    ChromeDialog dialog(QStringLiteral("Palette"));
    EXPECT_TRUE(dialog.card()->styleSheet().contains(qv::design::INK.surface_2));
    QPushButton* primary = primary_button(QStringLiteral("Go"), &dialog);
    const QString primary_sheet = primary->styleSheet();

    qv::design::set_active(&qv::design::LINEN);
    // The event is sent straight to the dialog, so the card must have its new style when the call
    // returns. The two palettes are checked by different colours: surface_2 for INK, surface and
    // border_strong for LINEN.
    QEvent change(QEvent::PaletteChange);
    QApplication::sendEvent(&dialog, &change);
    const QString sheet = dialog.card()->styleSheet();
    EXPECT_TRUE(sheet.contains(qv::design::LINEN.surface));
    EXPECT_TRUE(sheet.contains(qv::design::LINEN.border_strong));
    EXPECT_FALSE(sheet.contains(qv::design::INK.surface_2));
    EXPECT_EQ(primary->styleSheet(), primary_sheet);  // existing primary buttons keep their look
    EXPECT_TRUE(primary_button(QStringLiteral("New"), &dialog)->styleSheet().contains(qv::design::LINEN.accent));
    // The active palette is global; leaving LINEN set would change the colours in later tests.
    qv::design::set_active(nullptr);
}

TEST(MessageDialog, ButtonsFollowTheLabels)
{
    // Without a reject label there is no reject button, so callers must expect null there. The
    // tags in the text stay visible as typed because the label shows plain text.
    MessageDialog plain(QStringLiteral("T"), QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(plain.reject_button(), nullptr);
    EXPECT_EQ(plain.message()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(plain.message()->wordWrap());
    EXPECT_TRUE(plain.accept_button()->isDefault());
    EXPECT_GE(plain.minimumWidth(), MESSAGE_WIDTH);
    plain.show();
    plain.accept_button()->click();
    EXPECT_EQ(plain.result(), QDialog::Accepted);

    // With both labels given the dialog has two buttons, and the last argument replaces the usual
    // minimum width.
    MessageDialog question(QStringLiteral("T"), QStringLiteral("Sure?"), nullptr, QStringLiteral("Delete"),
                           QStringLiteral("Keep"), 520);
    EXPECT_EQ(question.minimumWidth(), 520);
    ASSERT_NE(question.reject_button(), nullptr);
    EXPECT_EQ(question.accept_button()->text(), QStringLiteral("Delete"));
    EXPECT_EQ(question.reject_button()->text(), QStringLiteral("Keep"));
    question.show();
    question.reject_button()->click();
    EXPECT_EQ(question.result(), QDialog::Rejected);
}

TEST(InputDialog, ReturnAcceptsOnlyNonBlankAndTrims)
{
    // Three spaces count as blank, so the dialog opens with its accept button disabled. Neither
    // Return nor a click may close it in this state.
    InputDialog dialog(QStringLiteral("Name"), QStringLiteral("Name it"), nullptr, QStringLiteral("   "), 10);
    dialog.show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog.accept_button()->isEnabled());
    QTest::keyClick(dialog.field(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    dialog.accept_button()->click();
    EXPECT_TRUE(dialog.isVisible());

    // Ten characters with the spaces, which just fits the limit of 10 before trimming.
    dialog.field()->setText(QStringLiteral("  my key  "));
    EXPECT_TRUE(dialog.accept_button()->isEnabled());
    EXPECT_EQ(dialog.value(), QStringLiteral("my key"));
    QTest::keyClick(dialog.field(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(InputDialog, LengthCountsCharactersNotUnits)
{
    // Each emoji takes two UTF-16 units in a QString, so the text has six units. A limit of 2
    // characters must keep four units; counting units would leave a single emoji.
    const QString faces = QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82");
    InputDialog dialog(QStringLiteral("T"), QStringLiteral("L"), nullptr, faces, 2);
    EXPECT_EQ(dialog.field()->text(), faces.left(4));  // two whole emoji, no half pair
    dialog.field()->setText(QString());
    dialog.show();
    // The limit holds for typing as well: the third letter is refused.
    QTest::keyClicks(dialog.field(), QStringLiteral("abc"));
    EXPECT_EQ(dialog.field()->text(), QStringLiteral("ab"));
}

TEST(DialogChrome, EnterGoesToAReturnHandlerElseToTheDefaultButton)
{
    // The passes differ only in whether something is connected to returnPressed. With a listener,
    // Enter belongs to the field and the dialog stays open; without one, it presses the default
    // button, which accepts and closes.
    for (const bool handled : {false, true}) {
        ChromeDialog dialog(QStringLiteral("Enter"));
        auto* column = new QVBoxLayout(dialog.body());
        auto* edit = new QLineEdit(dialog.body());
        column->addWidget(edit);
        QPushButton* ok = primary_button(QStringLiteral("OK"), dialog.body());
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        column->addWidget(ok);
        int returns = 0;
        if (handled) QObject::connect(edit, &QLineEdit::returnPressed, [&returns] { ++returns; });
        dialog.show();
        QApplication::processEvents();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Enter);
        EXPECT_EQ(returns, handled ? 1 : 0);
        EXPECT_EQ(dialog.isVisible(), handled) << handled;
    }
}

TEST(DialogChrome, TitleBarCloseAndEscapeReject)
{
    ChromeDialog dialog(QStringLiteral("Close"));
    dialog.show();
    dialog.close_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    // A QDialog may pick an auto-default button for Enter, so the close button must not be one, or
    // Enter could discard the dialog. Without focus it also stays out of the Tab order.
    EXPECT_FALSE(dialog.close_button()->autoDefault());
    EXPECT_EQ(dialog.close_button()->focusPolicy(), Qt::NoFocus);
}

TEST(BlockingHelpers, RefusedInsideATask)
{
    LogCapture log;
    ModalWatchdog watchdog;
    {
        // Makes the code in this block count as running inside a task; the checks after the block
        // run outside again.
        qv::async::TaskScope scope;
        ASSERT_TRUE(qv::async::in_task());
        // Has to return at once with the answer no. Opening the dialog would start a nested event
        // loop in the middle of the task.
        EXPECT_FALSE(confirm(nullptr, QStringLiteral("Delete the key?"), QStringLiteral("Sure?")));
        // The starting value "x" is not taken as an answer: a refused prompt gives nothing.
        EXPECT_EQ(prompt_text(nullptr, QStringLiteral("Rename"), QStringLiteral("Name"), QStringLiteral("x")),
                  std::nullopt);
        ChromeDialog plain(QStringLiteral("Plain"));
        EXPECT_EQ(plain.exec(), QDialog::Rejected);
    }
    EXPECT_FALSE(watchdog.fired) << "a dialog ran modally inside a task";
    EXPECT_EQ(visible_top_level<ChromeDialog>(), nullptr);
    // Each refusal is logged with the title of its dialog, so the call that caused it can be
    // found.
    const std::string text = log.text();
    EXPECT_NE(text.find("Delete the key?"), std::string::npos) << text;
    EXPECT_NE(text.find("Rename"), std::string::npos);
    EXPECT_NE(text.find("nested Qt event loop"), std::string::npos);
}

TEST(BlockingHelpers, RunModallyOutsideTasks)
{
    ModalWatchdog watchdog;
    // Must be queued before the call, since confirm does not return until the dialog closes. The
    // timer runs in the dialog's own loop. If another kind of dialog were open, the cast would
    // give null and the watchdog would end the wait.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<MessageDialog*>(QApplication::activeModalWidget())) d->accept_button()->click();
    });
    EXPECT_TRUE(confirm(nullptr, QStringLiteral("Q"), QStringLiteral("Sure?")));

    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<InputDialog*>(QApplication::activeModalWidget())) {
            d->field()->setText(QStringLiteral("  renamed "));
            d->accept_button()->click();
        }
    });
    EXPECT_EQ(prompt_text(nullptr, QStringLiteral("R"), QStringLiteral("Name")), QStringLiteral("renamed"));

    // Rejecting gives no value at all, which callers can tell from an empty text.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<InputDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    EXPECT_EQ(prompt_text(nullptr, QStringLiteral("R"), QStringLiteral("Name")), std::nullopt);
    EXPECT_FALSE(watchdog.fired);
}

TEST(AwaitableHelpers, AskSettlesOnEveryWayOfClosing)
{
    using Close = std::function<void(MessageDialog*)>;
    const struct {
        const char* name;
        Close close;
        bool expected;
    } cases[] = {
        {"yes", [](MessageDialog* d) { d->accept_button()->click(); }, true},
        {"no", [](MessageDialog* d) { d->reject_button()->click(); }, false},
        {"title bar close", [](MessageDialog* d) { d->close_button()->click(); }, false},
        {"escape", [](MessageDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"destroyed", [](MessageDialog* d) { delete d; }, false},
    };
    for (const auto& c : cases) {
        // The task runs up to its first wait as soon as it is called, so the dialog is already on
        // screen before anybody waits for the result.
        auto task = ask(nullptr, QStringLiteral("Ask"), QStringLiteral("Go on?"));
        MessageDialog* dialog = visible_top_level<MessageDialog>();
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->accept_button()->text(), qv::t(u"common.yes"));
        // The pointer clears itself when the dialog is destroyed. It is taken before closing
        // because one case deletes the dialog, after which the plain pointer may not be used.
        const QPointer<MessageDialog> alive(dialog);
        c.close(dialog);
        EXPECT_EQ(QCoro::waitFor(std::move(task)), c.expected) << c.name;
        // The release may be a deferred delete, so it shows only after the events are pumped.
        settle();
        EXPECT_TRUE(alive.isNull()) << c.name << ": the dialog should be released";
    }
}

TEST(AwaitableHelpers, CancelledAskReleasesItsDialog)
{
    qv::async::CancelSource source;
    // The scope lives only while ask starts, so the helper must take the cancel token then and
    // keep it for the later wait.
    auto task = [&] {
        const qv::async::TaskScope scope(source.token());
        return ask(nullptr, QStringLiteral("Ask"), QStringLiteral("Go on?"));
    }();
    const QPointer<MessageDialog> dialog(visible_top_level<MessageDialog>());
    ASSERT_FALSE(dialog.isNull());
    // Cancelling ends the task with an exception, not with the answer no, and the dialog nobody
    // can answer any more has to go as well.
    source.cancel();
    EXPECT_TRUE(QCoro::waitFor(ends_cancelled(std::move(task))));
    settle();
    EXPECT_TRUE(dialog.isNull());
}

TEST(AwaitableHelpers, AskTextGivesTheTrimmedValueOrNothing)
{
    auto task = ask_text(nullptr, QStringLiteral("Name"), QStringLiteral("Label"), QStringLiteral("old"));
    InputDialog* dialog = visible_top_level<InputDialog>();
    ASSERT_NE(dialog, nullptr);
    // The old text is selected, so the first key typed replaces it.
    EXPECT_EQ(dialog->field()->selectedText(), QStringLiteral("old"));
    dialog->field()->setText(QStringLiteral(" new "));
    dialog->accept_button()->click();
    EXPECT_EQ(QCoro::waitFor(std::move(task)), QStringLiteral("new"));

    auto cancelled = ask_text(nullptr, QStringLiteral("Name"), QStringLiteral("Label"));
    // Closed before anyone waits: the task keeps its result until it is asked for. The first
    // dialog is hidden by now, so the search finds the second one.
    visible_top_level<InputDialog>()->reject_button()->click();
    EXPECT_EQ(QCoro::waitFor(std::move(cancelled)), std::nullopt);
    settle();
    EXPECT_EQ(visible_top_level<InputDialog>(), nullptr);
}

TEST(AwaitableHelpers, AnswerLeavesTheDialogToItsCaller)
{
    // Lives on the stack, so a delete by answer would be fatal. The test never calls show, which
    // proves that answer does it.
    QDialog dialog;
    auto accepted = answer(&dialog);
    EXPECT_TRUE(dialog.isVisible());
    dialog.accept();
    EXPECT_TRUE(QCoro::waitFor(std::move(accepted)));
    settle();
    dialog.done(7);  // still alive: answer never deletes what it did not create

    auto* doomed = new QDialog;
    auto destroyed = answer(doomed);
    // Deleting the dialog during the wait must finish the task with false; otherwise waitFor would
    // never return.
    delete doomed;
    EXPECT_FALSE(QCoro::waitFor(std::move(destroyed)));
}

// A caller that reads its dialog after the wait holds it under a release guard: the dialog is
// still there to read when the wait ends, and released when the scope ends, also by a cancel.
TEST(AwaitableHelpers, AReleaseGuardKeepsTheDialogReadableUntilItsScopeEnds)
{
    // Captures nothing and takes all it needs as parameters, which are copied into the coroutine
    // and stay valid across the wait. The string behind name must outlive the task.
    const auto read_name = [](InputDialog* dialog, QString* name) -> QCoro::Task<bool> {
        const DialogRelease release(dialog);
        const bool accepted = co_await answer(dialog);
        // The guard is asked again after the wait, because the dialog may have been destroyed
        // meanwhile. A cancel throws out of the wait above, so this line is not reached and the
        // text stays empty.
        if (accepted && release.get()) *name = release.get()->value();
        co_return accepted;
    };
    struct Case {
        const char* name;
        std::function<void(InputDialog*, qv::async::CancelSource&)> close;
        bool cancelled;
        QString read;
    };
    const Case cases[] = {
        {"accepted",
         [](InputDialog* d, qv::async::CancelSource&) {
             d->field()->setText(QStringLiteral("kept"));
             d->accept_button()->click();
         },
         false, QStringLiteral("kept")},
        {"destroyed while waited for", [](InputDialog* d, qv::async::CancelSource&) { delete d; }, false, QString()},
        {"cancelled", [](InputDialog*, qv::async::CancelSource& source) { source.cancel(); }, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::async::CancelSource source;
        const QPointer<InputDialog> dialog(new InputDialog(QStringLiteral("Name"), QStringLiteral("Label"), nullptr));
        QString read;
        auto task = [&] {
            const qv::async::TaskScope scope(source.token());
            return read_name(dialog.data(), &read);
        }();
        c.close(dialog.data(), source);
        // This tells only a cancel from a normal end; whether the dialog was accepted shows in the
        // text that was read.
        EXPECT_TRUE(QCoro::waitFor(ends_cancelled(std::move(task))) == c.cancelled);
        EXPECT_EQ(read, c.read);
        settle();
        EXPECT_TRUE(dialog.isNull());
    }
}

TEST(Notice, ParentlessNoticeStaysOpenAndIsReleasedWhenClosed)
{
    // Returns at once although the dialog is modal. Nobody holds the dialog, so settling first
    // proves that it is not released while still open, and settling after the click proves that it
    // releases itself.
    notice(nullptr, QStringLiteral("Saved"), QStringLiteral("The key is saved."));
    settle();
    MessageDialog* dialog = visible_top_level<MessageDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->reject_button(), nullptr);
    EXPECT_EQ(dialog->message()->text(), QStringLiteral("The key is saved."));
    const QPointer<MessageDialog> alive(dialog);
    dialog->accept_button()->click();
    settle();
    EXPECT_TRUE(alive.isNull());
}
