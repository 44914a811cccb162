#pragma once

// The REST client of the screener service (paths "/screener..." under the sign-in base
// address), with the operations the home list needs: resolving binding legs to the screener's
// instruments and reading one instrument's funding history. Every request carries `lang`; a
// refusal is a ScreenerApiError, a request without a reply an ApiError with status 0.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/account/rest_session.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/screener/screener_records.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace qv::net {
struct HttpReply;
}

namespace qv::screener {

inline constexpr const char* CODE_UNAUTHORIZED = "unauthorized";
inline constexpr const char* CODE_RATE_LIMITED = "rate_limited";
inline constexpr const char* CODE_UNAVAILABLE = "unavailable";
inline constexpr const char* CODE_PLAN_LIMIT = "plan_limit";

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

// The error of a reply outside 2xx: the service's detail (else the body text, else the
// reason phrase), its code (else one taken from 401, 429 or 503) and params.
ScreenerApiError screener_refusal(const net::HttpReply& reply);

using ScreenerApiOptions = rest_session::Options<15000>;

class ScreenerApiClient {
public:
    // `lang` gives the interface language at the moment of each request.
    explicit ScreenerApiClient(ScreenerApiOptions options, std::function<QString()> lang = {});
    virtual ~ScreenerApiClient() = default;

    // One entry per asked leg in the same order: the instrument, or none where the screener
    // knows none. A reply without a `legs` list gives an empty list.
    virtual async::Task<QList<std::optional<LegInstrument>>> legs(QList<LegKey> keys);
    virtual async::Task<HistoryResult> history(std::int64_t exchange_id, QString ticker);

    void aclose() { session_.close(); }

private:
    rest_session::Session session_;
    std::function<QString()> lang_;
};

}  // namespace qv::screener
