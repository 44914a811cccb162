#pragma once

// The share poster's record: what one deal (a pair block) shows on its poster, which blocks can
// be shared, and the texts the poster writes its numbers and times in. Pure functions only.

#include "qv_term_contracts/views.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <optional>

namespace qv::screens::share {

using wire::Decimal;
using OptDecimal = std::optional<Decimal>;

inline const QSize POSTER_SIZE{1122, 1402};
// The background kinds in the order the dialog offers them; the first is the default.
inline const QStringList BACKGROUNDS{QStringLiteral("glass"), QStringLiteral("rings"), QStringLiteral("lines"),
                                     QStringLiteral("shards"), QStringLiteral("wave")};

// The poster's font families: the brand face for words, the digits face for numbers.
inline constexpr const char* BRAND_FAMILY = "Unbounded";
inline constexpr const char* DIGITS_FAMILY = "Tomorrow";

struct PosterLeg {
    QString exchange;               // exchange code
    QString side;                   // "long", "short" or empty
    QString market;                 // "perp" or "spot"
    std::optional<QString> settle;  // carried, not drawn

    friend bool operator==(const PosterLeg&, const PosterLeg&) = default;
};

struct PosterData {
    QString base;                      // upper case
    QString quote;                     // as the title shows it
    std::optional<QString> direction;  // "convergence", "divergence" or none
    bool is_open = false;
    std::array<PosterLeg, 2> legs;  // leg A, leg B
    Decimal roi_pct;
    Decimal total_usd;
    Decimal margin_usd;
    OptDecimal funding_usd;
    OptDecimal funding_pct;
    OptDecimal entry_spread_pct;
    OptDecimal exit_spread_pct;
    QDateTime opened_at;
    QDateTime moment;  // the closing time, or the moment an open deal's poster shows
    QString referral_url;

    bool profitable() const { return total_usd.sign() >= 0; }
    std::chrono::milliseconds duration() const { return std::chrono::milliseconds(opened_at.msecsTo(moment)); }
};

// The block has both legs, a total, a return, a margin, a direction and an opening time.
bool can_share(const contracts::BindingPairBlock& block);

// The poster record of a block, or none when the block cannot be shared. `live` is the
// binding's row of live spreads (it gives an open deal's exit spread); `now` fixes an open
// deal's moment (the current time when none).
std::optional<PosterData> poster_data(const contracts::BindingPairBlock& block, const QString& referral_url = {},
                                      const contracts::LiveSpreadView* live = nullptr,
                                      const std::optional<QDateTime>& now = std::nullopt);

// The time in position: "2 d 5 h", "3 h 0 min", "0 min"; a negative span counts as none.
QString duration_text(std::chrono::milliseconds delta);

// "bg-<kind>-up.webp" for a profitable deal, "bg-<kind>-down.webp" otherwise.
QString background_file(const QString& kind, bool profitable);
// The folder of the background pictures among the program's data files.
QString posters_dir();
// The full path of a background picture.
QString background_path(const QString& kind, bool profitable);

// Number texts of the poster, each rounded half to even to two decimals.
// "+12.35 %": a sign always.
QString signed_pct_text(const Decimal& value);
// "+1 234.50 USD": a sign always, thousands apart by a blank.
QString signed_usd_text(const Decimal& value);
// "1.25 %", or an empty text without a value.
QString spread_text(const OptDecimal& value);
// "2025-01-31 14:05 UTC", or "31.01.2025 14:05 UTC" in Russian.
QString moment_text(const QDateTime& moment);

}  // namespace qv::screens::share
