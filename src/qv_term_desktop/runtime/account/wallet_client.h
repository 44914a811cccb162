#pragma once

// The REST client of the commission wallet (paths "/wallet..." under the sign-in base address):
// the commission balance and its top-up by invoice. It sends no `lang`; a refusal is an ApiError
// whose detail is the service's text, the frozen-account text, or the standard text of the
// status. Make one client per action and close it after; the destructor closes it as well.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/account/rest_session.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qv::net {
struct HttpReply;
}

namespace qv::account {

using WalletApiOptions = account::Options<10000>;

class WalletApiClient {
public:
    explicit WalletApiClient(WalletApiOptions options);

    async::Task<CommissionBalance> get_balance();
    async::Task<TopupOptions> get_topup_options();
    // The invoice with that id, or the account's current one (which may be paid); none when the
    // answer holds none.
    async::Task<std::optional<TopupInvoice>> get_topup_invoice(std::optional<std::int64_t> id = std::nullopt);
    async::Task<TopupInvoice> create_topup_invoice(std::int64_t currency_id, std::int64_t chain_asset_id,
                                                   wire::Decimal amount);

    void aclose() { session_.close(); }
    bool closed() const { return session_.closed(); }

private:
    account::Session session_;
};

// The error of a refused wallet reply (the freeze state is told of an "account_frozen" code
// first). The detail is never empty.
api::ApiError wallet_refusal(const net::HttpReply& reply);

}  // namespace qv::account
