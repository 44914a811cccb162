#include "qv_term_contracts/chart.h"

namespace qv::contracts {

const wire::Schema<SpreadCandleView>& SpreadCandleView::schema()
{
    static const wire::Schema<SpreadCandleView> s(
        "SpreadCandleView", wire::field("ts", &SpreadCandleView::ts, wire::REQUIRED),
        wire::field("open", &SpreadCandleView::open, wire::REQUIRED),
        wire::field("high", &SpreadCandleView::high, wire::REQUIRED),
        wire::field("low", &SpreadCandleView::low, wire::REQUIRED),
        wire::field("close", &SpreadCandleView::close, wire::REQUIRED),
        wire::field("sample_count", &SpreadCandleView::sample_count), wire::field("closed", &SpreadCandleView::closed));
    return s;
}

const wire::Schema<BandsPoint>& BandsPoint::schema()
{
    static const wire::Schema<BandsPoint> s("BandsPoint", wire::field("ts", &BandsPoint::ts, wire::REQUIRED),
                                            wire::field("basis", &BandsPoint::basis, wire::REQUIRED),
                                            wire::field("upper", &BandsPoint::upper, wire::REQUIRED),
                                            wire::field("lower", &BandsPoint::lower, wire::REQUIRED));
    return s;
}

const wire::Schema<ChartView>& ChartView::schema()
{
    static const wire::Schema<ChartView> s(
        "ChartView", wire::field("binding_id", &ChartView::binding_id, wire::REQUIRED),
        wire::field("grid_mode", &ChartView::grid_mode, wire::REQUIRED),
        wire::field("axis", &ChartView::axis, wire::REQUIRED), wire::field("tf", &ChartView::tf),
        wire::field("lot_base", &ChartView::lot_base), wire::field("period", &ChartView::period),
        wire::field("mults", &ChartView::mults), wire::field("candles", &ChartView::candles),
        wire::field("current", &ChartView::current), wire::field("bands", &ChartView::bands),
        wire::field("available_lots", &ChartView::available_lots), wire::field("long_label", &ChartView::long_label),
        wire::field("short_label", &ChartView::short_label));
    return s;
}

const wire::Schema<ChartTick>& ChartTick::schema()
{
    static const wire::Schema<ChartTick> s(
        "ChartTick", wire::field("binding_id", &ChartTick::binding_id, wire::REQUIRED),
        wire::field("current", &ChartTick::current), wire::field("band", &ChartTick::band));
    return s;
}

}  // namespace qv::contracts
