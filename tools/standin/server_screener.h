#pragma once

// The screener side of the service behind the sign-in base address ("/screener..."): meta data
// with the plan's limits and texts, a catalogue of the market's exchanges in the four market
// types, templates and presets that can be made, renamed, edited and deleted, scans ranked from
// the live market with the template's filters applied, related rows, favourites, funding
// history, leg lookup, alerts that fire from the live metrics behind an event cursor, and the
// blacklist. Refusals as the service words them: plan limits, a scan rate cap with Retry-After,
// not found.

#include "server_http.h"

#include "qv_term_desktop/runtime/screener/alert_records.h"
#include "qv_term_desktop/runtime/screener/meta_records.h"
#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/runtime/screener/template_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace qv::standin {

class World;

// Scans one user may ask in SCAN_CAP_WINDOW_MS before the service answers 429.
inline constexpr int SCAN_CAP = 60;
inline constexpr std::int64_t SCAN_CAP_WINDOW_MS = 60'000;

class ScreenerDesk {
public:
    // `scale` multiplies the rows of every scan.
    ScreenerDesk(const World& world, int scale);

    static bool serves(const QString& path);
    HttpResponse handle(const HttpRequest& request, std::int64_t now_ms);

    // The rows of one processor under a template, ranked (also used by related and favourites).
    QList<screener::Row> rank(const QString& mode, std::int64_t processor_id, const screener::TemplateDetail& filters,
                              std::int64_t now_ms) const;

private:
    struct Processor {
        std::int64_t id;
        QString mode;
        QString code;
        QString name;
        bool spot_second;  // the MIN leg is a spot market
    };
    struct StoredAlert {
        screener::Alert alert;
        screener::Identity identity;
        std::int64_t last_fired_ms = 0;
    };

    HttpResponse templates(const HttpRequest& r, const QStringList& parts);
    HttpResponse presets(const HttpRequest& r, const QStringList& parts);
    HttpResponse scan(const HttpRequest& r, std::int64_t now_ms);
    HttpResponse related(const HttpRequest& r, std::int64_t now_ms);
    HttpResponse favorites(const HttpRequest& r, const QStringList& parts, std::int64_t now_ms);
    HttpResponse history(const HttpRequest& r, std::int64_t now_ms) const;
    HttpResponse legs(const HttpRequest& r) const;
    HttpResponse alerts(const HttpRequest& r, const QStringList& parts, std::int64_t now_ms);
    HttpResponse blacklist(const HttpRequest& r);

    screener::Meta meta() const;
    screener::Catalog catalog() const;
    const Processor& processor(std::int64_t id) const;
    screener::TemplateDetail& template_of(std::int64_t id);
    std::optional<screener::Row> row_of(const screener::Identity& identity, std::int64_t now_ms) const;
    std::optional<double> metric(const StoredAlert& alert, std::int64_t now_ms) const;
    void fire_alerts(std::int64_t now_ms);
    bool blacklisted(const QString& market_kind, std::int64_t exchange_id, const QString& ticker) const;

    const World& world_;
    int scale_;
    std::vector<Processor> processors_;
    std::map<std::int64_t, screener::TemplateDetail> templates_;
    std::map<std::int64_t, screener::Preset> presets_;
    QList<screener::Identity> favorites_;
    std::map<std::int64_t, StoredAlert> alerts_;
    std::deque<screener::AlertEvent> events_;
    std::map<std::int64_t, screener::BlacklistItem> blacklist_;
    std::map<std::int64_t, std::pair<std::int64_t, QString>> blacklist_keys_;  // id -> exchange id, ticker
    std::deque<std::int64_t> scans_ms_;
    std::int64_t next_id_ = 1;
    std::int64_t next_event_ = 1;
};

}  // namespace qv::standin
