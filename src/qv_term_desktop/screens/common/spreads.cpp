#include "qv_term_desktop/screens/common/spreads.h"

#include <algorithm>
#include <iterator>

namespace qv::screens::common {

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

namespace {

// The countdown's characters, from the last digit backwards, into a buffer of its own.
class CountdownText {
public:
    CountdownText(qint64 next_ts_ms, qint64 now_ms)
    {
        // Whole seconds left, rounded down; the past is 0.
        const qint64 seconds = std::max<qint64>(0, (next_ts_ms - now_ms) / 1000);
        char16_t* const end = buf_ + std::size(buf_);
        char16_t* p = end;
        const auto two_digits = [&p](qint64 value) {
            *--p = char16_t(u'0' + value % 10);
            *--p = char16_t(u'0' + value / 10);
            *--p = u':';
        };
        two_digits(seconds % 60);
        two_digits((seconds % 3600) / 60);
        qint64 hours = seconds / 3600;
        do {
            *--p = char16_t(u'0' + hours % 10);
            hours /= 10;
        } while (hours != 0);
        view_ = QStringView(p, end);
    }
    CountdownText(const CountdownText&) = delete;  // the view points into this object
    CountdownText& operator=(const CountdownText&) = delete;
    QStringView view() const { return view_; }

private:
    char16_t buf_[32];
    QStringView view_;
};

}  // namespace

// Written out by hand: the screener rewrites thousands of countdowns every second.
QString fmt_countdown(qint64 next_ts_ms, qint64 now_ms)
{
    return CountdownText(next_ts_ms, now_ms).view().toString();
}

void append_countdown(QString& out, qint64 next_ts_ms, qint64 now_ms)
{
    out += CountdownText(next_ts_ms, now_ms).view();
}

}  // namespace qv::screens::common
