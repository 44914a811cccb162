/*
 * Holds the screener's answers for several users of one session and passes template changes
 * between them. The meta data, catalogue and template list go through held_or_fetched, which waits
 * for the lock and fetches only if the slot is still empty; reload_meta takes the same lock.
 * Instruments have their own cache, outside that lock. After an await the session may be gone, so
 * its members are touched only behind a QPointer check.
 */
#include "qv_term_desktop/runtime/screener/screener_session.h"

#include "qv_term_desktop/log/logger.h"

#include <QPointer>

#include <stdexcept>

namespace qv::screener {

namespace {

const qv::log::Module logger("qv_term_desktop.screener.session");

}  // namespace

ScreenerSession::ScreenerSession(std::shared_ptr<ScreenerApiClient> client, QObject* parent, ScanFeed::Clock clock)
    : QObject(parent),
      client_(std::move(client)),
      feed_(new ScanFeed([this] { return client_; }, this, std::move(clock)))
{}

ScreenerSession::~ScreenerSession()
{
    // The members are destroyed before the QObject base drops its connections, so the watches are
    // cut while listeners_ still exists.
    for (const Listener& l : listeners_) {
        QObject::disconnect(l.watch);
    }
}

std::shared_ptr<ScreenerApiClient> ScreenerSession::need_client() const
{
    if (!client_) {
        throw std::runtime_error("screener session has no client");
    }
    return client_;
}

// The member pointer picks which slot to fill, so one body serves three values. If two tabs ask at
// once, the first fetches while the second waits for the lock, then finds the slot filled and
// sends nothing.
template <class T, class Fetch>
async::Task<T> ScreenerSession::held_or_fetched(std::optional<T> ScreenerSession::*slot, Fetch fetch)
{
    const QPointer<ScreenerSession> alive(this);
    async::Task<FifoLock::Guard> turn = lock_.acquire();
    FifoLock::Guard guard = co_await std::move(turn);
    if (!alive) {
        throw async::Cancelled();
    }
    if (!(this->*slot)) {
        // The client outlives this request even if the session lets it go meanwhile.
        const std::shared_ptr<ScreenerApiClient> client = need_client();
        async::Task<T> ask = fetch(*client);
        T value = co_await std::move(ask);
        if (!alive) {
            throw async::Cancelled();
        }
        this->*slot = std::move(value);
    }
    // A copy first: co_return of a member would move the held value away.
    T copy = *(this->*slot);
    co_return copy;
}

async::Task<Meta> ScreenerSession::meta()
{
    return held_or_fetched(&ScreenerSession::meta_, [](ScreenerApiClient& c) { return c.meta(); });
}

async::Task<Catalog> ScreenerSession::catalog()
{
    return held_or_fetched(&ScreenerSession::catalog_, [](ScreenerApiClient& c) { return c.catalog(); });
}

async::Task<QList<TemplateSummary>> ScreenerSession::templates(bool force)
{
    const QPointer<ScreenerSession> alive(this);
    if (force) {
        // Dropped under the lock, so a fetch already running for another tab is not undone.
        async::Task<FifoLock::Guard> turn = lock_.acquire();
        FifoLock::Guard guard = co_await std::move(turn);
        if (!alive) {
            throw async::Cancelled();
        }
        // The guard ends with this block. It must, because held_or_fetched takes the same lock
        // next and would otherwise wait for it forever.
        templates_.reset();
    }
    async::Task<QList<TemplateSummary>> held =
        held_or_fetched(&ScreenerSession::templates_, [](ScreenerApiClient& c) { return c.templates(); });
    co_return co_await std::move(held);
}

async::Task<> ScreenerSession::reload_meta()
{
    // Unlike the getters, this returns quietly without a client, and emits nothing.
    if (!client_) {
        co_return;
    }
    const QPointer<ScreenerSession> alive(this);
    {
        async::Task<FifoLock::Guard> turn = lock_.acquire();
        FifoLock::Guard guard = co_await std::move(turn);
        if (!alive) {
            throw async::Cancelled();
        }
        const std::shared_ptr<ScreenerApiClient> client = client_;
        try {
            async::Task<Meta> ask = client->meta();
            Meta fresh = co_await std::move(ask);
            if (!alive) {
                throw async::Cancelled();
            }
            meta_ = std::move(fresh);
        } catch (const api::ApiError& e) {
            logger()->info("screener meta reload failed: {}", e.detail().toStdString());
            co_return;
        }
    }
    // Emitted after the lock's block has closed, so a slot that asks for meta() does not wait on
    // this reload.
    emit meta_changed();
}

void ScreenerSession::invalidate()
{
    meta_.reset();
    catalog_.reset();
    templates_.reset();
    instruments_.clear();
}

async::Task<Resolved> ScreenerSession::instruments(QList<LegKey> keys)
{
    QList<LegKey> unique;
    QList<LegKey> missing;
    for (const LegKey& k : keys) {
        if (unique.contains(k)) {
            continue;
        }
        unique.append(k);
        // A key held with no instrument also counts as known and is not asked again. For keys A,
        // B, A with B held, unique is A, B and only A is requested.
        if (!instruments_.contains(k)) {
            missing.append(k);
        }
    }
    if (!missing.isEmpty()) {
        // The client is needed only here, so keys that are all held resolve without one.
        const std::shared_ptr<ScreenerApiClient> client = need_client();
        async::Task<QList<std::optional<LegInstrument>>> ask = client->legs(missing);
        const QPointer<ScreenerSession> alive(this);
        const QList<std::optional<LegInstrument>> answers = co_await std::move(ask);
        if (!alive) {
            throw async::Cancelled();
        }
        for (qsizetype i = 0; i < missing.size(); ++i) {
            // Keys beyond a shorter answer are remembered as unknown.
            instruments_.insert(missing[i], i < answers.size() ? answers[i] : std::nullopt);
        }
    }
    Resolved out;
    for (const LegKey& k : unique) {
        out.insert(k, instruments_.value(k));
    }
    co_return out;
}

void ScreenerSession::join(QObject* owner, TemplateOf template_of, OnTemplate on_template, OnTemplates on_templates)
{
    // Keeps one entry per owner, so a publish calls it once.
    leave(owner);
    Listener l{owner, std::move(template_of), std::move(on_template), std::move(on_templates), {}};
    // The owner is already being destroyed when this runs, so leave() only compares its address.
    l.watch = connect(owner, &QObject::destroyed, this, [this, owner] { leave(owner); });
    listeners_.append(std::move(l));
}

void ScreenerSession::leave(QObject* owner)
{
    for (qsizetype i = 0; i < listeners_.size(); ++i) {
        if (listeners_[i].owner == owner) {
            QObject::disconnect(listeners_[i].watch);
            listeners_.removeAt(i);
            return;
        }
    }
}

void ScreenerSession::publish_template(const TemplateDetail& detail, QObject* sender)
{
    // Read before calling: a listener may join or leave from its callback.
    const QList<Listener> now = listeners_;
    const QPointer<ScreenerSession> alive(this);
    for (const Listener& l : now) {
        if (!alive) {
            return;
        }
        // The copy may still list an owner that an earlier callback removed, so the live list is
        // asked before each call.
        const bool still =
            std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& x) { return x.owner == l.owner; });
        if (l.owner == sender || !still || !l.template_of || !l.on_template) {
            continue;
        }
        // An owner that shows no template returns an empty optional, which equals no id.
        if (l.template_of() == detail.id) {
            l.on_template(detail);
        }
    }
}

void ScreenerSession::publish_templates(const QList<TemplateSummary>& list, QObject* sender)
{
    // Stored before the relay, so a listener that reads the held list finds the new one.
    templates_ = list;
    const QList<Listener> now = listeners_;
    const QPointer<ScreenerSession> alive(this);
    for (const Listener& l : now) {
        if (!alive) {
            return;
        }
        const bool still =
            std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& x) { return x.owner == l.owner; });
        if (l.owner != sender && still && l.on_templates) {
            l.on_templates(list);
        }
    }
}

}  // namespace qv::screener
