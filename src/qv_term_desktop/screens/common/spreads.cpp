#include "qv_term_desktop/screens/common/spreads.h"

#include <algorithm>

namespace qv::widgets {

using wire::Decimal;

Decimal recip_gross(const Decimal& gross)
{
    const Decimal one(1);
    const Decimal base = one + gross;
    if (base.sign() <= 0) {
        return gross;
    }
    return one / base - one;
}

std::optional<std::pair<Decimal, Decimal>> live_spread_pair(const contracts::LiveSpreadView* live, bool divergence)
{
    if (!live || !live->conv_entry || !live->div_entry) {
        return std::nullopt;
    }
    if (divergence) {
        return std::pair{recip_gross(*live->div_entry), *live->conv_entry};
    }
    return std::pair{*live->conv_entry, recip_gross(*live->div_entry)};
}

bool is_reciprocal(QStringView direction, QStringView purpose)
{
    return (direction == u"a_long_b_short") == (purpose == u"entry");
}

QString fmt_countdown(qint64 next_ts_ms, qint64 now_ms)
{
    // Whole seconds left, rounded down; the past is 0.
    const qint64 seconds = std::max<qint64>(0, (next_ts_ms - now_ms) / 1000);
    // Written out by hand: the screener rewrites thousands of countdowns every second.
    QString text = QString::number(seconds / 3600);
    const auto two_digits = [&text](qint64 value) {
        text += QLatin1Char(':');
        text += QChar(char16_t(u'0' + value / 10));
        text += QChar(char16_t(u'0' + value % 10));
    };
    two_digits((seconds % 3600) / 60);
    two_digits(seconds % 60);
    return text;
}

}  // namespace qv::widgets
