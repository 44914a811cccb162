/*
 * Builds four account resources, each backed by a fetch function that opens its own API client for
 * a single load. The address and token from the options are shared by these fetches and by the
 * separate security client given to callers. When either is empty the hub is not live: the
 * resources get an empty fetch and no security client is made. Refresh and close calls fan out to
 * the resources, and destruction closes them too.
 */
#include "qv_term_desktop/account_hub.h"

#include "qv_term_desktop/payments/account_client.h"
#include "qv_term_desktop/wallet/client.h"

#include <utility>

namespace qv::account_hub {

namespace {

resources::Options resource_options(const AccountHubOptions& o)
{
    resources::Options out;
    out.fresh_s = o.fresh_s;
    out.retry_s = o.retry_s;
    out.clock = o.clock;
    out.schedule = o.schedule;
    return out;
}

bool is_live(const AccountHubOptions& o)
{
    return !o.base_url.isEmpty() && !o.token.isEmpty();
}

// Each load makes a short-lived client that closes when the load ends, however it ends.
template <class Client, class Options, class Value, class Read>
typename Resource<Value>::Fetch fetch_with(bool live, QString base_url, QString token, Read read)
{
    // The not-live case is settled once, when the hub is built: an empty fetch stays empty for the
    // life of its resource.
    if (!live) {
        return nullptr;
    }
    // The strings are captured by value and live in the closure, not in the coroutine frame, so
    // the stored function must still exist when the body of a task it started runs.
    return [base_url = std::move(base_url), token = std::move(token), read]() -> async::Task<Value> {
        Options options;
        options.base_url = base_url;
        options.token = token;
        Client client(std::move(options));
        // The client is a local of this coroutine, so it outlasts the awaited read, which borrows
        // it by reference, and is destroyed on a result or an exception.
        co_return co_await read(client);
    };
}

}  // namespace

// The resource initializers read live_, base_url_ and token_. Members are initialized in the order
// the class declares them, not the order written here, so those three must stay declared ahead of
// the resources.
AccountHub::AccountHub(AccountHubOptions options)
    : base_url_(options.base_url), token_(options.token), live_(is_live(options)),
      balance(QStringLiteral("баланс комиссии"),
              fetch_with<wallet::WalletApiClient, wallet::WalletApiOptions, wallet::CommissionBalance>(
                  live_, base_url_, token_, [](wallet::WalletApiClient& c) { return c.get_balance(); }),
              resource_options(options)),
      meta(QStringLiteral("личный кабинет"),
           fetch_with<payments::AccountApiClient, payments::AccountApiOptions, payments::AccountMeta>(
               live_, base_url_, token_, [](payments::AccountApiClient& c) { return c.meta(); }),
           resource_options(options)),
      security(QStringLiteral("безопасность"),
               fetch_with<account_security::SecurityApiClient, account_security::SecurityApiOptions,
                          account_security::SecuritySummary>(
                   live_, base_url_, token_, [](account_security::SecurityApiClient& c) { return c.summary(); }),
               resource_options(options)),
      events(QStringLiteral("журнал безопасности"),
             fetch_with<account_security::SecurityApiClient, account_security::SecurityApiOptions,
                        account_security::EventsPage>(
                 live_, base_url_, token_, [](account_security::SecurityApiClient& c) { return c.events(); }),
             resource_options(options))
{
}

AccountHub::~AccountHub()
{
    // After an explicit close() this closes the resources a second time, so their close() has to
    // tolerate a repeat.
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

// Returns null when the hub is not live, so callers must check. Otherwise the caller owns a fresh
// client that is independent of the ones the resources use.
std::unique_ptr<account_security::SecurityApiClient> AccountHub::security_client() const
{
    if (!live_) {
        return nullptr;
    }
    account_security::SecurityApiOptions options;
    options.base_url = base_url_;
    options.token = token_;
    return std::make_unique<account_security::SecurityApiClient>(std::move(options));
}

void AccountHub::close()
{
    balance.close();
    meta.close();
    security.close();
    events.close();
}

}  // namespace qv::account_hub
