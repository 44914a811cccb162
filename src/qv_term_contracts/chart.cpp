#include "qv_term_contracts/chart.h"

#include <limits>

namespace qv::wire {

std::optional<std::int64_t> parse_int_key(std::string_view text) noexcept
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        at = 1;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number so the smallest int64 fits too.
    std::int64_t value = 0;
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        if (value < (MIN + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == MIN) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

}  // namespace qv::wire

namespace qv::contracts {

const wire::Schema<SpreadCandleView>& SpreadCandleView::schema()
{
    static const wire::Schema<SpreadCandleView> s("SpreadCandleView",
        wire::field("ts", &SpreadCandleView::ts, wire::REQUIRED),
        wire::field("open", &SpreadCandleView::open, wire::REQUIRED),
        wire::field("high", &SpreadCandleView::high, wire::REQUIRED),
        wire::field("low", &SpreadCandleView::low, wire::REQUIRED),
        wire::field("close", &SpreadCandleView::close, wire::REQUIRED),
        wire::field("sample_count", &SpreadCandleView::sample_count),
        wire::field("closed", &SpreadCandleView::closed));
    return s;
}

const wire::Schema<BandsPoint>& BandsPoint::schema()
{
    static const wire::Schema<BandsPoint> s("BandsPoint",
        wire::field("ts", &BandsPoint::ts, wire::REQUIRED),
        wire::field("basis", &BandsPoint::basis, wire::REQUIRED),
        wire::field("upper", &BandsPoint::upper, wire::REQUIRED),
        wire::field("lower", &BandsPoint::lower, wire::REQUIRED));
    return s;
}

const wire::Schema<ChartView>& ChartView::schema()
{
    static const wire::Schema<ChartView> s("ChartView",
        wire::field("binding_id", &ChartView::binding_id, wire::REQUIRED),
        wire::field("grid_mode", &ChartView::grid_mode, wire::REQUIRED),
        wire::field("axis", &ChartView::axis, wire::REQUIRED),
        wire::field("tf", &ChartView::tf),
        wire::field("lot_base", &ChartView::lot_base),
        wire::field("period", &ChartView::period),
        wire::field("mults", &ChartView::mults),
        wire::field("candles", &ChartView::candles),
        wire::field("current", &ChartView::current),
        wire::field("bands", &ChartView::bands),
        wire::field("available_lots", &ChartView::available_lots),
        wire::field("long_label", &ChartView::long_label),
        wire::field("short_label", &ChartView::short_label));
    return s;
}

const wire::Schema<ChartTick>& ChartTick::schema()
{
    static const wire::Schema<ChartTick> s("ChartTick",
        wire::field("binding_id", &ChartTick::binding_id, wire::REQUIRED),
        wire::field("current", &ChartTick::current),
        wire::field("band", &ChartTick::band));
    return s;
}

}  // namespace qv::contracts
