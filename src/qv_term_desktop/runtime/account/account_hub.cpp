/*
 * Gives four remote values their loaders, each of which opens a client for one read with the same
 * address and token. Whether loading is possible is settled once, at construction, from those two
 * strings. Later refresh and close calls are only passed on to the values, which have equal timing
 * options but no client in common. A client handed out by security_client() stands apart from all
 * this, and close() does not touch it.
 */
#include "qv_term_desktop/runtime/account/account_hub.h"

#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/account/wallet_client.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace qv::account {

namespace {

state::Options resource_options(const AccountHubOptions& o)
{
    state::Options out;
    out.fresh_s = o.fresh_s;
    out.retry_s = o.retry_s;
    out.clock = o.clock;
    out.schedule = o.schedule;
    return out;
}

// Each load makes a short-lived client that closes when the load ends, however it ends.
template <class Client, class Options, class Read>
auto fetch_with(bool live, QString base_url, QString token, Read read)
    -> std::function<std::invoke_result_t<Read&, Client&>()>
{
    if (!live) {
        // An empty function takes the place of a loader when the address or the token is missing.
        return nullptr;
    }
    // The address, token and reader are copied into the closure, so a load does not reach back
    // into the hub.
    return [base_url = std::move(base_url), token = std::move(token), read]() -> std::invoke_result_t<Read&, Client&> {
        Options options;
        options.base_url = base_url;
        options.token = token;
        Client client(std::move(options));
        // Awaited here instead of handing the task on: client is a local of this frame and has to
        // live until the read is done.
        co_return co_await read(client);
    };
}

}  // namespace

// Members are initialised in declaration order, and base_url_ and token_ are declared before the
// four values, so live() can already read them here. Declared below the values, they would be read
// before construction.
AccountHub::AccountHub(AccountHubOptions options)
    : base_url_(options.base_url),
      token_(options.token),
      balance(QStringLiteral("баланс комиссии"),
              fetch_with<account::WalletApiClient, account::WalletApiOptions>(live(), base_url_, token_,
                                                                              [](auto& c) { return c.get_balance(); }),
              resource_options(options)),
      meta(QStringLiteral("личный кабинет"),
           fetch_with<account::AccountApiClient, account::AccountApiOptions>(live(), base_url_, token_,
                                                                             [](auto& c) { return c.meta(); }),
           resource_options(options)),
      security(QStringLiteral("безопасность"),
               fetch_with<account::SecurityApiClient, account::SecurityApiOptions>(live(), base_url_, token_,
                                                                                   [](auto& c) { return c.summary(); }),
               resource_options(options)),
      events(QStringLiteral("журнал безопасности"),
             fetch_with<account::SecurityApiClient, account::SecurityApiOptions>(live(), base_url_, token_,
                                                                                 [](auto& c) { return c.events(); }),
             resource_options(options))
{}

AccountHub::~AccountHub()
{
    close();
}

void AccountHub::refresh(bool force)
{
    balance.refresh(force);
    meta.refresh(force);
    security.refresh(force);
    events.refresh(force);
}

void AccountHub::refresh_security()
{
    security.refresh(true);
    events.refresh(true);
}

std::unique_ptr<account::SecurityApiClient> AccountHub::security_client() const
{
    if (!live()) {
        return nullptr;
    }
    account::SecurityApiOptions options;
    options.base_url = base_url_;
    options.token = token_;
    return std::make_unique<account::SecurityApiClient>(std::move(options));
}

void AccountHub::close()
{
    balance.close();
    meta.close();
    security.close();
    events.close();
}

}  // namespace qv::account
