#pragma once

// Retry timers that a test fires by hand, in place of the event loop's: for the remote values and
// everything built on them.

#include "qv_term_desktop/runtime/state/remote_values.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace qv::resources_test {

class ManualTimers {
public:
    struct Timer {
        qint64 delay_ms = 0;
        std::function<void()> fire;
        bool cancelled = false;
        bool fired = false;
    };

    state::Schedule schedule()
    {
        return [this](qint64 delay_ms, std::function<void()> fire) -> state::CancelTimer {
            auto timer = std::make_shared<Timer>();
            timer->delay_ms = delay_ms;
            timer->fire = std::move(fire);
            timers.push_back(timer);
            return [timer] { timer->cancelled = true; };
        };
    }
    // The one timer that is neither cancelled nor fired, or null.
    std::shared_ptr<Timer> pending() const
    {
        std::shared_ptr<Timer> found;
        for (const auto& t : timers) {
            if (!t->cancelled && !t->fired) {
                EXPECT_FALSE(found) << "more than one retry pending";
                found = t;
            }
        }
        return found;
    }
    void fire_pending()
    {
        const auto timer = pending();
        ASSERT_TRUE(timer);
        timer->fired = true;
        timer->fire();
    }
    // The delay of every timer scheduled so far, in order.
    std::vector<qint64> delays() const
    {
        std::vector<qint64> out;
        for (const auto& t : timers) {
            out.push_back(t->delay_ms);
        }
        return out;
    }

    std::vector<std::shared_ptr<Timer>> timers;
};

}  // namespace qv::resources_test
