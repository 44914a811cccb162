/*
 * Turns the binding records into the page the home list displays. pick_rows runs the whole chain:
 * it gathers pointers to the records, narrows them by status, search words and thresholds, orders
 * them and cuts out one page. The values compared on the way come from HomeData, whose pointer
 * lookups answer null for an unknown id. The results point into the caller's lists, which
 * therefore have to stay alive and unchanged for as long as a result is used. The next_ functions
 * work apart from this chain and step a sort state to its successor.
 */
#include "qv_term_desktop/screens/bindings/home_list_select.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/paging.h"

#include <QRegularExpression>

#include <algorithm>

namespace qv::screens::bindings {

using i18n::t;

QList<std::pair<QString, QString>> status_filters()
{
    QList<std::pair<QString, QString>> out = {{FILTER_ALL, t(u"strategies.filter.all")},
                                              {FILTER_NOT_ARCHIVED, t(u"strategies.filter.not_archived")}};
    for (const QString& key : {STATUS_NONE, STATUS_OPEN, STATUS_NO_HEDGE, STATUS_CLOSED, STATUS_ARCHIVED}) {
        out.append({key, status_label(key)});
    }
    return out;
}

// The two collective keys are handled by name; another key is compared with status_key as it
// stands, so one that equals no binding's status gives an empty list.
Views filter_views(const Views& views, const QString& key)
{
    if (key == FILTER_ALL) {
        return views;
    }
    Views out;
    for (const BindingListView* v : views) {
        const QString status = status_key(*v);
        if (key == FILTER_NOT_ARCHIVED ? status != STATUS_ARCHIVED : status == key) {
            out.push_back(v);
        }
    }
    return out;
}

// Each word of the query must begin the name, a leg's symbol or a leg's exchange, in lower case.
// The name is matched from its start and not word by word: for a binding named "Main pair" with a
// leg symbol "BTCUSDT", "main btc" matches while "pair" does not. A blank query keeps all rows.
Views filter_by_name(const Views& views, const QString& query)
{
    const QStringList tokens =
        query.trimmed().toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (tokens.isEmpty()) {
        return views;
    }
    Views out;
    QStringList keys;
    for (const BindingListView* v : views) {
        keys.clear();
        keys.append(v->name.toLower());
        // An absent leg adds no keys, so such a binding can still be found by its name or its
        // other leg.
        for (const auto* leg : {&v->leg_a, &v->leg_b}) {
            if (*leg) {
                keys.append((*leg)->symbol.toLower());
                keys.append((*leg)->exchange.toLower());
            }
        }
        const bool all = std::all_of(tokens.begin(), tokens.end(), [&](const QString& token) {
            return std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return k.startsWith(token); });
        });
        if (all) {
            out.push_back(v);
        }
    }
    return out;
}

// The bound is inclusive: a minimum of 0.005 keeps 0.005 and drops 0.0049. No minimum also keeps
// the bindings without a value.
Views filter_by_value(const Views& views, const ValueMap& values, const OptDecimal& minimum)
{
    if (!minimum) {
        return views;
    }
    Views out;
    for (const BindingListView* v : views) {
        const auto it = values.constFind(v->id);
        if (it != values.constEnd() && it->has_value() && **it >= *minimum) {
            out.push_back(v);
        }
    }
    return out;
}

Views filter_by_delta(const Views& views, const ValueMap& deltas, const OptDecimal& minimum)
{
    return filter_by_value(views, deltas, minimum);
}

namespace {

// Steps to the next of three states and wraps round: from index 2, (2 + 1) % 3 leads back to 0. An
// unknown state is treated like the first and gives the second.
QString cycle(const QString& state, const QString (&states)[3])
{
    for (int i = 0; i < 3; ++i) {
        if (state == states[i]) {
            return states[(i + 1) % 3];
        }
    }
    return states[1];
}

// Stands in for a missing or invalid time when sorting by date.
const QDateTime& epoch()
{
    static const QDateTime value = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return value;
}

}  // namespace

QString next_sort(const QString& state)
{
    static const QString states[3] = {SORT_DEFAULT, SORT_ASC, SORT_DESC};
    return cycle(state, states);
}

// Dates go from off to newest first and then oldest first, unlike names, whose first step is
// ascending.
QString next_date_sort(const QString& state)
{
    // A state outside the cycle starts it at its first step.
    if (state != DATE_DESC && state != DATE_ASC && state != DATE_OFF) {
        return DATE_DESC;
    }
    static const QString states[3] = {DATE_OFF, DATE_DESC, DATE_ASC};
    return cycle(state, states);
}

QString next_delta_sort(const QString& state)
{
    static const QString states[3] = {DELTA_NONE, DELTA_DESC, DELTA_ASC};
    return cycle(state, states);
}

// Sorts by name first and by date second. As both sorts are stable, the date decides and the name
// order survives only among equal times. An activity order replaces the created order altogether;
// with both off, the name order or the incoming order stands.
Views sort_strategies(const Views& views, const QString& created, const QString& name, const QString& activity)
{
    Views out = views;
    if (name == SORT_ASC || name == SORT_DESC) {
        std::vector<std::pair<QString, const BindingListView*>> keyed;
        keyed.reserve(out.size());
        for (const BindingListView* v : out) {
            // The lower-case name is made once per row here instead of in each comparison.
            keyed.emplace_back(v->name.toLower(), v);
        }
        const bool desc = name == SORT_DESC;
        // Descending order swaps the operands rather than negating the result: equal names must
        // compare as not less both ways, as std::stable_sort requires.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [desc](const auto& a, const auto& b) { return desc ? b.first < a.first : a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            out[i] = keyed[i].second;
        }
    }
    const bool by_activity = activity != DATE_OFF;
    const QString& state = by_activity ? activity : created;
    if (state == DATE_OFF) {
        return out;
    }
    auto time_of = [by_activity](const BindingListView* v) {
        const std::optional<QDateTime> time = by_activity ? activity_time(*v) : v->created_at;
        // A binding without a usable time counts as 0 ms, so among later dates it comes last with
        // newest first and first with oldest first.
        return time && time->isValid() ? time->toMSecsSinceEpoch() : epoch().toMSecsSinceEpoch();
    };
    std::vector<std::pair<qint64, const BindingListView*>> keyed;
    keyed.reserve(out.size());
    for (const BindingListView* v : out) {
        keyed.emplace_back(time_of(v), v);
    }
    const bool asc = state == DATE_ASC;
    std::stable_sort(keyed.begin(), keyed.end(),
                     [asc](const auto& a, const auto& b) { return asc ? a.first < b.first : b.first < a.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        out[i] = keyed[i].second;
    }
    return out;
}

// Bindings without a delta go to the end in either direction, in their incoming order. Any state
// but DELTA_ASC sorts descending, DELTA_NONE included, so the caller has to check for that one
// first.
Views sort_by_delta(const Views& views, const ValueMap& deltas, const QString& state)
{
    std::vector<std::pair<Decimal, const BindingListView*>> with;
    Views without;
    for (const BindingListView* v : views) {
        const auto it = deltas.constFind(v->id);
        if (it != deltas.constEnd() && it->has_value()) {
            with.emplace_back(**it, v);
        } else {
            without.push_back(v);
        }
    }
    const bool asc = state == DELTA_ASC;
    std::stable_sort(with.begin(), with.end(),
                     [asc](const auto& a, const auto& b) { return asc ? a.first < b.first : b.first < a.first; });
    Views out;
    out.reserve(views.size());
    for (const auto& [d, v] : with) {
        out.push_back(v);
    }
    out.insert(out.end(), without.begin(), without.end());
    return out;
}

Views paginate(const Views& items, int page, int rows_per_page)
{
    return text::page_slice(items, page, rows_per_page);
}

namespace {

// The pointer leads into the map itself and is good only until the map is changed.
template <class T>
const T* find_in(const QHash<QUuid, T>& map, const QUuid& id)
{
    const auto it = map.constFind(id);
    return it == map.constEnd() ? nullptr : &*it;
}

}  // namespace

const SpreadRangeView* HomeData::range_of(const QUuid& id) const
{
    return find_in(ranges, id);
}

const LiveSpreadView* HomeData::live_of(const QUuid& id) const
{
    return find_in(live, id);
}

const BindingFundingRow* HomeData::funding_of(const QUuid& id) const
{
    return find_in(funding, id);
}

const BindingTotalsView* HomeData::totals_of(const QUuid& id) const
{
    return find_in(totals, id);
}

// Unlike the lookups above, this cannot report a missing id: it returns a default-constructed
// Decimal.
Decimal HomeData::unrealized_of(const QUuid& id) const
{
    return unrealized.value(id);
}

Picked pick_rows(const QList<BindingListView>& live, const QList<BindingListView>& archived, const HomeData& data,
                 const Selection& sel)
{
    Views source;
    source.reserve(std::size_t(live.size() + archived.size()));
    for (const BindingListView& v : live) {
        source.push_back(&v);
    }
    if (sel.status == FILTER_ALL || sel.status == STATUS_ARCHIVED) {
        for (const BindingListView& v : archived) {
            source.push_back(&v);
        }
    }
    // Computed once for the whole source, since both the delta threshold and the delta sort read
    // it.
    ValueMap deltas;
    deltas.reserve(qsizetype(source.size()));
    for (const BindingListView* v : source) {
        deltas.insert(v->id, delta_value(data.range_of(v->id), sel.mode));
    }
    Views rows = filter_by_name(filter_views(source, sel.status), sel.query);
    rows = filter_by_delta(rows, deltas, sel.min_delta);
    // Each call narrows rows in place, so a later threshold computes values only for the bindings
    // that passed the earlier ones, and an unset threshold computes none.
    auto threshold = [&](const OptDecimal& minimum, auto value_of) {
        if (!minimum) {
            return;
        }
        ValueMap values;
        for (const BindingListView* v : rows) {
            values.insert(v->id, value_of(*v));
        }
        rows = filter_by_value(rows, values, minimum);
    };
    threshold(sel.min_entry, [&](const BindingListView& v) { return live_entry(data.live_of(v.id), sel.mode); });
    threshold(sel.min_exit, [&](const BindingListView& v) { return live_exit(data.live_of(v.id), sel.mode); });
    threshold(sel.min_funding,
              [&](const BindingListView& v) { return funding_diff(data.funding_of(v.id), sel.mode, &v); });
    // A delta order replaces the name and date orders instead of combining with them.
    rows = sel.delta_sort != DELTA_NONE ? sort_by_delta(rows, deltas, sel.delta_sort)
                                        : sort_strategies(rows, sel.created_sort, sel.name_sort, sel.activity_sort);
    Picked out;
    out.matched = qsizetype(rows.size());
    // The pages are counted from the rows left after filtering, and the cut uses the clamped
    // number, so a page number left over from a longer list is corrected before it is used.
    out.pages = text::page_count(out.matched, sel.rows_per_page);
    out.page = text::clamp_page(sel.page, out.pages);
    out.rows = paginate(rows, out.page, sel.rows_per_page);
    return out;
}

}  // namespace qv::screens::bindings
