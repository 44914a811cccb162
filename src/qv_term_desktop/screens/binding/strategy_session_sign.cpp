// The binding's sign state and signing the binding.

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/signing/signing_flows.h"
#include "qv_term_desktop/runtime/signing/signing_texts.h"
#include "qv_term_desktop/screens/binding/strategy_session.h"
#include "qv_term_desktop/wire/validation_error.h"

namespace qv::screens::binding {

// Works out whether the open binding is signed, and runs the signing itself. Accounts and receipt
// keys are fetched as one context and then stored on the session; the sign state is computed from
// them and the loaded detail on every call, not kept. Signing asks for the passcode, reads
// accounts and instruments afresh, hands them to the signing flow and ends with a refresh. The
// missing-mandate flag links the two halves: it shows a signed binding as unsigned until a signing
// succeeds.
async::Task<StrategySession::SignContext> StrategySession::fetch_sign_context(contracts::BindingDetail detail)
{
    SignContext context;
    if (!signer_ || !client_) {
        co_return context;
    }
    try {
        auto get_accounts = client_->accounts();
        signing::Accounts accounts = co_await get_accounts;
        const auto signers = signing::leg_signers(detail, accounts);
        auto get_trust = signing::trust(*client_, *signer_, signers.value_or(QList<std::optional<QString>>()));
        identity::ReceiptKeys trust = co_await get_trust;
        // Filled in only after both reads succeeded, so a context with a failure text carries
        // neither accounts nor trust.
        context.accounts = std::move(accounts);
        context.trust = std::move(trust);
    } catch (const api::ApiError& error) {
        context.failure = error.detail();
    } catch (const wire::ValidationError& error) {
        context.failure = QString::fromUtf8(error.what());
    }
    co_return context;
}

void StrategySession::apply_sign_context(SignContext context)
{
    // Copied before the move below. After a failed fetch this becomes empty, while the accounts
    // and trust used for the sign state keep their last good values.
    leg_accounts_ = context.accounts;
    if (context.failure) {
        log::get("qv_term_desktop.binding")
            ->warn("connections not read for signing: {}", context.failure->toStdString());
    } else if (context.accounts) {
        sign_accounts_ = std::move(context.accounts);
        sign_trust_ = std::move(context.trust);
    }
    emit sign_state_changed();
}

std::optional<signing::SignState> StrategySession::sign_state() const
{
    std::optional<signing::SignState> state;
    if (detail_ && signer_ && sign_trust_ && sign_accounts_ &&
        signing::signable(detail_->account_a_id, detail_->account_b_id, *sign_accounts_)) {
        state = signing::state(*detail_, *sign_accounts_, *sign_trust_);
        // Only SIGNED is overridden; any other state passes through even while the flag is set.
        if (no_mandate_ && state == signing::SignState::SIGNED) {
            state = signing::SignState::UNSIGNED;  // the service refused a trade for want of it
        }
    }
    return state;
}

void StrategySession::mandate_missing()
{
    no_mandate_ = true;
    emit sign_state_changed();
}

void StrategySession::request_sign(QObject* dialog_parent)
{
    if (signing_ || !detail_ || !signer_) {
        return;  // one signing at a time
    }
    // Set before the task starts, so a second request is turned away while the passcode is still
    // being asked for.
    signing_ = true;
    dialog_parent_ = dialog_parent;
    spawn([this] { return sign(); });
}

async::Task<> StrategySession::sign()
{
    const QString purpose = i18n::t(u"passcode.confirm.binding");
    // The dialog parent is a guarded pointer: if it is destroyed before this runs, the session
    // stands in.
    auto ask = signer_->code(dialog_parent_ ? dialog_parent_.data() : this, purpose);
    const std::optional<QString> passcode = co_await ask;
    // The detail is tested again because the session can change during the wait. The busy signal
    // has not gone out yet, so only the flag is reset.
    if (!passcode || !detail_) {
        signing_ = false;
        co_return;
    }
    emit sign_busy(true);
    std::optional<QString> failure;
    bool ownerless = false;
    try {
        auto get_accounts = client_->accounts();
        signing::Accounts accounts = co_await get_accounts;
        auto get_instruments = client_->instruments();
        signing::Instruments instruments = co_await get_instruments;
        auto signed_detail =
            signing::sign_saved(*client_, *signer_, *passcode, *detail_, std::move(accounts), std::move(instruments));
        co_await signed_detail;
    } catch (const async::Cancelled&) {
        throw;  // the screen is gone: nothing here may touch it
    } catch (const std::exception& error) {
        if (!signing::is_sign_failure(error) && !dynamic_cast<const wire::ValidationError*>(&error)) {
            throw;
        }
        failure = signing::failure_text(error);
        ownerless = signing::no_owner(error);
    }
    emit sign_busy(false);
    // Cleared before the messages, so a slot answering one of them can request another signing.
    signing_ = false;
    if (failure) {
        emit message(*failure);
        if (ownerless) {
            emit connections_needed(*failure);
        }
        co_return;
    }
    no_mandate_ = false;
    emit message(i18n::t(u"detail.sign.done"));
    auto reload = refresh();
    co_await reload;
}

}  // namespace qv::screens::binding
