#pragma once

// The service's signer as the stand-in plays it, in front of the world: the signed signer
// registry, sealed exchange keys opened before a key test or a new connection, receipts for
// signed mandates, the device group's status and signed key deletions. A key belongs to the
// computer whose device key sealed it; the stand-in knows no pairing, so each computer is a
// group of its own.

#include "server_http.h"
#include "sim_signer.h"
#include "sim_world.h"

#include <QUuid>

#include <map>
#include <optional>

namespace qv::standin {

class SignerDesk {
public:
    // Gives the world's bindings that already carry a mandate their receipts.
    SignerDesk(SimSigner signer, World& world);

    // The answer to a request the signer takes part in; none for any other (the world answers
    // it alone). Throws Refused.
    std::optional<HttpResponse> handle(World& world, const HttpRequest& request);

    const SimSigner& signer() const { return signer_; }

private:
    HttpResponse test_key(World& world, const HttpRequest& request) const;
    HttpResponse create_connection(World& world, const HttpRequest& request);
    HttpResponse delete_connection(World& world, const QUuid& id, const HttpRequest& request);
    HttpResponse sign(World& world, const QUuid& id, const HttpRequest& request);
    HttpResponse update(World& world, const QUuid& id, const HttpRequest& request);
    HttpResponse status(const HttpRequest& request) const;

    // The opened key of a sealed key test or connection, for the exchange it names.
    SimSigner::Opened open_key(const QString& envelope, const QString& exchange) const;
    // The receipt of an accepted mandate for the binding; throws Refused for one that is not.
    QString accept(const QUuid& binding, const contracts::MandateInput& mandate, std::int64_t& version) const;

    SimSigner signer_;
    std::map<QString, QString> owners_;  // key reference -> the device that sealed it
};

}  // namespace qv::standin
