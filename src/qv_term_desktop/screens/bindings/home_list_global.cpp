/*
 * Turns the account's orders, positions, pair blocks and leg statistics into table rows with the
 * binding's name in the first cell. The cell texts come from the shared deal helpers; the code
 * here adds names, groups statistics by binding and drops entries that give no row. Orders and
 * positions find their name through a map of ids, while pair blocks and statistics carry it
 * themselves. The functions keep no state between calls, but the statistics rows and their
 * exchange lists must skip the same groups, because they are matched by index.
 */
#include "qv_term_desktop/screens/bindings/home_list_global.h"

namespace qv::screens::bindings {

using namespace qv::screens::common;

namespace {

const QString DASH = QStringLiteral("—");

// Gives a dash both for a record without a binding and for a binding the map does not know.
QString name_of(const std::optional<QUuid>& id, const NameMap& names)
{
    if (!id) {
        return DASH;
    }
    const auto it = names.constFind(*id);
    return it == names.constEnd() ? DASH : *it;
}

// The leg-stats rows grouped by binding, in the order each binding first occurs.
QList<QList<const contracts::LegStatsRow*>> stats_groups(const QList<contracts::LegStatsRow>& rows)
{
    // The groups hold pointers into rows, so they are valid only while that list lives unchanged.
    // Rows of bindings A, B, A give two groups: A with two rows, then B with one.
    QList<QList<const contracts::LegStatsRow*>> groups;
    QHash<QUuid, qsizetype> index;
    for (const contracts::LegStatsRow& r : rows) {
        const auto it = index.constFind(r.binding_id);
        if (it == index.constEnd()) {
            // The size before the append is the index the new group is about to get.
            index.insert(r.binding_id, groups.size());
            groups.append({&r});
        } else {
            groups[*it].append(&r);
        }
    }
    return groups;
}

QList<LegStatsView> stats_of(const QList<const contracts::LegStatsRow*>& group)
{
    QList<LegStatsView> out;
    out.reserve(group.size());
    for (const contracts::LegStatsRow* r : group) {
        out.append(r->stats);
    }
    return out;
}

}  // namespace

QList<QStringList> global_order_rows(const QList<OrderView>& orders, const NameMap& names)
{
    // Worked out over the whole list before any row is made, so that all rows are formatted with
    // the same places.
    const Places places = order_places(orders);
    QList<QStringList> out;
    out.reserve(orders.size());
    for (const OrderView& o : orders) {
        QStringList cells = order_row(o, places);
        cells.prepend(name_of(o.binding_id, names));
        out.append(std::move(cells));
    }
    return out;
}

QList<std::pair<QStringList, QString>> global_position_rows(const QList<PositionView>& positions, const NameMap& names,
                                                            const std::optional<QDateTime>& now)
{
    QList<std::pair<QStringList, QString>> rows = position_rows(positions, now);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Relies on position_rows giving one row per position in the same order; a skipped
        // position would shift the names.
        rows[i].first.prepend(name_of(positions[i].binding_id, names));
    }
    return rows;
}

QList<PairRow> global_pair_rows_status(const QList<contracts::PairBlockRow>& rows, const std::optional<QDateTime>& now)
{
    // One moment serves every row, so the cells and the status of a deal cannot disagree about the
    // time.
    const QDateTime at = now ? *now : QDateTime::currentDateTimeUtc();
    QList<const contracts::BindingPairBlock*> blocks;
    for (const contracts::PairBlockRow& r : rows) {
        if (is_deal(r.block)) {
            blocks.append(&r.block);
        }
    }
    // Only deals count towards the shared money places; blocks that get no row for not being deals
    // do not widen them.
    const std::optional<MoneyPlaces> money = deal_money_places(blocks);
    QList<PairRow> out;
    for (const contracts::PairBlockRow& r : rows) {
        if (!is_deal(r.block)) {
            continue;
        }
        std::optional<QStringList> cells = pair_block_row(r.block, at, money);
        if (!cells) {
            continue;
        }
        cells->prepend(r.binding_name);
        // The block and the binding's id travel with the cells, so a row can be traced back to its
        // deal although skipped blocks shift the indexes.
        out.append(
            PairRow{std::move(*cells), pair_status(r.block, at), pair_block_exchanges(r.block), r.block, r.binding_id});
    }
    return out;
}

QList<QStringList> global_stats_rows(const QList<contracts::LegStatsRow>& rows)
{
    const auto groups = stats_groups(rows);
    std::optional<int> money;
    for (const auto& group : groups) {
        const int places = stats_money_places(stats_of(group));
        // The largest count wins: groups needing 2 and 4 places are all shown with 4. The first
        // group seeds the value, and with no groups it stays empty.
        money = std::max(money.value_or(places), places);
    }
    QList<QStringList> out;
    for (const auto& group : groups) {
        std::optional<QStringList> cells = stats_row(stats_of(group), money);
        if (!cells) {
            continue;
        }
        // A group is created with its first row in it, so front is there to read.
        cells->prepend(group.front()->binding_name);
        out.append(std::move(*cells));
    }
    return out;
}

QList<QStringList> global_stats_exchanges(const QList<contracts::LegStatsRow>& rows)
{
    QList<QStringList> out;
    for (const auto& group : stats_groups(rows)) {
        // Called only to learn whether the group gives a row; the cells themselves are dropped.
        if (!stats_row(stats_of(group))) {
            continue;  // no row, so no logos: rows and logos stay aligned
        }
        QStringList codes;
        for (const contracts::LegStatsRow* r : group) {
            codes.append(r->stats.exchange);
        }
        out.append(codes);
    }
    return out;
}

QString global_stats_tip(const QList<contracts::LegStatsRow>& rows)
{
    QList<LegStatsView> all;
    all.reserve(rows.size());
    for (const contracts::LegStatsRow& r : rows) {
        all.append(r.stats);
    }
    return stats_incomplete_tip(all);
}

}  // namespace qv::screens::bindings
