#pragma once

// The program's colour value for everything the user can recolour: a colour and an opacity, with
// the conversions the colour picker needs and the record form the style files store.

#include "qv_term_desktop/wire/json.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace qv::widgets {

inline constexpr int ALPHA_MIN = 10;  // the lowest opacity in percent
inline constexpr int ALPHA_MAX = 100;
inline constexpr int ALPHA_STEP = 5;  // the opacity slider's step

// The preset colours of the picker, two rows of eight.
inline constexpr std::array<const char*, 16> PRESETS = {
    "#ffffff", "#c9c9c9", "#8f8f8f", "#5a5a5a", "#ef4444", "#f97316", "#eab308", "#22c55e",
    "#14b8a6", "#38bdf8", "#3b82f6", "#8b5cf6", "#d946ef", "#ec4899", "#f43f5e", "#a3e635",
};

// A colour ("#rrggbb", lower case) at an opacity in percent.
struct Swatch {
    QString color;
    int alpha = 100;

    // The opacity on the 0..255 scale, rounded half to even (50 % gives 128, 30 % gives 76).
    int alpha255() const;

    friend bool operator==(const Swatch&, const Swatch&) = default;
};

struct Hsv {
    double h = 0;  // fractions 0..1
    double s = 0;
    double v = 0;
};

// "#rrggbb" in lower case from six or three hex digits (either case, "#" optional, surrounding
// white space ignored); nothing for any other text.
std::optional<QString> parse_hex(QStringView text);
// Hue, saturation and value of a colour; a text that does not parse counts as black.
Hsv to_hsv(QStringView color);
// The colour of hue, saturation and value (each clamped to 0..1, a hue of 1 read as 0); every
// channel rounded half to even.
QString from_hsv(double h, double s, double v);
// The integer part of an opacity, kept within ALPHA_MIN..ALPHA_MAX.
int clamp_alpha(double value);

// A stored {"color", "alpha"} record as a swatch; nothing when "color" is no valid colour. An
// "alpha" that is not an integer reads as 100, one out of range is clamped.
std::optional<Swatch> from_record(const wire::Json& record);
// The record form {"color": "#rrggbb", "alpha": percent}, in that order.
wire::Json to_record(const Swatch& swatch);

}  // namespace qv::widgets

namespace qv {
using widgets::Swatch;
}
