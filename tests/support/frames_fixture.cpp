/*
 * Writes a large account state frame as JSON text by appending to one string. The writers derive
 * the varying fields from the item's index, using remainders and fixed tables, so no clock or
 * random source is involved. Positions, orders and the per-binding blocks refer to a binding by
 * rebuilding its id from its index. The item writers add no commas between items; the loops around
 * them do.
 */
#include "support/frames_fixture.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace qv::testkit {

namespace {

// A stable UUID per (kind, index), version 4 layout.
std::string uuid(unsigned kind, int i)
{
    // The text takes 36 characters plus the terminator. The multiplier is odd, so the product
    // wraps at 32 bits without two indexes sharing a first group. Kind 1 with index 1 gives
    // 9e3779b1-0001-4001-8007-000000009e38.
    char buf[40];
    const auto n = static_cast<std::uint32_t>(i);
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-8%03x-%012llx", n * 2654435761u, kind & 0xffffu, n % 0xfffu,
                  (n * 7u) % 0xfffu, static_cast<unsigned long long>(n) * 40503ull + kind);
    return buf;
}

// Pads the fraction with zeros, so num(27001, 1, 2) gives 27001.01. The fraction must have no more
// than `digits` digits, or the value changes: num(1, 100, 2) would give 1.100.
std::string num(int whole, int frac, int digits)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d.%0*d", whole, digits, frac);
    return buf;
}

const char* const EXCHANGES[] = {"binance", "bybit", "okx", "gate", "bitget", "mexc"};

void leg(std::string& s, int i, int which)
{
    // The two legs are three places apart in a table of six, so they never share an exchange:
    // index 0 gives binance and gate.
    const char* exchange = EXCHANGES[(i + which * 3) % 6];
    s += R"({"exchange":")";
    s += exchange;
    s += R"(","symbol":"SYM)" + std::to_string(i) + R"(USDT","market":")";
    s += (i % 9 == 0 && which == 1) ? "spot" : "perp";
    s += R"(","quote":"USDT","step_base":"0.001","base_multiplier":")";
    s += (i % 5 == 0) ? "1000" : "1";
    s += R"(","delisted_at":null,"read_only":)";
    s += (i % 17 == 0) ? R"(["api_closed"]})" : "[]}";
}

void binding(std::string& s, int i)
{
    static const char* const statuses[] = {"active", "active", "paused", "stopped", "error"};
    s += R"({"id":")" + uuid(1, i) + R"(","name":"Binding )" + std::to_string(i) + R"(","status":")";
    s += statuses[i % 5];
    s += R"(","version":)" + std::to_string(1 + i % 11) + R"(,"running":)";
    // True exactly for the first two entries of the status table, the active ones, so the table
    // and this test must change together.
    s += (i % 5 < 2) ? "true" : "false";
    s += R"(,"collecting":false,"collect_data":true,"range_lot_base":"0.010","range_period":120,)"
         R"("available_lots":["0.010","0.050","0.100"],"position_state":"open",)"
         R"("updated_at":"2026-12-20T08:00:00.123456Z","created_at":"2026-11-02T10:15:00Z",)"
         R"("last_activity_at":null,"leg_a":)";
    leg(s, i, 0);
    s += R"(,"leg_b":)";
    leg(s, i, 1);
    s += '}';
}

void position(std::string& s, int i, int bindings, int revision)
{
    const int b = i % bindings;
    // Only odd positions move. Position 1 has a mark price of 27011.07 at revision 0 and 27085.07
    // at revision 2, and its loss grows by the same 74, while the entry price stays.
    const int moved = (i % 2) ? revision * 37 : 0;
    s += R"({"binding_id":")" + uuid(1, b) + R"(","exchange":")";
    s += EXCHANGES[i % 6];
    s += R"(","symbol":"SYM)" + std::to_string(b) + R"(USDT","side":")";
    s += (i % 2) ? "short" : "long";
    s += R"(","size_base":")" + num(i % 40, i % 1000, 3) + R"(","entry_avg_price":")" +
         num(27000 + i % 900, i % 100, 2) + R"(","mark_price":")" + num(27010 + i % 900 + moved, (i * 7) % 100, 2) +
         R"(","unrealized_pnl":"-)" + num(i % 50 + moved, (i * 13) % 10000000, 7) +
         R"(","opened_at":"2026-12-01T10:20:30.123456Z","fees":"0.0421","margin_usd":"135.60","rev":7})";
}

void order(std::string& s, int i, int bindings, int revision)
{
    static const char* const statuses[] = {"filled", "open", "partially_filled", "canceled", "pending"};
    const int b = i % bindings;
    s += R"({"id":")" + uuid(2, i) + R"(","binding_id":")" + uuid(1, b) + R"(","exchange":")";
    s += EXCHANGES[(i + 1) % 6];
    s += R"(","symbol":"SYM)" + std::to_string(b) + R"(USDT","side":")";
    s += (i % 2) ? "sell" : "buy";
    s += R"(","type":"limit","purpose":")";
    s += (i % 3) ? "entry" : "exit";
    s += R"(","status":")";
    // The statuses repeat after five revisions: order 1 is open at revision 0, partially_filled at
    // 1 and open again at 5. The sum is an index, so it must not be negative.
    s += statuses[(i + ((i % 2) ? revision : 0)) % 5];
    s += R"(","qty":")" + num(i % 40, i % 1000, 3) + R"(","filled_qty":")" + num(i % 40, i % 1000, 3) +
         R"(","price":")" + num(27000 + i % 900, i % 100, 2) + R"(","created_at":"2026-12-20T07:55:00.981234Z"})";
}

void per_binding_blocks(std::string& s, int bindings)
{
    // The comma goes before the key, so a block must follow an earlier member. With no bindings it
    // still writes an empty array.
    const auto each = [&](const char* key, auto&& write) {
        s += ",\"";
        s += key;
        s += "\":[";
        for (int i = 0; i < bindings; ++i) {
            if (i) s += ',';
            write(i);
        }
        s += ']';
    };
    each("totals", [&](int i) {
        s += R"({"binding_id":")" + uuid(1, i) + R"(","realized_pnl":")" + num(i % 70, i % 100, 2) +
             R"(","unrealized_pnl":"-1.25","total_pnl":"3.40","fees":"1.68","funding":"-0.0246",)"
             R"("by_quote":[{"quote":"USDT","realized_pnl":"4.65","volume_quote":"1356.65","quote_is_usd":true}],)"
             R"("usd":{"realized_pnl":"4.65","total_pnl":"3.40","complete":true},"orders_count":12})";
    });
    each("ranges", [&](int i) {
        s += R"({"binding_id":")" + uuid(1, i) +
             R"(","entry_line":"0.00185","exit_line":"-0.00020",)"
             R"("conv_entry_line":"0.0011","lot_base":"0.010","period":120})";
    });
    each("live_spreads", [&](int i) {
        // The number runs from 100 to 999, so the value stays between 0.00100 and 0.00999.
        s += R"({"binding_id":")" + uuid(1, i) + R"(","div_entry":"0.00)" + std::to_string(100 + i % 900) +
             R"(","conv_entry":"-0.00045","lot_base":"0.010"})";
    });
    each("funding", [&](int i) {
        s += R"({"binding_id":")" + uuid(1, i) +
             R"(","funding":{"leg_a":{"rate":"0.0001","next_ts_ms":1766304000000,"interval_h":8},"leg_b":null}})";
    });
}

}  // namespace

std::string large_state_frame(int bindings, int positions, int orders, int revision)
{
    std::string s;
    // The defaults reserve 6,600,000 bytes up front, which spares repeated copying as the string
    // grows.
    s.reserve(static_cast<std::size_t>(bindings) * 1500 + static_cast<std::size_t>(positions + orders) * 600);
    s += R"({"type":"state","data":{"ts_ms":1766300000000,"bindings":[)";
    for (int i = 0; i < bindings; ++i) {
        if (i) s += ',';
        binding(s, i);
    }
    s += R"(],"positions":[)";
    for (int i = 0; i < positions; ++i) {
        if (i) s += ',';
        // The writer takes a remainder by this count, so zero is replaced by 1.
        position(s, i, bindings > 0 ? bindings : 1, revision);
    }
    s += R"(],"orders":[)";
    for (int i = 0; i < orders; ++i) {
        if (i) s += ',';
        order(s, i, bindings > 0 ? bindings : 1, revision);
    }
    s += ']';
    per_binding_blocks(s, bindings);
    s += R"(,"pair_blocks":[],"leg_stats":[],"alerts":[{"ts_ms":1766300000100,"kind":"commission_low",)"
         R"("threshold_usd":"5"}],"notices":[],"commission_block":false,"executor_down":false,)"
         R"("executor_down_exchanges":[]}})";
    return s;
}

}  // namespace qv::testkit
