// The related-bindings blocks of the screener results: other pairs of the same asset in which
// one leg of a row is compared with other markets, loaded per chosen market.

#include "qv_term_desktop/screens/screener/screener_view.h"

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/screener/screener_texts.h"

#include <algorithm>

namespace qv::screens::screener {

namespace {

using qv::screener::ScreenerApiError;

}  // namespace

// Merged anew on each call, so there is no stored list to keep in step with chosen and by_market.
QList<qv::screener::Row> ScreenerView::Expansion::children() const
{
    return merge_related(chosen, by_market);
}

// True only while none of the chosen markets has answered. With two chosen and one answered it is
// already false, and an answer without rows counts as an answer.
bool ScreenerView::Expansion::loading() const
{
    if (chosen.isEmpty()) return false;
    return std::none_of(chosen.begin(), chosen.end(), [this](std::int64_t id) {
        return std::any_of(by_market.begin(), by_market.end(), [id](const auto& m) { return m.first == id; });
    });
}

// Takes the oldest stamp among the chosen markets: 12:00 and 12:05 give 12:00, so the note does
// not make the older rows look newer. Markets without a stamp are skipped, and with no stamps at
// all the result is empty.
std::optional<QDateTime> ScreenerView::Expansion::computed_at() const
{
    std::optional<QDateTime> earliest;
    for (std::int64_t id : chosen) {
        const auto it = stamps.constFind(id);
        if (it != stamps.cend() && (!earliest || *it < *earliest)) earliest = *it;
    }
    return earliest;
}

void ScreenerView::Expansion::forget_unchosen()
{
    std::erase_if(by_market, [this](const auto& m) { return !chosen.contains(m.first); });
    for (auto it = stamps.begin(); it != stamps.end();) {
        // erase() returns the following iterator, so both branches advance the loop and no erased
        // iterator is used again.
        it = chosen.contains(it.key()) ? std::next(it) : stamps.erase(it);
    }
}

// Returns shared ownership, so load_related() can keep a block alive across its waits after it was
// closed. It also compares the pointer: a block reopened under the same key is a new object.
std::shared_ptr<ScreenerView::Expansion> ScreenerView::expansion(const QString& key) const
{
    for (const auto& [held, open] : expansions_) {
        if (held == key) return open;
    }
    return nullptr;
}

QString ScreenerView::related_note(const Expansion& open) const
{
    // Has to come first: loading() is false when nothing is chosen, and the note would wrongly say
    // that no rows were found.
    if (open.chosen.isEmpty()) return t(u"screener.related.no_market");
    if (open.loading()) return t(u"screener.status.loading");
    const QList<qv::screener::Row> children = open.children();
    if (children.isEmpty()) return t(u"screener.related.empty");
    return t(u"screener.related.count", {{QStringLiteral("n"), qlonglong(children.size())},
                                         {QStringLiteral("time"), clock_time(open.computed_at())}});
}

// Renders only if a block was really removed, so a call for a closed key costs nothing.
void ScreenerView::collapse_related(const QString& key)
{
    const auto before = expansions_.size();
    std::erase_if(expansions_, [&key](const auto& e) { return e.first == key; });
    if (expansions_.size() != before) render();
}

// Closes an open block, or opens one on the default leg and market. Nothing opens if the row has
// left rows_, the plan does not allow it or the row offers no default choice.
void ScreenerView::toggle_related(const QString& key)
{
    if (expansion(key)) {
        collapse_related(key);
        return;
    }
    const auto parent = std::find_if(rows_.begin(), rows_.end(), [&key](const auto& row) { return row.key == key; });
    const Limits limits = meta_ ? Limits(meta_->plan.limits.begin(), meta_->plan.limits.end()) : Limits();
    if (parent == rows_.end() || !related_allowed(limits)) return;
    const auto choice = default_related_choice(*parent);
    if (!choice) return;
    auto open = std::make_shared<Expansion>();
    open->leg_index = int(choice->first);
    open->chosen = {choice->second};
    open->options = parent->legs[choice->first].related_options;
    expansions_.emplace_back(key, open);
    // Drawn before the request starts. by_market is still empty here, so loading() is true and the
    // block shows the loading note at once.
    render();
    start([this, key]() -> async::Task<> { co_await load_related(key); });
}

void ScreenerView::on_related_choice(const QString& key, int leg_index, const QList<std::int64_t>& wanted)
{
    const auto open = expansion(key);
    const auto parent = std::find_if(rows_.begin(), rows_.end(), [&key](const auto& row) { return row.key == key; });
    if (!open || parent == rows_.end() || leg_index < 0 || leg_index >= parent->legs.size()) return;
    const QList<std::int64_t> chosen = related_option_ids(*parent, leg_index, wanted);
    // Answers belong to one leg, so changing it drops them and their stamps even if the same
    // market ids are chosen again.
    if (leg_index != open->leg_index) {
        open->leg_index = leg_index;
        open->options = parent->legs[leg_index].related_options;
        open->by_market.clear();
        open->stamps.clear();
    } else if (chosen == open->chosen) {
        return;
    }
    open->chosen = chosen;
    open->forget_unchosen();
    render();
    // Only markets without an answer are requested: if 3 has answered and the choice grows to 3
    // and 5, only 5 is asked.
    QList<std::int64_t> missing;
    for (std::int64_t id : chosen) {
        if (std::none_of(open->by_market.begin(), open->by_market.end(),
                         [id](const auto& m) { return m.first == id; })) {
            missing.append(id);
        }
    }
    if (!missing.isEmpty()) start([this, key, missing]() -> async::Task<> { co_await load_related(key, missing); });
}

// Loads the given markets, or all chosen ones if none are given. The parameters are taken by value
// because the coroutine can outlive the caller's variables.
async::Task<> ScreenerView::load_related(QString key, std::optional<QList<std::int64_t>> markets)
{
    qv::screener::ScreenerApiClient* client = session_->client();
    const std::shared_ptr<Expansion> open = expansion(key);
    const auto parent = std::find_if(rows_.begin(), rows_.end(), [&key](const auto& row) { return row.key == key; });
    if (!client || !open || parent == rows_.end() || !template_id_) co_return;
    const int leg_index = open->leg_index;
    if (leg_index < 0 || leg_index >= parent->legs.size()) co_return;
    // Copies, because rows_ may be replaced during the waits below and parent would then be
    // invalid.
    const qv::screener::Leg leg = parent->legs[leg_index];
    const QString base = parent->base_asset;
    QList<std::int64_t> asked;
    for (std::int64_t id : markets.value_or(open->chosen)) {
        // Skips markets no longer chosen, those already being asked for this leg and repeated ids.
        // Asking for 3, 3 and 5 while 5 is in flight sends one query, for 3.
        if (open->chosen.contains(id) && !open->asking.contains({leg_index, id}) && !asked.contains(id)) {
            asked.append(id);
        }
    }
    if (asked.isEmpty()) co_return;
    for (std::int64_t id : asked) open->asking.insert({leg_index, id});
    // Removes the marks on every way out, including early returns and cancellation; a mark left
    // behind would keep that market from being asked again. The leg is stored because
    // open->leg_index may change while waiting.
    struct Unmark {
        std::shared_ptr<Expansion> open;
        int leg;
        QList<std::int64_t> ids;
        ~Unmark()
        {
            for (std::int64_t id : ids) open->asking.remove({leg, id});
        }
    } unmark{open, leg_index, asked};

    // One query per market, all at once; a failed one does not stop the others.
    std::vector<async::Task<qv::screener::RelatedResult>> queries;
    for (std::int64_t id : asked) {
        queries.push_back(
            client->related(mode_, *template_id_, id, leg.exchange_id, leg.ticker, leg.market_type, base));
    }
    // Filled in the order of asked, so answers[i] belongs to asked[i] below.
    QList<std::variant<qv::screener::RelatedResult, std::exception_ptr>> answers;
    for (auto& query : queries) {
        try {
            answers.append(co_await std::move(query));
        } catch (const async::Cancelled&) {
            // Cancellation must leave the coroutine; the catch-all below would otherwise store it
            // as one market's failed answer.
            throw;
        } catch (...) {
            answers.append(std::current_exception());
        }
    }
    // A block closed, replaced or switched to another leg meanwhile takes nothing.
    if (expansion(key) != open || open->leg_index != leg_index) co_return;
    std::optional<QString> rate_limited;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (auto* error = std::get_if<std::exception_ptr>(&answers[i])) {
            try {
                std::rethrow_exception(*error);
            } catch (const ScreenerApiError& e) {
                // A rate limit is put aside so the other answers are still used. Any other error
                // closes the block and ends the loop.
                if (e.code() == QLatin1String(qv::screener::CODE_RATE_LIMITED)) {
                    rate_limited = error_text(e);
                    continue;
                }
                status_->flash(error_text(e));
            } catch (const api::ApiError& e) {
                status_->flash(t(u"screener.err.load", {{QStringLiteral("exc"), e.detail()}}));
            } catch (const std::exception& e) {
                status_->flash(t(u"screener.err.load", {{QStringLiteral("exc"), QString::fromUtf8(e.what())}}));
            }
            collapse_related(key);
            co_return;
        }
        const auto& result = std::get<qv::screener::RelatedResult>(answers[i]);
        const std::int64_t id = asked[i];
        // The market may have been deselected while its query was running.
        if (!open->chosen.contains(id)) continue;
        // Replaces the earlier answer, since a refresh asks again for markets that already have
        // one, and by_market keeps one entry per market.
        std::erase_if(open->by_market, [id](const auto& m) { return m.first == id; });
        open->by_market.emplace_back(id, result.rows);
        if (result.computed_at) {
            open->stamps.insert(id, *result.computed_at);
        } else {
            // New rows without a time must not keep the stamp of the rows they replaced.
            open->stamps.remove(id);
        }
        if (!result.options.isEmpty()) open->options = result.options;
    }
    if (rate_limited) {
        // With no answer for any chosen market the block has nothing to show and is closed.
        // Otherwise it stays open with the rows it has, and only the message appears.
        if (open->loading()) {
            status_->flash(*rate_limited);
            collapse_related(key);
            co_return;
        }
        status_->flash(*rate_limited);
    }
    // The answers are kept even if the tab is hidden; only the drawing is skipped.
    if (isVisible()) render();
}

async::Task<> ScreenerView::refresh_related()
{
    // The keys are copied first because expansions_ can change during each wait, for instance when
    // a failed load closes its block. For the same reason each key is looked up again before
    // loading.
    QStringList keys;
    for (const auto& entry : expansions_) keys.append(entry.first);
    for (const QString& key : keys) {
        if (expansion(key)) co_await load_related(key);
    }
}

}  // namespace qv::screens::screener
