#include "qv_term_desktop/runtime/screener/scan_records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace qv::wire {

namespace {

using Options = QList<screener::RelatedOption>;
using ListOfOptions = ListCodec<Options, screener::RelatedOption>;

// The related options of the last few lists read on this thread, with the bytes each was read
// from. Lists longer than MOST_BYTES are never kept.
class RecentOptions {
public:
    static constexpr std::size_t KEPT = 4;
    static constexpr std::size_t MOST_BYTES = 2048;
    // Up to this many bytes may be read from any place of a document: that much room follows
    // its last byte.
    static constexpr std::size_t LOOKAHEAD = READ_PADDING;

    // Whether the list at `at` begins as a kept one does: only then is it worth taking whole.
    bool may_be_known(const char* at, unsigned flags) const noexcept
    {
        for (const Kept& k : kept_) {
            if (k.flags == flags && !k.bytes.empty() &&
                std::memcmp(at, k.bytes.data(), std::min(k.bytes.size(), LOOKAHEAD)) == 0) {
                return true;
            }
        }
        return false;
    }
    const Options* find(std::string_view bytes, unsigned flags) const noexcept
    {
        for (const Kept& k : kept_) {
            if (k.flags == flags && std::string_view(k.bytes) == bytes) {
                return &k.list;
            }
        }
        return nullptr;
    }
    void keep(std::string_view bytes, unsigned flags, const Options& list)
    {
        if (bytes.empty() || bytes.size() > MOST_BYTES) {
            return;
        }
        Kept& k = kept_[next_];
        next_ = (next_ + 1) % KEPT;
        k.bytes.assign(bytes);
        k.flags = flags;
        k.list = list;
    }

private:
    struct Kept {
        std::string bytes;
        unsigned flags = 0;
        Options list;
    };
    std::array<Kept, KEPT> kept_;
    std::size_t next_ = 0;
};

// The bytes of the list that began at `start` and was read just now: up to its closing bracket,
// which the reader's next token follows with only blanks between. Empty when the list was the
// document's last value.
std::string_view bytes_read(od::value& v, const char* start)
{
    const char* next = nullptr;
    if (v.current_location().get(next) != simdjson::SUCCESS || next <= start) {
        return {};
    }
    const std::string_view bytes = trim_token({start, static_cast<std::size_t>(next - start)});
    return bytes.ends_with(']') ? bytes : std::string_view();
}

// Reads a list that has been passed over already, from its bytes alone. A document has room to
// read after any of its bytes, so the list's bytes are read where they stand; the document's
// own parser is busy, so another one reads them.
Options read_again(std::string_view bytes, unsigned flags)
{
    struct Read {
        Options list;
        unsigned flags;
    } read{{}, flags};
    const simdjson::padded_string_view json(bytes.data(), bytes.size(), bytes.size() + READ_PADDING);
    const auto into = [](od::value& v, void* out) {
        auto& r = *static_cast<Read*>(out);
        ListOfOptions::read(v, r.list, r.flags);
    };
    if (bytes.size() > RecentOptions::MOST_BYTES) {
        od::parser parser;  // a large list leaves no large buffers behind
        detail::read_padded(parser, json, into, &read, nullptr);
    } else {
        thread_local od::parser parser;
        detail::read_padded(parser, json, into, &read, nullptr);
    }
    return std::move(read.list);
}

}  // namespace

void Codec<Options>::read(od::value& v, Options& out, unsigned flags)
{
    thread_local RecentOptions recent;
    const char* start = v.raw_json_token().data();
    if (*start != '[' || !recent.may_be_known(start, flags)) {
        ListOfOptions::read(v, out, flags);
        if (*start == '[') {
            recent.keep(bytes_read(v, start), flags, out);
        }
        return;
    }
    od::array array;
    std::string_view bytes;
    if (const auto error = v.get_array().get(array)) {
        fail_json(error);
    }
    if (const auto error = array.raw_json().get(bytes)) {
        fail_json(error);
    }
    bytes = trim_token(bytes);  // up to the next token, blanks included
    if (const Options* known = recent.find(bytes, flags)) {
        out = *known;
        return;
    }
    out = read_again(bytes, flags);
    recent.keep(bytes, flags, out);
}

}  // namespace qv::wire

namespace qv::screener {

using wire::field;
using wire::REQUIRED;

const wire::Schema<LegFunding>& LegFunding::schema()
{
    using M = LegFunding;
    static const wire::Schema<M> s("LegFunding", field("rate", &M::rate), field("rate_8h", &M::rate_8h),
                                   field("period_hours", &M::period_hours), field("next_at", &M::next_at));
    return s;
}

const wire::Schema<RelatedOption>& RelatedOption::schema()
{
    using M = RelatedOption;
    static const wire::Schema<M> s("RelatedOption", field("market_type", &M::market_type, REQUIRED),
                                   field("processor_id", &M::processor_id, REQUIRED),
                                   field("processor_code", &M::processor_code),
                                   field("display_name", &M::display_name));
    return s;
}

const wire::Schema<Leg>& Leg::schema()
{
    using M = Leg;
    static const wire::Schema<M> s(
        "Leg", field("rank_role", &M::rank_role), field("exchange_id", &M::exchange_id, REQUIRED),
        field("exchange", &M::exchange), field("exchange_code", &M::exchange_code),
        field("exchange_type", &M::exchange_type), field("market_kind", &M::market_kind),
        field("market_type", &M::market_type), field("ticker", &M::ticker), field("tv_ticker", &M::tv_ticker),
        field("quote", &M::quote), field("prefix", &M::prefix), field("stablecoin", &M::stablecoin),
        field("last_price", &M::last_price), field("last_price_raw", &M::last_price_raw), field("bid1", &M::bid1),
        field("ask1", &M::ask1), field("volume_24h_usd", &M::volume_24h_usd),
        field("volume_24h_raw", &M::volume_24h_raw), field("funding", &M::funding), field("updated_at", &M::updated_at),
        field("link_tool", &M::link_tool), field("related_options", &M::related_options));
    return s;
}

const wire::Schema<Identity>& Identity::schema()
{
    using M = Identity;
    static const wire::Schema<M> s(
        "Identity", field("processor_id", &M::processor_id, REQUIRED), field("ticker_max", &M::ticker_max, REQUIRED),
        field("exchange_id_max", &M::exchange_id_max, REQUIRED), field("ticker_min", &M::ticker_min, REQUIRED),
        field("exchange_id_min", &M::exchange_id_min, REQUIRED));
    return s;
}

const wire::Schema<Metrics>& Metrics::schema()
{
    using M = Metrics;
    static const wire::Schema<M> s(
        "Metrics", field("spread_last_pct", &M::spread_last_pct), field("spread_bid_ask_pct", &M::spread_bid_ask_pct),
        field("funding_diff_8h", &M::funding_diff_8h), field("time_diff_minutes", &M::time_diff_minutes),
        field("lifetime_minutes", &M::lifetime_minutes), field("lifetime_open_ended", &M::lifetime_open_ended));
    return s;
}

const wire::Schema<ProcessorRef>& ProcessorRef::schema()
{
    using M = ProcessorRef;
    static const wire::Schema<M> s("ProcessorRef", field("id", &M::id, REQUIRED), field("code", &M::code),
                                   field("name", &M::name));
    return s;
}

const wire::Schema<Row>& Row::schema()
{
    using M = Row;
    static const wire::Schema<M> s("Row", field("key", &M::key, REQUIRED), field("mode", &M::mode, REQUIRED),
                                   field("processor", &M::processor, REQUIRED), field("base_asset", &M::base_asset),
                                   field("identity", &M::identity, REQUIRED), field("legs", &M::legs, REQUIRED),
                                   field("metrics", &M::metrics), field("binding_code", &M::binding_code),
                                   field("tv_formula", &M::tv_formula), field("favorite", &M::favorite),
                                   field("computed_at", &M::computed_at));
    return s;
}

const wire::Schema<CacheInfo>& CacheInfo::schema()
{
    using M = CacheInfo;
    static const wire::Schema<M> s("CacheInfo", field("status", &M::status), field("ttl_seconds", &M::ttl_seconds));
    return s;
}

const wire::Schema<ScanResult>& ScanResult::schema()
{
    using M = ScanResult;
    static const wire::Schema<M> s(
        "ScanResult", field("mode", &M::mode, REQUIRED), field("template_id", &M::template_id, REQUIRED),
        field("processor_ids", &M::processor_ids), field("rows", &M::rows), field("total_found", &M::total_found),
        field("limit", &M::limit), field("computed_at", &M::computed_at), field("cache", &M::cache));
    return s;
}

const wire::Schema<RelatedLeg>& RelatedLeg::schema()
{
    using M = RelatedLeg;
    static const wire::Schema<M> s(
        "RelatedLeg", field("exchange_id", &M::exchange_id, REQUIRED), field("ticker", &M::ticker, REQUIRED),
        field("market_type", &M::market_type, REQUIRED), field("base_asset", &M::base_asset));
    return s;
}

const wire::Schema<RelatedResult>& RelatedResult::schema()
{
    using M = RelatedResult;
    static const wire::Schema<M> s("RelatedResult", field("mode", &M::mode, REQUIRED), field("leg", &M::leg, REQUIRED),
                                   field("options", &M::options), field("rows", &M::rows),
                                   field("computed_at", &M::computed_at));
    return s;
}

const wire::Schema<FavoritesResult>& FavoritesResult::schema()
{
    using M = FavoritesResult;
    static const wire::Schema<M> s("FavoritesResult", field("mode", &M::mode, REQUIRED),
                                   field("processor_ids", &M::processor_ids), field("rows", &M::rows),
                                   field("removed", &M::removed), field("computed_at", &M::computed_at));
    return s;
}

}  // namespace qv::screener
