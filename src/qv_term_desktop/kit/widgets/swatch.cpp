/*
 * Converts colours between hex text, hue-saturation-value and stored records. Text enters through
 * parse_hex, which gives the one lower-case "#rrggbb" form that the slicing in to_hsv relies on,
 * while from_hsv clamps its input so that hex_color gets channels of 0..255. from_record applies
 * the same parser and clamp_alpha to stored data, and to_record writes a swatch out as it stands.
 */
#include "qv_term_desktop/kit/widgets/swatch.h"

#include <algorithm>
#include <cmath>

namespace qv::widgets {

namespace {

// Rounds half to even (the default floating-point rounding mode), unlike qRound and lround.
int round_even(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// ASCII only, so digits of other scripts are refused here and toInt later sees plain hex.
bool is_hex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Each channel must be within 0..255 to fill exactly two digits; 5 becomes "05".
QString hex_color(int r, int g, int b)
{
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'));
}

}  // namespace

int Swatch::alpha255() const
{
    // The struct does not bound alpha, so the result is clamped: 120 would give 306 and becomes
    // 255.
    return std::clamp(round_even(alpha * 255.0 / 100.0), 0, 255);
}

std::optional<QString> parse_hex(QStringView text)
{
    QStringView code = text.trimmed();
    if (code.startsWith(u'#')) code = code.mid(1);
    if (code.size() != 6 && code.size() != 3) return std::nullopt;
    if (!std::all_of(code.begin(), code.end(), is_hex)) return std::nullopt;
    QString digits = code.toString().toLower();
    if (digits.size() == 3) {
        const QString short_form = digits;
        digits.clear();
        // Each digit is doubled: "f80" becomes "ff8800".
        for (QChar c : short_form) digits += QString(2, c);
    }
    return QLatin1Char('#') + digits;
}

Hsv to_hsv(QStringView color)
{
    const QString code = parse_hex(color).value_or(QStringLiteral("#000000"));
    const double r = code.mid(1, 2).toInt(nullptr, 16) / 255.0;
    const double g = code.mid(3, 2).toInt(nullptr, 16) / 255.0;
    const double b = code.mid(5, 2).toInt(nullptr, 16) / 255.0;
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    const double delta = hi - lo;
    Hsv out;
    out.v = hi;
    out.s = hi > 0 ? delta / hi : 0.0;
    // A grey has no spread between its channels; its hue stays 0 and the divisions by delta are
    // avoided.
    if (delta > 0) {
        double h;
        if (hi == r)
            h = std::fmod((g - b) / delta, 6.0);
        else if (hi == g)
            h = (b - r) / delta + 2.0;
        else
            h = (r - g) / delta + 4.0;
        h /= 6.0;
        // fmod keeps the sign of its dividend, so a red with more blue than green comes out
        // negative. "#ff0080" gives about -0.084 here and ends at about 0.916.
        if (h < 0) h += 1.0;
        out.h = h;
    }
    return out;
}

QString from_hsv(double h, double s, double v)
{
    h = std::clamp(h, 0.0, 1.0);
    s = std::clamp(s, 0.0, 1.0);
    v = std::clamp(v, 0.0, 1.0);
    if (h >= 1.0) h = 0.0;
    // The hue circle has six sectors, and f is the position within one. Hue 0.25 at full
    // saturation and value scales to 1.5: sector 1 with f 0.5, so red is q = 0.5, green 1 and blue
    // 0, giving "#80ff00".
    const double scaled = h * 6.0;
    const int sector = static_cast<int>(std::floor(scaled)) % 6;
    const double f = scaled - std::floor(scaled);
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    double r = v, g = t, b = p;
    switch (sector) {
    case 0:
        r = v;
        g = t;
        b = p;
        break;
    case 1:
        r = q;
        g = v;
        b = p;
        break;
    case 2:
        r = p;
        g = v;
        b = t;
        break;
    case 3:
        r = p;
        g = q;
        b = v;
        break;
    case 4:
        r = t;
        g = p;
        b = v;
        break;
    default:
        r = v;
        g = p;
        b = q;
        break;
    }
    return hex_color(round_even(r * 255.0), round_even(g * 255.0), round_even(b * 255.0));
}

int clamp_alpha(double value)
{
    // Handled before the cast, which is undefined for such values. Positive infinity gives the
    // maximum; negative infinity and NaN give the minimum.
    if (!std::isfinite(value)) return value > 0 ? ALPHA_MAX : ALPHA_MIN;
    // Clamped while still a double, so the cast is in range: 55.9 gives 55 and 3 gives 10.
    return static_cast<int>(std::clamp(std::trunc(value), double(ALPHA_MIN), double(ALPHA_MAX)));
}

std::optional<Swatch> from_record(const wire::Json& record)
{
    if (!record.is_object()) return std::nullopt;
    const auto color = record.find("color");
    if (color == record.end() || !color->is_string()) return std::nullopt;
    const auto code = parse_hex(QString::fromStdString(color->get<std::string>()));
    if (!code) return std::nullopt;
    int alpha = ALPHA_MAX;
    const auto stored = record.find("alpha");
    // A stored 500 becomes 100 and -5 becomes 10, but 55.0 is a floating-point number in JSON and
    // leaves the default.
    if (stored != record.end() && stored->is_number_integer()) {
        // Read wide first: a huge stored number must clamp, not wrap.
        alpha = stored->is_number_unsigned() ? clamp_alpha(static_cast<double>(stored->get<std::uint64_t>()))
                                             : clamp_alpha(static_cast<double>(stored->get<std::int64_t>()));
    }
    return Swatch{*code, alpha};
}

wire::Json to_record(const Swatch& swatch)
{
    wire::Json record = wire::Json::object();
    record["color"] = swatch.color.toStdString();
    record["alpha"] = swatch.alpha;
    return record;
}

}  // namespace qv::widgets
