#pragma once

#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/signing/signer.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv::signing {

// The network location (host, and port when given) of a base address in lower case; the whole
// text in lower case when it has none.
QString api_host(const QString& base_url);

// The signed signer registry of one core service, kept in "signer_registry.json" under the
// service's host key. A registry is taken only when its signature verifies and its serial does
// not go back, so that neither an edited file nor the service can roll it back. GUI thread.
class RegistryBook {
public:
    // `public_hex` null: the release key. `domain` replaces the build's signature prefix (tests).
    RegistryBook(config::JsonStore store, QString host, std::optional<QString> public_hex = std::nullopt,
                 std::optional<QByteArray> domain = std::nullopt);

    RegistryPtr current() const { return held_; }
    bool fetched() const { return fetched_; }
    // The held registry once the service has answered in this run; before that, refresh().
    async::Task<RegistryPtr> ensure(api::CoreApiClient& api);
    // Fetches, verifies and keeps; the registry held afterwards.
    async::Task<RegistryPtr> refresh(api::CoreApiClient& api);

private:
    RegistryPtr verified(const QString& manifest, const QString& signature) const;
    void keep(const identity::Registry& registry) const;

    config::JsonStore store_;
    QString host_;
    std::optional<QString> public_hex_;
    std::optional<QByteArray> domain_;
    RegistryPtr held_;
    bool fetched_ = false;
};

}  // namespace qv::signing
