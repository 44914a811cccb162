/*
 * Holds the fixed colour palettes, finds them by name, remembers which one is active and derives
 * further colours and small stylesheets from it. A name goes through resolve to a palette;
 * set_active stores a copy of the palette it is given and points the shared active pointer at that
 * copy; colors then serves it to the banner and row helpers. Until something has been activated,
 * colors answers with LEGACY. The colour arithmetic goes through rgb_of, which reads any colour it
 * cannot parse as black.
 */
#include "qv_term_desktop/kit/design/tokens.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <deque>

namespace qv::design {

// The initialisers must follow the order in which Palette declares its fields, as C++ demands for
// designated initialisers. Here border and surface_3 have the same value, so a border drawn on
// that surface does not show.
const Palette INK{
    .name = QStringLiteral("ink"),
    .title = QStringLiteral("Contrast"),
    .note = QStringLiteral("black canvas as in the logo, white accent, maximum separation"),
    .dark = true,
    .icon = QStringLiteral("sun"),
    .bg = QStringLiteral("#000000"),
    .surface = QStringLiteral("#0a0a0a"),
    .surface_2 = QStringLiteral("#161616"),
    .surface_3 = QStringLiteral("#242424"),
    .border = QStringLiteral("#242424"),
    .border_strong = QStringLiteral("#3d3d3d"),
    .text = QStringLiteral("#e8e8e8"),
    .text_muted = QStringLiteral("#a6a6a6"),
    .text_faint = QStringLiteral("#6e6e6e"),
    .header_text = QStringLiteral("#e8e8e8"),
    .accent = QStringLiteral("#ffffff"),
    .accent_text = QStringLiteral("#000000"),
    .select_fill = QStringLiteral("#5b8fc9"),
    .profit = QStringLiteral("#22c55e"),
    .loss = QStringLiteral("#ef4444"),
    .profit_soft = QStringLiteral("#5aa17c"),
    .loss_soft = QStringLiteral("#c76f68"),
    .warn = QStringLiteral("#eab308"),
    .info = QStringLiteral("#60a5fa"),
    .neutral = QStringLiteral("#d4d4d4"),
};

// The accent equals the text colour and accent_text equals the canvas, so a checked button appears
// as the page inverted. Change these values in pairs to keep that contrast.
const Palette LINEN{
    .name = QStringLiteral("linen"),
    .title = QStringLiteral("Linen, day"),
    .note = QStringLiteral("a canvas quieter than white and slightly warm; a warm near-black instead "
                           "of typographic black"),
    .dark = false,
    .icon = QStringLiteral("sunset"),
    .bg = QStringLiteral("#f7f6f3"),
    .surface = QStringLiteral("#f3f2ee"),
    .surface_2 = QStringLiteral("#eae8e2"),
    .surface_3 = QStringLiteral("#e0ded6"),
    .border = QStringLiteral("#e3e1da"),
    .border_strong = QStringLiteral("#c0bdb3"),
    .text = QStringLiteral("#1c1b19"),
    .text_muted = QStringLiteral("#47453f"),
    .text_faint = QStringLiteral("#79776f"),
    .header_text = QStringLiteral("#1c1b19"),
    .accent = QStringLiteral("#1c1b19"),
    .accent_text = QStringLiteral("#f7f6f3"),
    .select_fill = QStringLiteral("#5b8fc9"),
    .profit = QStringLiteral("#0f8f52"),
    .loss = QStringLiteral("#cc2b22"),
    .profit_soft = QStringLiteral("#3d7d5c"),
    .loss_soft = QStringLiteral("#a8544c"),
    .warn = QStringLiteral("#a45c07"),
    .info = QStringLiteral("#1b5fb0"),
    .neutral = QStringLiteral("#1c1b19"),
};

// Built on the same pairs as linen: accent follows text, and accent_text follows bg.
const Palette SAND{
    .name = QStringLiteral("sand"),
    .title = QStringLiteral("Sand, evening"),
    .note = QStringLiteral("a sandy canvas and warm dark-brown text, the most beige"),
    .dark = false,
    .icon = QStringLiteral("moon"),
    .bg = QStringLiteral("#f3ead7"),
    .surface = QStringLiteral("#efe4cd"),
    .surface_2 = QStringLiteral("#e7dabf"),
    .surface_3 = QStringLiteral("#dccdad"),
    .border = QStringLiteral("#ded0b4"),
    .border_strong = QStringLiteral("#bda878"),
    .text = QStringLiteral("#241f14"),
    .text_muted = QStringLiteral("#514831"),
    .text_faint = QStringLiteral("#857a5e"),
    .header_text = QStringLiteral("#241f14"),
    .accent = QStringLiteral("#241f14"),
    .accent_text = QStringLiteral("#f3ead7"),
    .select_fill = QStringLiteral("#5b8fc9"),
    .profit = QStringLiteral("#0d7d47"),
    .loss = QStringLiteral("#bf2a1f"),
    .profit_soft = QStringLiteral("#3a7355"),
    .loss_soft = QStringLiteral("#9e4d43"),
    .warn = QStringLiteral("#96580a"),
    .info = QStringLiteral("#1a5490"),
    .neutral = QStringLiteral("#241f14"),
};

// Serves as the fallback of colors while no palette is active. It is not in the list from
// palettes, so looking up its name finds nothing and resolve("legacy") gives the default palette.
const Palette LEGACY{
    .name = QStringLiteral("legacy"),
    .title = QStringLiteral("As it was"),
    .note = QStringLiteral("the application's colours from before the design layer"),
    .dark = true,
    .icon = QStringLiteral("sun"),
    .bg = QStringLiteral("#181818"),
    .surface = QStringLiteral("#181818"),
    .surface_2 = QStringLiteral("#1e1e21"),
    .surface_3 = QStringLiteral("#27272b"),
    .border = QStringLiteral("#2b2b30"),
    .border_strong = QStringLiteral("#3d3d44"),
    .text = QStringLiteral("#dddddd"),
    .text_muted = QStringLiteral("#9aa0aa"),
    .text_faint = QStringLiteral("#6b6b6b"),
    .header_text = QStringLiteral("#dddddd"),
    .accent = QStringLiteral("#5b8fc9"),
    .accent_text = QStringLiteral("#ffffff"),
    .select_fill = QStringLiteral("#528ccd"),
    .profit = QStringLiteral("#2ecc71"),
    .loss = QStringLiteral("#e74c3c"),
    .profit_soft = QStringLiteral("#5aa17c"),
    .loss_soft = QStringLiteral("#c76f68"),
    .warn = QStringLiteral("#f1c40f"),
    .info = QStringLiteral("#5b8fc9"),
    .neutral = QStringLiteral("#dddddd"),
};

namespace {

using RoleField = QString Palette::*;

// Ties a role's name to the Palette member that holds its colour, so that a string can select a
// field.
struct RoleEntry {
    const char* name;
    RoleField field;
};

// The one list behind role, is_role and role_names, whose order it also sets. The names double as
// placeholders in the stylesheet template, so renaming one here means renaming it there. A colour
// field left out would read as the text colour through role, and its placeholder would stay
// unfilled.
constexpr RoleEntry ROLES[] = {
    {"bg", &Palette::bg},
    {"surface", &Palette::surface},
    {"surface_2", &Palette::surface_2},
    {"surface_3", &Palette::surface_3},
    {"border", &Palette::border},
    {"border_strong", &Palette::border_strong},
    {"text", &Palette::text},
    {"text_muted", &Palette::text_muted},
    {"text_faint", &Palette::text_faint},
    {"header_text", &Palette::header_text},
    {"accent", &Palette::accent},
    {"accent_text", &Palette::accent_text},
    {"select_fill", &Palette::select_fill},
    {"profit", &Palette::profit},
    {"loss", &Palette::loss},
    {"profit_soft", &Palette::profit_soft},
    {"loss_soft", &Palette::loss_soft},
    {"warn", &Palette::warn},
    {"info", &Palette::info},
    {"neutral", &Palette::neutral},
};

// Exact, case-sensitive search; null means the name is not a role. The pointer leads into a
// constant table and stays valid for the whole run.
const RoleEntry* role_entry(QStringView field)
{
    for (const auto& entry : ROLES) {
        if (field == QLatin1String(entry.name)) return &entry;
    }
    return nullptr;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Reads what QColor accepts, such as #rrggbb or a colour name, and drops any alpha. The rgba(...)
// text made by rgba below is not among these forms, so passing it back in gives black.
Rgb rgb_of(QStringView color)
{
    const QColor c(color.toString());
    if (!c.isValid()) return {};
    return {c.red(), c.green(), c.blue()};
}

// Every palette ever made active, so that pointers handed out stay valid for the process.
std::deque<Palette>& kept_palettes()
{
    // A deque, because adding at its end leaves references to existing elements valid; a vector
    // could move them and break the pointers handed out.
    static std::deque<Palette> kept;
    return kept;
}

// Null until the first activation; afterwards it points into kept_palettes and does not become
// null again.
const Palette* g_active = nullptr;

}  // namespace

// The plate's fourth number is an alpha out of 255, so 200 lets a little of the chart through; in
// ink the plate is {0, 0, 0, 200}. The overlay opacity here, 0.55, is separate from the 0.62 of
// plot_bg_overlay, and changing one leaves the other as it is.
ChartColors Palette::chart() const
{
    const Rgb c = rgb_of(bg);
    return ChartColors{
        .plot_bg = bg,
        .plot_bg_overlay = rgba(bg, 0.55),
        .plate_rgba = {c.r, c.g, c.b, 200},
        .plate_text = text,
        .grid = border,
        .axis = text_faint,
        .axis_text = text,
        .crosshair = text_faint,
        .up = profit,
        .down = loss,
        .backfill = text_faint,
    };
}

QString Palette::plot_bg_overlay() const
{
    return rgba(bg, 0.62);
}

// An unknown name yields the text colour, not an empty string, so the result can always be put in
// a stylesheet. Ask is_role first where a wrong name has to be noticed.
QString Palette::role(QStringView field) const
{
    const RoleEntry* entry = role_entry(field);
    return entry ? this->*(entry->field) : text;
}

bool Palette::is_role(QStringView field)
{
    return role_entry(field) != nullptr;
}

const QList<QString>& Palette::role_names()
{
    static const QList<QString> names = [] {
        QList<QString> out;
        for (const auto& entry : ROLES) out.append(QString::fromLatin1(entry.name));
        return out;
    }();
    return names;
}

// The order is the cycle next_palette walks. The list is constant and lives for the whole run, so
// pointers and references to its elements may be kept.
const QList<Palette>& palettes()
{
    static const QList<Palette> all{INK, LINEN, SAND};
    return all;
}

const Palette* find_palette(QStringView name)
{
    for (const Palette& p : palettes()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// Current names win, then four earlier names are mapped (paper and day to linen, coal and
// coal-safe to ink), and anything else, the empty name included, becomes the default.
const Palette& resolve(QStringView name)
{
    if (const Palette* p = find_palette(name)) return *p;
    QStringView mapped = DEFAULT;
    if (name == u"paper" || name == u"day") {
        mapped = u"linen";
    } else if (name == u"coal" || name == u"coal-safe") {
        mapped = u"ink";
    }
    // Dereferenced without a check, so linen, ink and whatever DEFAULT names must stay in
    // palettes.
    return *find_palette(mapped);
}

const Palette& next_palette(QStringView name)
{
    const Palette& current = resolve(name);
    const QList<Palette>& all = palettes();
    for (qsizetype i = 0; i < all.size(); ++i) {
        // The remainder wraps the end round to the start: from sand at index 2 of 3, (2 + 1) % 3
        // is 0, which is ink. An unknown name has been resolved by now, so it steps on from the
        // default.
        if (all[i].name == current.name) return all[(i + 1) % all.size()];
    }
    return all.front();
}

// Keeps its own copy, so the caller's palette may be short-lived. The search compares whole
// palettes, not names: switching back and forth reuses the stored copies, while a changed palette
// under an old name gets a new one.
void set_active(const Palette* palette)
{
    if (!palette) {
        // The active palette is never reset once the design layer is on.
        return;
    }
    auto& kept = kept_palettes();
    for (const Palette& p : kept) {
        if (p == *palette) {
            g_active = &p;
            return;
        }
    }
    kept.push_back(*palette);
    g_active = &kept.back();
}

const Palette* active()
{
    return g_active;
}

// Never null, unlike active. A reference obtained earlier goes on showing the old palette after a
// switch, so fetch it again when repainting.
const Palette& colors()
{
    return g_active ? *g_active : LEGACY;
}

// Opacity is written with two decimals and a point whatever the system locale, as stylesheets
// need. It is not clamped, so pass 0 to 1.
QString rgba(const QString& color, double opacity)
{
    const Rgb c = rgb_of(color);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.r).arg(c.g).arg(c.b).arg(QString::number(opacity, 'f', 2));
}

// Blends per channel; weight 1 gives color, 0 gives ground. For #ef4444 on black at 0.16, red is
// 239 * 0.16 = 38.24, so 38, and green and blue are 10.88, so 11: #260b0b.
QString mix(QStringView color, QStringView ground, double weight)
{
    weight = std::clamp(weight, 0.0, 1.0);
    const Rgb a = rgb_of(color);
    const Rgb b = rgb_of(ground);
    // std::nearbyint follows the default rounding mode: to nearest, ties to even.
    auto channel = [weight](int x, int y) {
        const double v = std::nearbyint(x * weight + y * (1.0 - weight));
        return std::clamp(static_cast<int>(v), 0, 255);
    };
    // Each channel is padded to two hex digits; without that, 11 would come out as "b" and shorten
    // the colour.
    return QStringLiteral("#%1%2%3")
        .arg(channel(a.r, b.r), 2, 16, QLatin1Char('0'))
        .arg(channel(a.g, b.g), 2, 16, QLatin1Char('0'))
        .arg(channel(a.b, b.b), 2, 16, QLatin1Char('0'));
}

namespace {

// Returns bare declarations, with no selector, for both banner sheets. The last semicolon matters,
// as banner_qss writes another declaration straight after it.
QString banner_ground(QStringView color)
{
    const Palette& p = colors();
    return QStringLiteral("background: %1; border-left: 3px solid %2;").arg(mix(color, p.bg, 0.16), color.toString());
}

}  // namespace

QString banner_qss(QStringView color)
{
    return QStringLiteral("QLabel { %1 color: %2; padding: 5px 10px; font-weight: bold; }")
        .arg(banner_ground(color), colors().text);
}

// The frame must carry this object name, or no rule matches. Labels directly inside are made
// transparent because the application sheet gives every widget a background, which would cover the
// tint. The arguments are filled in one pass, so a percent sign in the name is not taken for a
// placeholder.
QString banner_frame_qss(QStringView color, QStringView name)
{
    const QString n = name.toString();
    return QStringLiteral("QFrame#%1 { %2 }\n"
                          "QFrame#%1 > QLabel { background: transparent; color: %3; padding: 5px 0px; "
                          "font-weight: bold; }")
        .arg(n, banner_ground(color), colors().text);
}

// An opaque blend, not a translucent one: in ink, #eab308 over #0a0a0a at 0.18 gives #32280a.
QString external_row_bg()
{
    const Palette& p = colors();
    return mix(p.warn, p.surface, 0.18);
}

}  // namespace qv::design
