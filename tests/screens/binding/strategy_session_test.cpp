/*
 * Feeds frames by hand to one StrategySession that has no service and checks which change flags it
 * reports. A lambda on frame_applied turns each FrameChange into a Seen record, so the vector is a
 * log of the signals sent. The phases share that log and the session's state, so their order
 * counts: before show_detail, shown, hidden, then deactivated.
 */
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/binding/strategy_session.h"

#include "support/testkit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv::screens::binding {
namespace {

struct Seen {
    bool reconnected, collecting, orders, positions, position_view;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets a failed comparison print the flags by name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{reconnected " << s.reconnected << ", collecting " << s.collecting << ", orders " << s.orders
               << ", positions " << s.positions << ", view " << s.position_view << "}";
}

// A session on its own, without a service: what each frame reports as changed, and frames
// parked while the screen is not shown.
TEST(StrategySession, ReportsWhatEachFrameChangedAndParksFramesWhileHidden)
{
    testkit::TempUserFolder folder;
    config::DesktopSettings settings;
    StrategySession session(nullptr, settings);
    std::vector<Seen> seen;
    QObject::connect(&session, &StrategySession::frame_applied, [&](const FrameChange& c, const api::MergedBinding&) {
        seen.push_back({c.reconnected, c.collecting, c.orders, c.positions, c.position_view});
    });

    api::MergedBinding frame;
    frame.orders = std::make_shared<const QList<contracts::OrderView>>();
    frame.collecting = true;
    session.apply_frame(frame);
    EXPECT_TRUE(seen.empty()) << "a frame before the binding is shown is dropped";

    contracts::BindingDetail detail;
    detail.id = QUuid::createUuid();
    detail.collecting = true;
    frame.binding_id = detail.id;
    session.show_detail(detail, contracts::BindingPositionView());
    ASSERT_TRUE(session.online());

    auto view = std::make_shared<contracts::BindingPositionView>();
    view->binding_id = detail.id;
    frame.position_view = view;
    session.apply_frame(frame);  // the blocks it carries are new
    session.apply_frame(frame);  // the same blocks again
    api::MergedBinding moved = frame;
    // Both lists are empty, so a comparison by content would find no change. The expected orders
    // flag shows that a block counts as new by its pointer.
    moved.orders = std::make_shared<const QList<contracts::OrderView>>();  // equal, but a new block
    session.apply_frame(moved);
    const std::vector<Seen> expected{
        {false, false, true, false, true},  // no positions block yet: nothing to redraw
        {false, false, false, false, false},
        {false, false, true, false, false},
    };
    EXPECT_EQ(seen, expected);

    // Hidden: the latest frame waits, and applies once shown.
    bool shown = false;
    session.is_shown = [&] { return shown; };
    // Copied from the last applied frame, so collecting is the one difference and the one flag
    // expected after the wait.
    api::MergedBinding stopped = moved;
    stopped.collecting = false;
    session.apply_frame(moved);
    session.apply_frame(stopped);
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_TRUE(session.has_pending_frame());
    // A parked frame leaves the session's state alone, so the value from before still stands.
    EXPECT_EQ(session.collecting(), std::optional<bool>(true));
    shown = true;
    session.apply_pending();
    EXPECT_FALSE(session.has_pending_frame());
    ASSERT_EQ(seen.size(), expected.size() + 1);
    EXPECT_EQ(seen.back(), (Seen{false, true, false, false, false}));
    EXPECT_EQ(session.collecting(), std::optional<bool>(false));

    session.deactivate();
    // This frame differs from the current state in both collecting and its orders block, so
    // applying it would add a record.
    session.apply_frame(frame);
    EXPECT_EQ(seen.size(), expected.size() + 1) << "a frame after the end is dropped";
}

}  // namespace
}  // namespace qv::screens::binding
