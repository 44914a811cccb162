#pragma once

// The program's visual vocabulary: colour palettes, chart colours derived from a palette, the
// type scale and the spacing scale, plus the one process-wide active palette.
//
// Widgets read colours through `colors()` at the moment they paint or style themselves and keep
// no palette colours of their own, so a palette switch reaches each of them on its next repaint.

#include <QList>
#include <QString>
#include <QStringView>

#include <array>

namespace qv::design {

// Colours are "#rrggbb" texts with lower-case hexadecimal digits.
struct ChartColors {
    QString plot_bg;
    QString plot_bg_overlay;          // "rgba(r, g, b, 0.55)" of the canvas
    std::array<int, 4> plate_rgba{};  // canvas red, green, blue and alpha 200: value plates
    QString plate_text;
    QString grid;
    QString axis;
    QString axis_text;
    QString crosshair;
    QString up;
    QString down;
    QString backfill;
};

struct Palette {
    QString name;   // key stored in the `palette` preference
    QString title;  // descriptive only; the interface names palettes through the catalogue
    QString note;
    bool dark = false;
    QString icon;  // glyph of the theme button while this palette is active

    QString bg;
    QString surface;
    QString surface_2;
    QString surface_3;
    QString border;
    QString border_strong;
    QString text;
    QString text_muted;
    QString text_faint;
    QString header_text;
    QString accent;
    QString accent_text;
    QString select_fill;
    QString profit;
    QString loss;
    QString profit_soft;
    QString loss_soft;
    QString warn;
    QString info;
    QString neutral;

    ChartColors chart() const;
    // The canvas as "rgba(r, g, b, 0.62)".
    QString plot_bg_overlay() const;

    // The colour of a role given by its field name ("text_muted", "accent", ...). An unknown
    // role gives `text`, so a mistyped role still draws visibly.
    QString role(QStringView field) const;
    static bool is_role(QStringView field);
    // The colour-role names in field order.
    static const QList<QString>& role_names();

    bool operator==(const Palette&) const = default;
};

struct Typography {
    QString brand = QStringLiteral("Unbounded");
    QString brand_fallback = QStringLiteral("Segoe UI Variable Display, Segoe UI, sans-serif");
    QString ui = QStringLiteral("Inter");
    QString ui_fallback = QStringLiteral("Segoe UI, sans-serif");
    QString mono = QStringLiteral("JetBrains Mono");
    QString mono_fallback = QStringLiteral("Cascadia Mono, Consolas, monospace");
    int size_xs = 11;
    int size_sm = 12;
    int size_md = 13;
    int size_lg = 15;
    int size_xl = 18;
    int size_2xl = 24;
    int weight_normal = 400;
    int weight_medium = 500;
    int weight_semibold = 600;
    int weight_bold = 700;

    // Stylesheet font stacks: "\"Family\", fallback list".
    QString ui_stack() const { return stack(ui, ui_fallback); }
    QString mono_stack() const { return stack(mono, mono_fallback); }
    QString brand_stack() const { return stack(brand, brand_fallback); }

private:
    static QString stack(const QString& family, const QString& fallback)
    {
        return QLatin1Char('"') + family + QStringLiteral("\", ") + fallback;
    }
};

struct Metrics {
    int gap_xs = 4;
    int gap_sm = 8;
    int gap_md = 12;
    int gap_lg = 16;
    int radius_sm = 4;
    int radius_md = 6;
    int radius_lg = 8;
    int cell_pad_v = 4;
    int cell_pad_h = 8;
    int line_h = 18;
    int selection_bar = 3;
};

inline const Typography TYPE{};
inline constexpr Metrics METRICS{};

// The palettes. INK, LINEN and SAND are selectable; LEGACY is what `colors()` gives before the
// design layer is applied.
extern const Palette INK;
extern const Palette LINEN;
extern const Palette SAND;
extern const Palette LEGACY;

// The selectable palettes in the cycle order of the theme button: ink, linen, sand.
const QList<Palette>& palettes();
// The selectable palette of exactly that name, or null.
const Palette* find_palette(QStringView name);

inline const QString DEFAULT = QStringLiteral("ink");

// The palette of that name; an earlier name ("paper", "day", "coal", "coal-safe") maps to its
// successor; anything else (also "legacy" and "") gives ink.
const Palette& resolve(QStringView name);
// The palette after `resolve(name)` in the cycle ink -> linen -> sand -> ink.
const Palette& next_palette(QStringView name);

// The process-wide active palette. Only the style runtime sets it. The pointer stays valid for
// the life of the process (palettes are kept, never freed); null until the design layer is on.
void set_active(const Palette* palette);
const Palette* active();
// The active palette, or LEGACY while none is active. The reference stays valid for the life of
// the process.
const Palette& colors();

// A colour at an opacity as "rgba(r, g, b, 0.18)" (opacity with two decimals).
QString rgba(const QString& color, double opacity);

// Blends two "#rrggbb" colours channel by channel: color * weight + ground * (1 - weight), weight
// clamped to 0..1, each channel rounded half to even; lower-case "#rrggbb".
QString mix(QStringView color, QStringView ground, double weight);

// Stylesheet of a banner label tinted by a colour (16 % of it over the canvas, a 3 px left edge
// in the colour itself).
QString banner_qss(QStringView color);
// The same ground and edge for a banner frame with that object name; its direct child labels
// get a transparent ground.
QString banner_frame_qss(QStringView color, QStringView name);
// Ground of table rows that show external orders: the warning colour 18 % into `surface`.
QString external_row_bg();

}  // namespace qv::design
