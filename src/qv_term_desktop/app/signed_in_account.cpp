/*
 * Presents the session manager's stored sessions as the values that the profile panel and the time
 * zone code read, and builds the panel's switch, add and sign-out actions. The adapter keeps no
 * account data of its own: its getters ask the manager at each call, so a reloaded profile shows
 * at the next one. A completed action ends in the restart callback, while a failed switch or
 * sign-out is logged and the program runs on. The manager is held by reference and must outlive
 * both the adapter and the hooks.
 */
#include "qv_term_desktop/app/signed_in_account.h"

#include "qv_term_desktop/async/spawn.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/process/crash_guard.h"
#include "qv_term_desktop/runtime/signin/login_links.h"
#include "qv_term_desktop/runtime/signin/profile_naming.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"

#include <exception>
#include <utility>

namespace qv::app {

namespace {

using screens::main_window::ProfileAccount;

const log::Module logger("qv_term_desktop.app.account");

ProfileAccount account_of(const identity::StoredSession& session)
{
    return {session.profile_id, session.uid, session.display_name()};
}

}  // namespace

SignedInAccount::SignedInAccount(signin::SessionManager& manager, QString bot_username)
    : manager_(manager), bot_username_(std::move(bot_username))
{}

std::optional<ProfileAccount> SignedInAccount::active() const
{
    const auto session = manager_.active();
    return session ? std::optional(account_of(*session)) : std::nullopt;
}

QList<ProfileAccount> SignedInAccount::sessions() const
{
    QList<ProfileAccount> accounts;
    for (const identity::StoredSession& session : manager_.sessions()) {
        accounts.append(account_of(session));
    }
    return accounts;
}

QString SignedInAccount::active_token() const
{
    return manager_.active_token();
}

QString SignedInAccount::name_text() const
{
    const auto session = manager_.active();
    return session ? signin::format_profile_name(session->first_name, session->last_name, session->uid,
                                                 QStringLiteral("—"), QStringLiteral(" "))
                   : QStringLiteral("—");
}

async::Task<std::optional<QString>> SignedInAccount::refresh_name()
{
    // The text is taken before and after the reload, and only a difference is returned: A then B
    // gives B, A then A gives nothing. A reload that throws passes its error to the caller, unlike
    // refresh_active_profile.
    const QString before = name_text();
    auto refresh = manager_.refresh_active_profile();
    co_await refresh;
    const QString after = name_text();
    co_return after == before ? std::nullopt : std::optional(after);
}

QString SignedInAccount::bot_referral_link() const
{
    const auto session = manager_.active();
    return session ? signin::referral_link(bot_username_, session->uid) : QString();
}

QString SignedInAccount::site_referral_link() const
{
    const auto session = manager_.active();
    return session ? signin::site_referral_link(session->uid) : QString();
}

std::optional<int> SignedInAccount::active_timezone() const
{
    const auto session = manager_.active();
    // An empty result covers two cases: no account is active, or the active one has no stored time
    // zone.
    return session ? session->timezone : std::nullopt;
}

async::Task<> SignedInAccount::refresh_active_profile()
{
    // The time zone's reload never fails: a store that cannot be written keeps the held offset.
    try {
        auto refresh = manager_.refresh_active_profile();
        co_await refresh;
    } catch (const std::exception& error) {
        logger()->warn("Профиль аккаунта не перечитан: {}", error.what());
    }
}

void SignedInAccount::remember_timezone(int minutes)
{
    // A failed save ends in the log, so the caller cannot tell from this call that the offset was
    // not kept.
    try {
        manager_.remember_timezone(minutes);
    } catch (const std::exception& error) {
        logger()->warn("Часовой пояс аккаунта не сохранён: {}", error.what());
    }
}

screens::main_window::ProfilePanel::Hooks account_hooks(signin::SessionManager& manager, QObject* context,
                                                        std::function<void()> restart,
                                                        std::function<async::Task<bool>()> add_account)
{
    // Shared by the sign-out hook, its copies and the running task, so the flag stays valid even
    // if the hooks are destroyed while the task waits.
    auto signing_out = std::make_shared<bool>(false);
    screens::main_window::ProfilePanel::Hooks hooks;
    hooks.on_switch = [&manager, restart](std::int64_t profile_id) {
        try {
            manager.switch_to(profile_id);
        } catch (const std::exception& error) {
            // Leaving before the restart matters: the switch did not take place, so restarting
            // would bring nothing new.
            logger()->warn("Аккаунт {} не выбран: {}", profile_id, error.what());
            return;
        }
        restart();
    };
    hooks.on_add = [context, restart, add_account] {
        if (!add_account) {
            return;
        }
        async::spawn(context, [restart, add_account]() -> async::Task<> {
            auto ask = add_account();
            // False, as after a closed sign-in, ends the task with the program still running under
            // the current account.
            const bool added = co_await ask;
            if (added) {
                restart();
            }
        });
    };
    hooks.on_logout = [&manager, context, restart, signing_out](std::int64_t profile_id) {
        // There is one flag for all accounts: while the sign-out of account 1 runs, a request for
        // account 2 is ignored too.
        if (*signing_out) {
            return;
        }
        *signing_out = true;
        async::spawn(context, [&manager, restart, signing_out, profile_id]() -> async::Task<> {
            // The error is carried out of the handler so that success and failure both clear the
            // flag first. Otherwise one failed sign-out would block the later ones.
            std::exception_ptr failure;
            try {
                auto logout = manager.logout(profile_id);
                co_await logout;
            } catch (...) {
                failure = std::current_exception();
            }
            *signing_out = false;
            if (failure) {
                logger()->warn("Выход из аккаунта {} не завершён: {}", profile_id, process::describe(failure));
                co_return;
            }
            restart();
        });
    };
    return hooks;
}

}  // namespace qv::app
