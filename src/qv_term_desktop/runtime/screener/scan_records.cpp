/*
 * Ties the JSON members of the screener's answers to record fields through one schema per type,
 * and saves work on a leg's related options, which repeat from leg to leg. The options codec
 * compares the raw bytes with lists read lately on the same thread. On a match it moves the token
 * iterator past the list and shares the known items; otherwise it reads the list and stores it
 * with its byte and token counts. The schemas nest, so a scan result reaches this codec through
 * its rows and their legs.
 */
#include "qv_term_desktop/runtime/screener/scan_records.h"

#include "qv_term_desktop/wire/value_tokens.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qv::wire {

namespace {

using Options = QList<screener::RelatedOption>;
using ListOfOptions = ListCodec<Options, screener::RelatedOption>;

// The related options of the last few lists read on this thread, with the bytes each was read
// from and how many of the parser's tokens they make. Lists longer than MOST_BYTES are not kept.
class RecentOptions {
public:
    // The slots are filled in turn: a fifth list replaces the first, even if the first was matched
    // a moment ago.
    static constexpr std::size_t KEPT = 4;
    static constexpr std::size_t MOST_BYTES = 2048;

    struct Kept {
        std::string bytes;
        std::uint32_t tokens = 0;
        unsigned flags = 0;
        Options list;
    };

    // The kept list whose bytes stand at `at`, where the document's tokens end at `end`.
    const Kept* find(const char* at, const char* end, unsigned flags) const noexcept
    {
        const auto left = static_cast<std::size_t>(end - at);
        for (const Kept& k : kept_) {
            // A slot not yet filled has empty bytes, which would match anything, so it is passed
            // over. Comparing leading bytes is enough: kept bytes run from the opening bracket to
            // its closing one, so no longer list can begin with them.
            if (k.flags == flags && !k.bytes.empty() && k.bytes.size() <= left &&
                std::memcmp(at, k.bytes.data(), k.bytes.size()) == 0) {
                return &k;
            }
        }
        return nullptr;
    }
    void keep(std::string_view bytes, std::uint32_t tokens, unsigned flags, const Options& list)
    {
        if (bytes.size() > MOST_BYTES) {
            return;
        }
        Kept& k = kept_[next_];
        next_ = (next_ + 1) % KEPT;
        // Copied, because the view points into the document being read, which may be gone by the
        // next lookup.
        k.bytes.assign(bytes);
        k.tokens = tokens;
        k.flags = flags;
        k.list = list;
    }

private:
    std::array<Kept, KEPT> kept_;
    std::size_t next_ = 0;
};

}  // namespace

void Codec<Options>::read(od::value& v, Options& out, unsigned flags)
{
    // One store per thread, so lookups and replacements need no lock.
    thread_local RecentOptions recent;
    const char* start = v.raw_json_token().data();
    if (*start != '[') {
        ListOfOptions::read(v, out, flags);  // fails as not a list
        return;
    }
    od::json_iterator& tokens = detail::value_tokens(v);
    const od::token_position first = tokens.position();
    const char* const end = reinterpret_cast<const char*>(tokens.peek_last()) + 1;
    // Equal bytes make equal tokens: the known list's are jumped over at once.
    if (const RecentOptions::Kept* known = recent.find(start, end, flags)) {
        // The iterator must end up where a full read would leave it, or the next member would be
        // read from the wrong place; hence both the byte length and the token count. If the jump
        // is refused, the list is read in full below.
        if (detail::skip_value(tokens, start, end, static_cast<std::uint32_t>(known->bytes.size()), known->tokens)) {
            // Copying a QList shares its storage, so legs with equal lists hold the same items
            // until one list is changed.
            out = known->list;
            return;
        }
    }
    ListOfOptions::read(v, out, flags);
    // The list's last token is its closing bracket.
    const od::token_position now = tokens.position();
    // Token now - 1 is the last one consumed: with first at 40 and now at 57, token 56 is looked
    // at and 17 tokens are stored.
    const char* last = now > first ? reinterpret_cast<const char*>(tokens.peek(now - 1)) : nullptr;
    // Stored only when that token is a closing bracket within the document, since a wrong end
    // would send later jumps astray. A bracket 80 bytes after the start gives a length of 81.
    if (last && last >= start && last < end && *last == ']') {
        recent.keep({start, static_cast<std::size_t>(last + 1 - start)}, static_cast<std::uint32_t>(now - first), flags,
                    out);
    }
}

}  // namespace qv::wire

namespace qv::screener {

using wire::field;
using wire::REQUIRED;

// Built at the first call, once even if threads race, and then shared for the rest of the run; the
// schemas below work the same way. A member added to the struct must be listed here too, or it is
// not read.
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

// Only exchange_id is required. The struct starts market_kind as "perp" and stablecoin as true, so
// an unset value is not empty or false there.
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

// Every part is required: the ids start at 0 in the struct, and an identity with a gap would name
// no pair or a different one.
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

// The legs must be present, but their number is not stated here; code that takes the first as MAX
// and the second as MIN relies on the list holding two.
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

// Nothing is required, so a ttl_seconds of 0 may have been sent or may be the struct's starting
// value.
const wire::Schema<CacheInfo>& CacheInfo::schema()
{
    using M = CacheInfo;
    static const wire::Schema<M> s("CacheInfo", field("status", &M::status), field("ttl_seconds", &M::ttl_seconds));
    return s;
}

// limit is optional because 0 has a meaning of its own and must stay distinct from no limit given.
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

// options may be left out, which callers see as the empty list that keeps their earlier choices.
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
