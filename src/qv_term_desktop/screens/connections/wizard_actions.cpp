// The connection wizard's two actions: the key test and the save, plain or sealed.

#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/connections/connection_wizard.h"
#include "qv_term_desktop/screens/connections/sealed_calls.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace qv::screens::connections {

using contracts::AccountCreateInput;
using contracts::AccountTestInput;
using contracts::AccountTestResult;
using contracts::AccountView;
using i18n::t;

namespace {

QString form_error(const InputError& e)
{
    return t(u"common.form_error", {{QStringLiteral("exc"), e.text()}});
}

// The service's own words for a result without a catalogue text of its code.
QString result_text(const AccountTestResult& r)
{
    return api::humanize(r.code, r.params, r.detail);
}

}  // namespace

// Snapshots the form for one sealed request. Both actions call it right after form_ready and
// before they first suspend, so the key that gets sealed and the input that is sent come from the
// same field texts. The callbacks capture this, so the wizard has to outlive the request.
SealContext ConnectionWizard::seal_context()
{
    SealContext c;
    c.sealer = sealer_;
    c.parent = this;
    c.book = book_;
    c.api = &api_;
    c.status = [this](const QString& text) { set_status(text); };
    c.route_checked = [this] { evaluate(); };
    c.exchange = exchange_code();
    c.texts = key_texts();
    c.descriptors = account_fields();
    return c;
}

// Runs build, which fills the caller's input and reports a bad field by throwing InputError. Form
// errors therefore show before the address is judged. The address matters only without a sealer,
// because only then do the key fields travel as typed.
bool ConnectionWizard::form_ready(const std::function<void()>& build)
{
    try {
        build();
    } catch (const InputError& error) {
        set_status(form_error(error));
        return false;
    }
    if (!sealer_ && !plain_keys_allowed(api_.base_url())) {
        set_status(t(u"accounts.err.plain_insecure"));
        return false;
    }
    return true;
}

async::Task<> ConnectionWizard::run_test()
{
    // Test and save share this flag, so neither starts while the other is waiting for the service.
    if (busy_) {
        co_return;
    }
    AccountTestInput input;
    if (!form_ready([&] { input = build_test_input(exchange_code(), key_texts(), account_fields()); })) {
        co_return;
    }
    busy_ = true;
    std::optional<Sealed<AccountTestResult>> outcome;
    std::optional<QString> refusal;
    try {
        if (sealer_) {
            // The lambda is a coroutine that reads its captures from the closure after suspending,
            // so the closure must outlive the task. Moving send into sealed_call keeps it in that
            // coroutine's frame; input is captured by value for the same reason.
            SendSealed<AccountTestResult> send = [this, input](QString envelope) -> async::Task<AccountTestResult> {
                co_return co_await api_.test_account(with_envelope(input, envelope));
            };
            outcome = co_await sealed_call<AccountTestResult>(seal_context(), std::move(send));
        } else {
            AccountTestResult plain = co_await api_.test_account(input);
            outcome = Sealed<AccountTestResult>{std::move(plain), QString()};
        }
    } catch (const api::ApiError& error) {
        refusal = error.detail();
    }
    busy_ = false;
    // A refused test discards the earlier result, unlike a passcode prompt that was closed, which
    // leaves it in place.
    if (refusal) {
        drop_result();
        set_status(t(u"accounts.err.test", {{QStringLiteral("exc"), *refusal}}));
        co_return;
    }
    if (!outcome) {
        co_return;  // nothing sealed: the status says why and an earlier result stands
    }
    result_ = std::move(outcome->reply);
    // The accepted envelope is kept even when the result is not ok, so that run_save can offer it
    // first. A plain test has none to keep.
    test_envelope_ = sealer_ ? std::optional<QString>(outcome->envelope) : std::nullopt;
    set_status((result_->ok ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + result_text(*result_));
    // Must follow the assignment of result_, from which the rows are drawn.
    rebuild_checks();
    evaluate();
}

async::Task<> ConnectionWizard::run_save()
{
    if (busy_) {
        co_return;
    }
    CreateTexts rest;
    rest.taker_perp = taker_perp_->text();
    rest.taker_spot = taker_spot_->text();
    rest.terms_accepted = consent_->isChecked();
    rest.terms_version = QString::fromLatin1(TERMS_VERSION);
    rest.terms_locale = i18n::current_language();
    AccountCreateInput input;
    if (!form_ready(
            [&] { input = build_create_input(exchange_code(), name_->text(), key_texts(), account_fields(), rest); })) {
        co_return;
    }
    busy_ = true;
    std::optional<Sealed<AccountView>> created;
    std::optional<QString> refusal;
    try {
        if (sealer_) {
            SendSealed<AccountView> send = [this, input](QString envelope) -> async::Task<AccountView> {
                co_return co_await api_.create_account(with_envelope(input, envelope));
            };
            // The test's envelope goes in as a copy, so a refused save leaves test_envelope_ as it
            // was for the next try.
            created = co_await sealed_create<AccountView>(seal_context(), test_envelope_, std::move(send));
            if (created) {
                test_envelope_ = created->envelope;
            }
        } else {
            AccountView plain = co_await api_.create_account(input);
            created = Sealed<AccountView>{std::move(plain), QString()};
        }
    } catch (const api::ApiError& error) {
        refusal = error.detail();
    }
    busy_ = false;
    // A refused save keeps the fields and the test result, so the user can correct the form and
    // save again.
    if (refusal) {
        set_status(t(u"accounts.err.rejected", {{QStringLiteral("exc"), *refusal}}));
        co_return;
    }
    if (!created) {
        co_return;
    }
    // The key leaves no trace in the editors once it is saved.
    for (QLineEdit* edit : std::as_const(editors_)) {
        edit->clear();
    }
    // clear() does not emit textEdited, so the handler that drops the result on typing has not run
    // for the loop above.
    drop_result();
    test_envelope_.reset();
    if (on_saved) {
        on_saved();
    }
    // The label and the host are read into locals first, so that nothing after close_wizard()
    // touches the wizard's members.
    const QString label = created->reply.label;
    QWidget* host = host_;
    close_wizard();
    widgets::toast(t(u"accounts.created", {{QStringLiteral("label"), label}}), host);
}

}  // namespace qv::screens::connections
