#pragma once

// The REST client of the screener service: every request of the screener goes through it, all
// under "/screener" of the sign-in base address. Every request carries `lang` (in the body when
// there is one, else in the query); null members of a body or query are left out. A refused
// reply is a ScreenerApiError with the service's own code vocabulary, a request without a reply
// an ApiError with status 0; a success reply that does not read as its record fails with
// wire::ValidationError. The client never retries and never feeds the account's freeze.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/account/rest_session.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/screener/alert_records.h"
#include "qv_term_desktop/runtime/screener/meta_records.h"
#include "qv_term_desktop/runtime/screener/scan_records.h"
#include "qv_term_desktop/runtime/screener/screener_records.h"
#include "qv_term_desktop/runtime/screener/template_records.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::screener {

inline constexpr const char* CODE_BAD_REQUEST = "bad_request";
inline constexpr const char* CODE_PLAN_LIMIT = "plan_limit";
inline constexpr const char* CODE_NOT_ALLOWED = "not_allowed";
inline constexpr const char* CODE_NOT_FOUND = "not_found";
inline constexpr const char* CODE_DUPLICATE = "duplicate";
inline constexpr const char* CODE_UNAVAILABLE = "unavailable";
inline constexpr const char* CODE_UNAUTHORIZED = "unauthorized";
inline constexpr const char* CODE_RATE_LIMITED = "rate_limited";

// The filter kinds of a template, in the order of TemplateDetail's members of the same names.
inline constexpr std::array<std::string_view, 8> FILTER_KINDS = {
    "exchanges", "quotes", "volume", "freshness", "spread", "lifetime", "funding_rate", "funding_expiry"};

// A refused screener reply; payload = {code, params}.
class ScreenerApiError : public api::ApiError {
public:
    ScreenerApiError(int status, QString detail, QString code, nlohmann::ordered_json params,
                     std::optional<std::int64_t> retry_after);

    const QString& code() const noexcept { return code_; }
    const nlohmann::ordered_json& params() const noexcept { return params_; }
    std::optional<std::int64_t> retry_after() const noexcept { return retry_after_; }
    bool plan_limit() const { return code_ == QLatin1String(CODE_PLAN_LIMIT); }

private:
    QString code_;
    nlohmann::ordered_json params_;
    std::optional<std::int64_t> retry_after_;
};

// The error of a reply outside 2xx: the service's detail (else the first line of the body text,
// cut as api::body_text cuts it, else the reason phrase), its code (else one taken from 401,
// 429 or 503), its params and a Retry-After given in whole seconds.
ScreenerApiError screener_refusal(const net::HttpReply& reply);

using ScreenerApiOptions = qv::account::Options<15000>;

// One value of an alert's trigger: a decimal goes as a JSON string of its digits as parsed, a
// floating number or an integer as a JSON number; null is left out.
using TriggerValue = std::variant<std::nullptr_t, Decimal, double, std::int64_t>;
using TriggerMap = std::vector<std::pair<QString, TriggerValue>>;

// The members of an alert to change; those left empty are not sent.
struct AlertChanges {
    std::optional<TriggerMap> trigger;
    std::optional<bool> is_repeat;
    std::optional<bool> keep_after_done;
    std::optional<bool> is_active;
    std::optional<std::int64_t> repeat_period_minutes;
};

// The MAX and MIN legs of a pair asked about in the alert options.
struct AlertPair {
    std::int64_t exchange_id_max = 0;
    QString ticker_max;
    std::int64_t exchange_id_min = 0;
    QString ticker_min;
};

// One blacklist entry to remove.
struct BlacklistRef {
    QString market_kind;
    std::int64_t id = 0;
};

class ScreenerApiClient {
public:
    using Json = nlohmann::ordered_json;

    // `lang` gives the interface language at the moment of each request.
    explicit ScreenerApiClient(ScreenerApiOptions options, std::function<QString()> lang = {});
    virtual ~ScreenerApiClient();
    ScreenerApiClient(const ScreenerApiClient&) = delete;
    ScreenerApiClient& operator=(const ScreenerApiClient&) = delete;

    async::Task<Meta> meta();
    async::Task<Catalog> catalog();
    async::Task<QList<TemplateSummary>> templates();
    // ("template" itself is a keyword.)
    async::Task<TemplateDetail> get_template(std::int64_t template_id);
    async::Task<TemplateDetail> create_template(QString name);
    async::Task<TemplateSummary> rename_template(std::int64_t template_id, QString name);
    async::Task<> delete_template(std::int64_t template_id);
    async::Task<QList<TemplateSummary>> set_default_template(std::int64_t template_id);
    // Throws std::invalid_argument "unknown filter kind: {kind}" before sending for a kind
    // outside FILTER_KINDS.
    async::Task<TemplateDetail> update_filter(std::int64_t template_id, QString kind, Json body);

    async::Task<QList<Preset>> presets(QString mode);
    async::Task<Preset> create_preset(QString mode, QString name, QList<std::int64_t> processor_ids);
    async::Task<Preset> update_preset(std::int64_t preset_id, std::optional<QString> name,
                                      std::optional<QList<std::int64_t>> processor_ids);
    async::Task<> delete_preset(std::int64_t preset_id);

    async::Task<ScanResult> scan(QString mode, QList<std::int64_t> processor_ids, std::int64_t template_id);
    async::Task<RelatedResult> related(QString mode, std::int64_t template_id, std::int64_t processor_id,
                                       std::int64_t exchange_id, QString ticker, QString market_type,
                                       QString base_asset);
    async::Task<FavoritesResult> favorites(QString mode, std::optional<QList<std::int64_t>> processor_ids = {});
    async::Task<FavoriteToggle> toggle_favorite(Identity identity);
    virtual async::Task<HistoryResult> history(std::int64_t exchange_id, QString ticker);
    // One entry per asked leg in the same order: the instrument, or none where the screener
    // knows none. A reply that is not an object with a list `legs` fails with
    // wire::ValidationError.
    virtual async::Task<QList<std::optional<LegInstrument>>> legs(QList<LegKey> keys);

    async::Task<AlertsResult> alerts();
    async::Task<AlertOptions> alert_options(std::int64_t processor_id, std::optional<AlertPair> pair = {});
    async::Task<AlertEventsResult> alert_events(std::optional<std::int64_t> since = {});
    async::Task<Alert> create_alert(Identity identity, std::int64_t metric_id, std::int64_t type_id, TriggerMap trigger,
                                    bool is_repeat = false, std::optional<std::int64_t> repeat_period_minutes = {},
                                    bool keep_after_done = false);
    async::Task<Alert> update_alert(std::int64_t alert_id, AlertChanges fields);
    async::Task<std::int64_t> delete_alert(std::int64_t alert_id);
    // An empty list sends nothing and returns 0.
    async::Task<std::int64_t> delete_alerts(QList<std::int64_t> alert_ids);
    async::Task<std::int64_t> delete_inactive_alerts();

    async::Task<BlacklistResult> blacklist();
    async::Task<BlacklistAdded> add_blacklist(QString market_kind, std::int64_t exchange_id, QString ticker);
    // An empty list sends nothing and returns 0.
    async::Task<std::int64_t> remove_blacklist(QList<BlacklistRef> items);

    void aclose();

private:
    // A query member; none is left out.
    using QueryItems = QList<QPair<QString, std::optional<QString>>>;

    // Sends one request with `lang` added, answered with the JSON text of a 2xx body ("{}" when
    // empty); raises the refusal or the transport failure.
    async::Task<QByteArray> request(QByteArray method, QString path, QueryItems query = {},
                                    std::optional<Json> body = std::nullopt);
    template <class T>
    async::Task<T> read(QByteArray method, QString path, QueryItems query = {},
                        std::optional<Json> body = std::nullopt);

    QString base_url_;
    std::unique_ptr<net::HttpClient> http_;
    std::function<QString()> lang_;
};

}  // namespace qv::screener
