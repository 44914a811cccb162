#include "qv_term_desktop/runtime/screener/screener_session.h"

#include <QPointer>

#include <stdexcept>

namespace qv::screener {

ScreenerSession::ScreenerSession(std::shared_ptr<ScreenerApiClient> client, QObject* parent)
    : QObject(parent), client_(std::move(client))
{}

async::Task<Resolved> ScreenerSession::instruments(QList<LegKey> keys)
{
    QList<LegKey> unique;
    QList<LegKey> missing;
    for (const LegKey& k : keys) {
        if (unique.contains(k)) {
            continue;
        }
        unique.append(k);
        if (!instruments_.contains(k)) {
            missing.append(k);
        }
    }
    if (!missing.isEmpty()) {
        if (!client_) {
            throw std::runtime_error("screener session has no client");
        }
        // The client outlives this request even if the session lets it go meanwhile.
        const std::shared_ptr<ScreenerApiClient> client = client_;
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

}  // namespace qv::screener
