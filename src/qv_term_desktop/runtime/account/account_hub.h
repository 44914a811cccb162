#pragma once

// The account data of the signed-in session that the profile panel shows and shares with the
// security dialog and the wrong-code alert: the commission balance, the account meta, the
// security summary and the newest page of the security journal, each a remote value. A hub
// without address or token never loads anything.

#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"
#include "qv_term_desktop/runtime/state/remote_values.h"

#include <QString>

#include <memory>
#include <vector>

namespace qv::account {

struct AccountHubOptions {
    QString base_url;
    QString token;
    double fresh_s = state::FRESH_S;
    std::vector<double> retry_s{state::RETRY_S.begin(), state::RETRY_S.end()};
    state::Clock clock = state::steady_clock();
    // The retry timers (tests pass their own).
    state::Schedule schedule = state::qt_timer();
};

class AccountHub {
public:
    explicit AccountHub(AccountHubOptions options);
    ~AccountHub();
    AccountHub(const AccountHub&) = delete;
    AccountHub& operator=(const AccountHub&) = delete;

    // Both the address and the token are set.
    bool live() const { return !base_url_.isEmpty() && !token_.isEmpty(); }
    const QString& base_url() const { return base_url_; }

    // The four values in that order, with the same force.
    void refresh(bool force = false);
    // The summary and the journal again, also within the fresh time (after a security action).
    void refresh_security();
    // A new client for the hub's address and token, or null when not live; the caller closes it.
    std::unique_ptr<account::SecurityApiClient> security_client() const;
    void close();

private:
    QString base_url_;
    QString token_;

public:
    Resource<account::CommissionBalance> balance;
    Resource<account::AccountMeta> meta;
    Resource<account::SecuritySummary> security;
    Resource<account::EventsPage> events;
};

}  // namespace qv::account

namespace qv {
using qv::account::AccountHub;
}
