/*
 * Turns the scanned rows into the lines of one page and answers what a row offers. Search, sort
 * and paging take and return plain row lists, so they come before flatten, which wraps the rows as
 * lines; related blocks are then inserted into or removed from those lines by parent key. For a
 * block, a leg and its market ids are chosen first, and the rows found per market are merged into
 * the children to insert. A missing value is carried as an empty variant, not as zero, so sorting
 * and colouring can tell the two apart. The last functions read plan limits and service texts,
 * with a fallback where an entry is absent.
 */
#include "qv_term_desktop/screens/screener/screener_rows.h"

#include "qv_term_desktop/runtime/i18n/placeholders.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/paging.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <QRegularExpression>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace qv::screens::screener {
namespace {

// The pointer leads into the row passed in, so it is valid only while that row lives and is
// unchanged.
const Leg* first_leg(const Row& row)
{
    return row.legs.isEmpty() ? nullptr : &row.legs.front();
}

// An absent number becomes the empty alternative, which sort_rows puts last; a real 0 stays a
// value and is sorted among the others.
SortValue number(const std::optional<Decimal>& value)
{
    return value ? SortValue(*value) : SortValue();
}

// Search words of a row, lower-cased, empty ones dropped.
QStringList search_words(const Row& row)
{
    QStringList words;
    auto add = [&words](const QString& word) {
        if (!word.isEmpty()) {
            words << word.toLower();
        }
    };
    // Each field goes in as one word, even with spaces inside. A name "Foo Bar" is therefore found
    // by "foo" but not by "bar".
    add(row.base_asset);
    add(row.processor.name.value_or(QString()));
    add(row.processor.code.value_or(QString()));
    for (const Leg& leg : row.legs) {
        add(leg.ticker);
        add(leg.exchange);
        add(leg.exchange_code);
        add(leg.tv_ticker);
    }
    return words;
}

// Both values must hold the same alternative and neither may be empty, or std::get throws.
// sort_rows ensures this: it sets empty values aside first, and one column yields only one kind.
bool less(const SortValue& a, const SortValue& b)
{
    if (const auto* x = std::get_if<Decimal>(&a)) {
        return *x < std::get<Decimal>(b);
    }
    return std::get<QString>(a) < std::get<QString>(b);
}

}  // namespace

QList<Leg> history_legs(const Row& row)
{
    QList<Leg> legs;
    // Only the first two legs count, and those without funding are skipped, so the result holds
    // zero to two legs and its indexes need not match row.legs.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, row.legs.size()); ++i) {
        if (row.legs[i].funding) {
            legs << row.legs[i];
        }
    }
    return legs;
}

QList<std::array<QString, 3>> history_rows(const qv::screener::HistoryResult& result)
{
    QList<std::array<QString, 3>> rows;
    for (const auto& e : result.episodes) {
        QString time =
            e.funding_next ? text::to_user_tz(*e.funding_next).toString(QStringLiteral("dd.MM HH:mm")) : DASH;
        // The list is empty only while the first episode is handled, so that one alone gets the
        // mark. It gets it even when its time is missing and shows as a dash.
        if (rows.isEmpty()) {
            time += QStringLiteral(" · ") + t(u"screener.history.current");
        }
        rows.push_back({time, e.funding_rate ? signed_fixed(*e.funding_rate, 4) : DASH,
                        e.period_hours ? text::num(*e.period_hours) : DASH});
    }
    return rows;
}

// An index out of range and an empty link both give none, so a returned link is never empty.
std::optional<QString> link_for(const Row& row, qsizetype leg_index)
{
    if (leg_index < 0 || leg_index >= row.legs.size()) {
        return std::nullopt;
    }
    const auto& link = row.legs[leg_index].link_tool;
    if (!link || link->isEmpty()) {
        return std::nullopt;
    }
    return link;
}

QList<Row> filter_rows(const QList<Row>& rows, const QString& query)
{
    // Splitting on runs of white space and skipping empty parts leaves no tokens for a blank
    // query, and then all rows pass unchanged.
    const QStringList tokens =
        query.trimmed().toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (tokens.isEmpty()) {
        return rows;
    }
    QList<Row> out;
    for (const Row& row : rows) {
        const QStringList words = search_words(row);
        // All tokens must match, but each may match a different word. "btc fo" keeps a row with
        // base asset BTC and processor name Foo, while "tc" alone does not match BTC, since only
        // beginnings count.
        const bool pass = std::all_of(tokens.begin(), tokens.end(), [&words](const QString& token) {
            return std::any_of(words.begin(), words.end(), [&token](const QString& w) { return w.startsWith(token); });
        });
        if (pass) {
            out << row;
        }
    }
    return out;
}

// Price, funding, volume and update time come from the first leg only; the spread, difference and
// lifetime columns come from the row's metrics. A column with no case here gives no value, so
// sorting by it leaves the rows in their order.
SortValue sort_value(const Row& row, int col)
{
    const Leg* leg = first_leg(row);
    const auto* funding = leg && leg->funding ? &*leg->funding : nullptr;
    const qv::screener::Metrics& m = row.metrics;
    switch (col) {
    case PROCESSOR_COL:
        // A missing name becomes an empty text, which is still a value: such a row sorts first
        // ascending and last descending, not always last like a missing number.
        return row.processor.name.value_or(QString()).toLower();
    case BINDING_COL:
        return row.base_asset.toLower();
    case PRICE_COL:
        return leg ? number(leg->last_price) : SortValue();
    case FUNDING_COL:
        return funding ? number(funding->rate) : SortValue();
    case FUNDING_8H_COL:
        return funding ? number(funding->rate_8h) : SortValue();
    case VOLUME_COL:
        return leg ? number(leg->volume_24h_usd) : SortValue();
    case LIFETIME_COL:
        return number(m.lifetime_minutes);
    case SPREAD_COL:
        return number(m.spread_last_pct);
    case SPREAD_BA_COL:
        return number(m.spread_bid_ask_pct);
    case FUNDING_DIFF_COL:
        return number(m.funding_diff_8h);
    case TIME_DIFF_COL:
        return number(m.time_diff_minutes);
    case UPDATED_COL:
        // The time is compared as milliseconds since the epoch, which makes it independent of time
        // zone. An invalid time counts as missing.
        if (leg && leg->updated_at && leg->updated_at->isValid()) {
            return Decimal(static_cast<long long>(leg->updated_at->toMSecsSinceEpoch()));
        }
        return {};
    default:
        return {};
    }
}

// Reads the same value that sorting uses, so colour and order cannot disagree. A column outside
// SIGNED_COLS gives none even when it holds a number.
std::optional<Decimal> signed_value(const Row& row, int col)
{
    if (std::find(SIGNED_COLS.begin(), SIGNED_COLS.end(), col) == SIGNED_COLS.end()) {
        return std::nullopt;
    }
    const SortValue v = sort_value(row, col);
    if (const auto* d = std::get_if<Decimal>(&v)) {
        return *d;
    }
    return std::nullopt;
}

// Values are worked out once per row and sorted together with the row's index, so rows are copied
// only when the result is built. With A 5, B none, C 7, D 5, ascending gives A D C B and
// descending C A D B.
QList<Row> sort_rows(const QList<Row>& rows, int col, bool desc)
{
    std::vector<std::pair<SortValue, qsizetype>> valued;
    QList<Row> missing;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SortValue v = sort_value(rows[i], col);
        if (std::holds_alternative<std::monostate>(v)) {
            missing << rows[i];
        } else {
            valued.emplace_back(std::move(v), i);
        }
    }
    std::stable_sort(valued.begin(), valued.end(), [desc](const auto& a, const auto& b) {
        // Descending swaps the operands instead of reversing the result, so rows with equal values
        // keep their incoming order in both directions.
        return desc ? less(b.first, a.first) : less(a.first, b.first);
    });
    QList<Row> out;
    out.reserve(rows.size());
    for (const auto& [value, index] : valued) {
        out << rows[index];
    }
    out << missing;
    return out;
}

QList<Row> page_rows(const QList<Row>& rows, int page, int per_page)
{
    return text::page_slice(rows, page, per_page);
}

// An unset parent_key is what marks a line as a result row; expand_related searches for its parent
// by that.
QList<FlatRow> flatten(const QList<Row>& rows)
{
    QList<FlatRow> flat;
    flat.reserve(rows.size());
    for (const Row& row : rows) {
        flat << FlatRow{row, std::nullopt, false, false};
    }
    return flat;
}

QList<FlatRow> collapse_related(const QList<FlatRow>& flat, const QString& parent_key)
{
    QList<FlatRow> out;
    for (const FlatRow& line : flat) {
        // An unset parent_key differs from any key, so result rows stay, the parent among them.
        // The block's header, children and closing line all carry the key and go together.
        if (line.parent_key != parent_key) {
            out << line;
        }
    }
    return out;
}

QList<FlatRow> expand_related(const QList<FlatRow>& flat, const QString& parent_key, const QList<Row>& children)
{
    // Dropping an open block first means that expanding the same parent again replaces its lines
    // instead of doubling them.
    QList<FlatRow> out = collapse_related(flat, parent_key);
    const auto parent = std::find_if(out.begin(), out.end(), [&parent_key](const FlatRow& line) {
        // Only a result row can be the parent. A child in another block may have the same key and
        // must not get a block nested under it.
        return !line.parent_key && line.row.key == parent_key;
    });
    // When the parent is not among the lines, for example after a page change, nothing is
    // inserted, and its old block is already gone.
    if (parent == out.end()) {
        return out;
    }
    // The row is copied out because inserting into the list below may move its storage and leave
    // the iterator invalid. The position is likewise taken before the first insert.
    const Row parent_row = parent->row;
    QList<FlatRow> inserted;
    inserted << FlatRow{parent_row, parent_key, true, false};
    for (const Row& child : children) {
        inserted << FlatRow{child, parent_key, false, false};
    }
    inserted << FlatRow{parent_row, parent_key, false, true};
    // For lines P, Q and children a, b of P, the position is 1 and the result is P, header, a, b,
    // separator, Q. With no children the header and separator still go in.
    const qsizetype at = std::distance(out.begin(), parent) + 1;
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        out.insert(at + i, inserted[i]);
    }
    return out;
}

QString leg_choice_label(const Leg& leg)
{
    return leg_label(leg) + QStringLiteral(" (") + market_label(leg.market_type) + QLatin1Char(')');
}

QList<qsizetype> related_legs(const Row& row)
{
    QList<qsizetype> legs;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, row.legs.size()); ++i) {
        if (!row.legs[i].related_options.isEmpty()) {
            legs << i;
        }
    }
    return legs;
}

// Preference runs from the wanted id, to the row's own processor, to the first option. With
// options 3, 5, 9 and processor 5, wanting 9 gives 9 and wanting 4 gives 5; with processor 7 and
// nothing wanted the result is 3.
std::optional<std::int64_t> related_option_id(const Row& row, qsizetype leg_index, std::optional<std::int64_t> wanted)
{
    if (leg_index < 0 || leg_index >= row.legs.size()) {
        return std::nullopt;
    }
    const auto& options = row.legs[leg_index].related_options;
    if (options.isEmpty()) {
        return std::nullopt;
    }
    auto offers = [&options](std::int64_t id) {
        return std::any_of(options.begin(), options.end(), [id](const auto& o) { return o.processor_id == id; });
    };
    if (wanted && offers(*wanted)) {
        return wanted;
    }
    if (offers(row.processor.id)) {
        return row.processor.id;
    }
    return options.front().processor_id;
}

std::optional<std::pair<qsizetype, std::int64_t>> default_related_choice(const Row& row)
{
    const QList<qsizetype> legs = related_legs(row);
    if (legs.isEmpty()) {
        return std::nullopt;
    }
    // The dereference holds because related_legs returns only valid indexes of legs with options,
    // and for those related_option_id always finds an id.
    return std::make_pair(legs.front(), *related_option_id(row, legs.front()));
}

QList<std::int64_t> related_option_ids(const Row& row, qsizetype leg_index, const QList<std::int64_t>& wanted)
{
    // An empty choice stays empty and gets no fallback; only a choice whose ids are all no longer
    // offered is replaced below.
    if (leg_index < 0 || leg_index >= row.legs.size() || wanted.isEmpty()) {
        return {};
    }
    QList<std::int64_t> ids;
    // Walking the options, not the wanted ids, gives the result the options' order. Options 3, 5,
    // 9 with wanted 9, 4, 3 yield 3, 9.
    for (const auto& option : row.legs[leg_index].related_options) {
        if (wanted.contains(option.processor_id) && !ids.contains(option.processor_id)) {
            ids << option.processor_id;
        }
    }
    if (ids.isEmpty()) {
        if (const auto fallback = related_option_id(row, leg_index)) {
            ids << *fallback;
        }
    }
    return ids;
}

QList<Row> merge_related(const QList<std::int64_t>& chosen,
                         const std::vector<std::pair<std::int64_t, QList<Row>>>& by_market)
{
    QList<Row> out;
    QSet<QString> seen;
    for (std::int64_t id : chosen) {
        for (const auto& [processor, rows] : by_market) {
            if (processor != id) {
                continue;
            }
            for (const Row& row : rows) {
                // A row found under several markets stays where it first appeared, so the order of
                // chosen decides. With chosen 9, 3, where 9 has x, y and 3 has y, z, the result is
                // x, y, z with y taken from 9. A chosen id without an entry adds nothing.
                if (!seen.contains(row.key)) {
                    seen.insert(row.key);
                    out << row;
                }
            }
        }
    }
    return out;
}

QString related_markets_text(const QStringList& labels)
{
    return labels.isEmpty() ? t(u"screener.related.none") : labels.join(QStringLiteral(", "));
}

// A code that the limits do not list counts as allowed, so with an empty list every feature is
// open. If a code is listed twice, the first entry decides.
bool feature_allowed(const Limits& limits, const QString& code)
{
    for (const auto& [name, limit] : limits) {
        if (name == code) {
            return limit.allowed;
        }
    }
    return true;
}

bool related_allowed(const Limits& limits)
{
    return feature_allowed(limits, QLatin1String(FEATURE_RELATED));
}

std::optional<QString> service_text(const Texts& texts, const QString& key)
{
    for (const auto& [name, text] : texts) {
        if (name == key) {
            return text;
        }
    }
    return std::nullopt;
}

QString fill_known(const QString& text, const QVariantMap& values)
{
    // One pass, so a value that itself holds braces is never filled again.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QString out;
    qsizetype done = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const auto value = values.constFind(m.captured(1));
        // An unknown name is skipped without moving done, so its text is copied along with the
        // next piece. "{a} of {b}" with only a = 5 gives "5 of {b}".
        if (value == values.constEnd()) {
            continue;
        }
        out += QStringView(text).mid(done, m.capturedStart() - done);
        out += i18n::value_text(*value);
        done = m.capturedEnd();
    }
    out += QStringView(text).mid(done);
    return out;
}

QString plan_unavailable_text(const Texts& texts, const QString& plan_name)
{
    if (const auto text = service_text(texts, QStringLiteral("plan_unavailable"))) {
        const QString filled = fill_known(*text, {{QStringLiteral("plan_name"), plan_name}});
        // A service text that is absent or comes out empty falls back to the built-in message, so
        // the user is not shown a blank notice.
        if (!filled.isEmpty()) {
            return filled;
        }
    }
    return t(u"screener.locked", {{QStringLiteral("plan"), plan_name}});
}

QString related_locked_text(const Texts& texts)
{
    const auto text = service_text(texts, QStringLiteral("related_not_allowed"));
    // This text is used as written, without filling placeholders; an empty one is treated like an
    // absent one.
    return text && !text->isEmpty() ? *text : t(u"screener.related.locked");
}

}  // namespace qv::screens::screener
