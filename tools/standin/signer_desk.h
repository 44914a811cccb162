#pragma once

// The service's signer as the stand-in plays it, in front of the world: the signed signer
// registry, sealed exchange keys opened before a key test or a new connection, receipts for
// signed mandates, signed key deletions, and the device group (the group desk's). A key belongs
// to the group of the computer whose device key sealed it.

#include "group_desk.h"
#include "server_http.h"
#include "sim_signer.h"
#include "sim_world.h"

#include <QUuid>

#include <optional>

namespace qv::standin {

class SignerDesk {
public:
    // Gives the world's bindings that already carry a mandate their receipts.
    SignerDesk(SimSigner signer, World& world, GroupOptions group = {}, std::uint64_t seed = 1);

    // The answer to a request the signer takes part in; none for any other (the world answers
    // it alone). Throws Refused.
    std::optional<HttpResponse> handle(World& world, const HttpRequest& request);

    const SimSigner& signer() const { return signer_; }
    GroupDesk& group() { return group_; }
    const GroupDesk& group() const { return group_; }

private:
    HttpResponse test_key(World& world, const HttpRequest& request) const;
    HttpResponse create_connection(World& world, const HttpRequest& request);
    HttpResponse delete_connection(World& world, const QUuid& id, const HttpRequest& request);
    HttpResponse sign(World& world, const QUuid& id, const HttpRequest& request);
    HttpResponse update(World& world, const QUuid& id, const HttpRequest& request);

    // The opened key of a sealed key test or connection, for the exchange it names.
    SimSigner::Opened open_key(const QString& envelope, const QString& exchange) const;
    // The receipt of an accepted mandate for the binding; throws Refused for one that is not.
    QString accept(const QUuid& binding, const contracts::MandateInput& mandate, std::int64_t& version) const;

    SimSigner signer_;
    GroupDesk group_;
};

}  // namespace qv::standin
