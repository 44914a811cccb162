#include "tools/standin/sim_keys.h"

#include "qv_term_desktop/screens/connections/connection_inputs.h"

#include <gtest/gtest.h>

#include <set>

namespace qv::standin {
namespace {

using screens::connections::CheckKey;
using screens::connections::CheckState;

TEST(StandinKeys, EveryCheckStateCanBeReachedByTyping)
{
    // Collects the pairs over all keys and both spot settings, since no single key has to give
    // every state.
    std::set<std::pair<int, int>> seen;  // (check key, state)
    for (const char* key : {"plain", "reject", "withdraw", "noperp", "nospot", "probe", "unknown", "hedge", "oneway"}) {
        contracts::AccountTestInput input;
        input.exchange = QStringLiteral("bybit");
        input.api_key = QString::fromLatin1(key);
        input.api_secret = QStringLiteral("s");
        const auto result = judge_key(input);
        // The same answer is read with spot on and off; a state such as market_off depends on this
        // setting as well as on the key.
        for (bool spot : {true, false}) {
            const auto states = screens::connections::check_states(QStringLiteral("Main"), &result, spot, true);
            for (auto it = states.cbegin(); it != states.cend(); ++it) {
                seen.insert({int(it.key()), int(it.value())});
            }
        }
    }
    // The message prints the missing pair as numbers, in the order of the two enums.
    for (CheckKey key : {CheckKey::perp, CheckKey::spot}) {
        for (CheckState state : {CheckState::ok, CheckState::fail, CheckState::none, CheckState::probe_failed}) {
            EXPECT_TRUE(seen.count({int(key), int(state)})) << int(key) << " " << int(state);
        }
    }
    for (CheckState state : {CheckState::ok, CheckState::fail, CheckState::none}) {
        EXPECT_TRUE(seen.count({int(CheckKey::hedge), int(state)})) << int(state);
    }
    EXPECT_TRUE(seen.count({int(CheckKey::test), int(CheckState::fail)}));
    EXPECT_TRUE(seen.count({int(CheckKey::spot), int(CheckState::market_off)}));
}

TEST(StandinKeys, ASealedKeyIsAccepted)
{
    // No plain key is set, so the envelope alone must be enough.
    contracts::AccountTestInput input;
    input.exchange = QStringLiteral("bybit");
    input.envelope = QStringLiteral("sealed");
    EXPECT_TRUE(judge_key(input).ok);
}

}  // namespace
}  // namespace qv::standin
