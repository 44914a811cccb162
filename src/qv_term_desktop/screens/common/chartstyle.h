#pragma once

// The colours of the spread charts and the way a binding's charts are drawn, kept in the
// sections "chart_style" and "chart_view" of the per-user "layout.json" beside the keys other
// parts of the program keep there. One set for all bindings; `revision` tells live charts that
// a colour changed so they re-apply it.

#include "qv_term_desktop/kit/widgets/swatch.h"
#include "qv_term_desktop/wire/json.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <string_view>

namespace qv::screens::common {

inline const QStringList ROLES{QStringLiteral("entry"), QStringLiteral("exit")};
inline const QStringList KINDS{QStringLiteral("candles"), QStringLiteral("line")};
inline const QStringList SHOWS{QStringLiteral("entry"), QStringLiteral("exit"), QStringLiteral("both"),
                               QStringLiteral("combined")};

// The line colour of a role's chart when nothing is stored; a role other than the two takes the
// entry colour.
QString line_default(QStringView role);
// The default opacity of a range step's bands: 80, 65, 50, 40, 30 for steps 1..5, else 50.
int band_alpha_default(int step);

struct ViewPrefs {
    int tf = 1;                                // candle timeframe in minutes
    QString kind = QStringLiteral("candles");  // "candles" or "line"
    QString show = QStringLiteral("both");     // "entry", "exit", "both", "combined"

    friend bool operator==(const ViewPrefs&, const ViewPrefs&) = default;
};

// A snapshot of the "chart_style" section that answers with defaults where nothing valid is stored.
class Style {
public:
    explicit Style(wire::Json section = wire::Json::object());

    const wire::Json& section() const { return section_; }
    Swatch line(QStringView role) const;
    Swatch candle(QStringView role, bool rising, const QString& fallback) const;
    Swatch band(int step, bool upper, const QString& fallback) const;

private:
    wire::Json section_;
};

Style style();
Swatch line(QStringView role);
Swatch candle(QStringView role, bool rising, const QString& fallback);
Swatch band(int step, bool upper, const QString& fallback);

// The saves return whether the file was written. A failed write is logged (once per section
// until a write succeeds again), the change stays in effect for this process and is written
// again with the next save; callers that have a status line report the false.
bool save_line(QStringView role, const Swatch& swatch);
bool save_candle(QStringView role, bool rising, const Swatch& swatch);
bool save_band(int step, bool upper, const Swatch& swatch);

// The stored view, every member validated against its set and then normalised.
ViewPrefs view();
// "combined" needs the line kind: with any other kind it becomes "both".
ViewPrefs normalized(const ViewPrefs& prefs);
bool save_view(const ViewPrefs& prefs);

// The number of saves of "chart_style" or "chart_view" made by this process.
int revision();

// --- the file, shared with the level styles ---

// The per-user "layout.json".
QString layout_path();
// Its top-level object (empty when missing or broken) with the sections this process could not
// write laid over it.
wire::Json read_layout(const QString& path);
// Replaces only the top-level keys of `sections` (together with sections still pending from an
// earlier failed write) on a freshly read copy of the file. False when the write failed; the
// sections then stay pending.
bool write_sections(const QString& path, const wire::Json& sections);

}  // namespace qv::screens::common
