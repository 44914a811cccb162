// Saving: the form collected and checked, the binding created or updated, signed by this
// computer when its mandate must change, data collection started, and the offer to open an
// existing binding when the service reports a duplicate.

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/answered.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/i18n/validation_text.h"
#include "qv_term_desktop/runtime/signing/sign_state.h"
#include "qv_term_desktop/runtime/signing/signer.h"
#include "qv_term_desktop/runtime/signing/signing_flows.h"
#include "qv_term_desktop/runtime/signing/signing_texts.h"
#include "qv_term_desktop/screens/binding_form/leg_box.h"
#include "qv_term_desktop/screens/binding_form/lot_grid_math.h"
#include "qv_term_desktop/screens/binding_form/lot_grid_view.h"
#include "qv_term_desktop/screens/binding_form/strategy_form_view.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace qv::screens::binding_form {

using i18n::t;

namespace {

const log::Module logger("qv_term_desktop.screens.binding_form");

QString form_error(const QString& text)
{
    return t(u"common.form_error", {{QStringLiteral("exc"), text}});
}

QString rejected(const QString& text)
{
    return t(u"accounts.err.rejected", {{QStringLiteral("exc"), text}});
}

// The text member of the refusal, at its top or among its params.
std::optional<QString> payload_text(const api::ApiError& error, const char* key)
{
    // The top of the payload wins over the params. A member that is not a string is passed over
    // and the search goes on.
    for (const nlohmann::ordered_json& object : {error.payload(), error.params()}) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_string()) {
            return QString::fromStdString(it->get<std::string>());
        }
    }
    return std::nullopt;
}

// The existing binding a duplicate refusal names; only a well-formed UUID counts, so that
// nothing else the service sends is ever opened as a binding.
std::optional<QUuid> duplicate_of(const api::ApiError& error)
{
    if (error.status() != 409) {
        return std::nullopt;
    }
    const auto text = payload_text(error, "binding_id");
    if (!text) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(*text);
    // Parsing alone is too lenient, as it also takes a UUID in braces. Comparing with the plain
    // form turns that away, while upper-case digits are still accepted.
    if (id.isNull() || id.toString(QUuid::WithoutBraces) != text->trimmed().toLower()) {
        return std::nullopt;
    }
    return id;
}

// Clears the busy flag however the save ends.
struct SavingGuard {
    std::function<void(bool)> set;
    explicit SavingGuard(std::function<void(bool)> s) : set(std::move(s)) { set(true); }
    ~SavingGuard() { set(false); }
};

}  // namespace

// Reads the widgets into a state, still in display units; build_config() does the conversion and
// most of the checks. Throws FormError for a lot off the step or a zero lot.
FormState StrategyFormView::collect() const
{
    const QList<Decimal> lots = grid_->values();
    // The step comes from the last price and step of both legs. Without a usable step the check
    // passes all lots.
    validate_binding_lot_steps(lots, grid_step(LegFacts{state(Leg::a).last_price, state(Leg::a).step},
                                               LegFacts{state(Leg::b).last_price, state(Leg::b).step}));
    if (grid_->has_zero_lot()) {
        throw FormError(t(u"form.err.zero_lot"));
    }
    FormState form;
    form.name = name_->text();
    // A ticker that was not checked leaves the id empty here, which build_config() reports as a
    // missing pair.
    form.instrument_a_id = state(Leg::a).resolved;
    form.instrument_b_id = state(Leg::b).resolved;
    form.market_a = leg_box(Leg::a)->market();
    form.market_b = leg_box(Leg::b)->market();
    form.exchange_a = leg_box(Leg::a)->exchange();
    form.exchange_b = leg_box(Leg::b)->exchange();
    form.account_a_id = leg_box(Leg::a)->account();
    form.account_b_id = leg_box(Leg::b)->account();
    for (Leg leg : {Leg::a, Leg::b}) {
        const LegBox* box = leg_box(leg);
        std::optional<Decimal> leverage;
        std::optional<contracts::MarginMode> margin;
        // A spot leg sends neither leverage nor margin mode, whatever the widgets hold.
        if (box->market() != u"spot") {
            // The loaded fraction goes before the field: for a loaded 2.5 the field shows 2 and
            // 2.5 is sent.
            leverage = state(leg).loaded_leverage.value_or(shortest(box->leverage()->decimal_value()));
            const QString mode = box->margin()->currentData().toString();
            if (mode == u"cross") {
                margin = contracts::MarginMode::cross;
            } else if (mode == u"isolated") {
                margin = contracts::MarginMode::isolated;
            }
        }
        (leg == Leg::a ? form.leverage_a : form.leverage_b) = leverage;
        (leg == Leg::a ? form.margin_mode_a : form.margin_mode_b) = margin;
        (leg == Leg::a ? form.min_order_base_a : form.min_order_base_b) = shortest(box->min_order()->decimal_value());
    }
    form.measure_lots_base = lots;
    form.measure_lot_base = grid_->smallest();
    // The form has no widgets for these three settings. They are taken from the loaded binding so
    // that an update sends them back instead of dropping them.
    if (edit_mode() && loaded_) {
        form.kept = KeptSettings{loaded_->entry_verify_sec, loaded_->exit_verify_sec, loaded_->min_exit_range_net};
    }
    return form;
}

// Runs in stages: build the input, create or update, deal with a refusal, start collection,
// report. The input is built before the first co_await, so a form error ends the save with nothing
// sent.
async::Task<> StrategyFormView::save()
{
    // While one save is suspended at a co_await, a second call ends here and cannot send the
    // binding twice.
    if (saving_) {
        co_return;
    }
    pending_no_owner_.reset();
    BindingConfigInput input;
    try {
        input = build_config(collect(), state(Leg::a).multiplier, state(Leg::b).multiplier);
    } catch (const FormError& error) {
        set_error(form_error(error.text()));
        co_return;
    }
    // An earlier refusal is answered by this attempt: it must not stand under the passcode prompt.
    set_status(QString());

    const SavingGuard busy([this](bool on) { set_saving(on); });
    std::optional<contracts::BindingDetail> saved;
    // C++ does not allow co_await inside a catch handler, and a duplicate refusal needs a question
    // to the user. The error is therefore stored and handled after the try block.
    std::optional<api::ApiError> refusal;
    QString note;
    // Read before the call, because create() sets edit_id_. Read later, a new binding would be
    // reported as saved instead of created.
    const bool creating = !edit_id_.has_value();
    try {
        if (creating) {
            auto task = create(input, note);
            saved = co_await std::move(task);
        } else {
            auto task = update(input, note);
            saved = co_await std::move(task);
        }
    } catch (const api::ApiError& error) {
        refusal = error;
    } catch (const signing::MandateGap& gap) {
        set_error(form_error(signing::gap_text(gap)));
        co_return;
    } catch (const wire::ValidationError& error) {
        set_error(rejected(i18n::validation_text(error)));
        co_return;
    } catch (const std::exception& error) {
        // Only signing failures are turned into a message. Anything else goes on to the caller,
        // and the guard still clears the busy flag.
        if (!signing::is_sign_failure(error)) {
            throw;
        }
        if (signing::is_sign_error(error)) {
            logger()->error("the binding was not signed with this computer's key: {}", error.what());
            set_error(t(u"device.err.sign"));
        } else {
            set_error(rejected(signing::failure_text(error)));  // the service's signers changed
        }
        co_return;
    }
    if (refusal) {
        // A duplicate with a usable id becomes an offer to open it, a missing owner also goes to
        // on_connections(), and the rest is shown as a plain rejection.
        if (const auto existing = duplicate_of(*refusal)) {
            const QString status = payload_text(*refusal, "binding_status").value_or(QString());
            auto offer = offer_duplicate(*existing, status, refusal->detail());
            co_await std::move(offer);
        } else if (signing::no_owner(*refusal)) {
            set_error(refusal->detail());
            on_connections(refusal->detail());
        } else {
            set_error(rejected(refusal->detail()));
        }
        co_return;
    }
    // No value means the passcode prompt was cancelled. create() or update() has already set the
    // status text, so nothing is added.
    if (!saved) {
        co_return;
    }

    // The next save has to compare with what the service now holds, not with the version that was
    // opened.
    loaded_ = *saved;
    if (!grid_->values().isEmpty()) {
        // The binding is already stored at this point. A failed start of collection therefore only
        // adds to the note, and the save still counts as done.
        try {
            auto task = api_.start_collection(saved->id);
            co_await std::move(task);
            note += t(u"form.save.collect_ok");
        } catch (const api::ApiError& error) {
            note += t(u"form.save.collect_fail", {{QStringLiteral("exc"), error.detail()}});
        } catch (const wire::ValidationError& error) {
            note += t(u"form.save.collect_fail", {{QStringLiteral("exc"), i18n::validation_text(error)}});
        }
    }
    set_status(t(u"form.save.done", {{QStringLiteral("verb"), t(creating ? u"form.save.created" : u"form.save.saved")},
                                     {QStringLiteral("name"), saved->name},
                                     {QStringLiteral("v"), static_cast<qint64>(saved->version)},
                                     {QStringLiteral("note"), note}}));
    on_saved(saved->id);
    if (pending_no_owner_) {
        // The reason is copied and the member cleared before the callback runs, so that it is
        // reported once.
        const QString reason = *pending_no_owner_;
        pending_no_owner_.reset();
        on_connections(reason);
    }
}

// Creates first and signs afterwards, as signing works on the stored binding. The passcode is
// asked before anything is sent, so a cancel leaves no binding behind. No passcode is asked
// without a signer or when the input has no legs to sign.
async::Task<std::optional<contracts::BindingDetail>> StrategyFormView::create(BindingConfigInput input, QString& note)
{
    std::optional<QString> passcode;
    if (signer_ && !signing::legs_of_config(input, accounts_, instruments_).isEmpty()) {
        auto ask = signer_->code(this, t(u"passcode.confirm.binding"));
        passcode = co_await std::move(ask);
        if (!passcode) {
            set_status(t(u"form.save.cancelled"));
            co_return std::nullopt;
        }
    }
    auto send = api_.create_strategy(input);
    contracts::BindingDetail created = co_await std::move(send);
    // Set as soon as the service has accepted the binding. If signing fails, the next save then
    // updates this binding and does not create a second one.
    edit_id_ = created.id;
    if (!signer_ || !passcode) {
        co_return created;
    }
    try {
        auto sign = signing::sign_saved(api_, *signer_, *passcode, created, accounts_, instruments_);
        contracts::BindingDetail signed_binding = co_await std::move(sign);
        note = t(u"form.save.signed");
        co_return signed_binding;
    } catch (const std::exception& error) {
        // A signing failure does not undo the creation: the unsigned binding is returned and the
        // note gives the reason. A missing owner is left in pending_no_owner_, which save()
        // reports after its own status.
        if (!signing::is_sign_failure(error)) {
            throw;
        }
        logger()->warn("the new binding was not signed: {}", error.what());
        const QString reason = signing::failure_text(error);
        note = t(u"form.save.unsigned", {{QStringLiteral("reason"), reason}});
        if (signing::no_owner(error)) {
            pending_no_owner_ = reason;
        }
    }
    co_return created;
}

// Asks for the passcode only if the change needs a new signature; other changes go out as a plain
// update. edit_id_ must be set, which save() ensures by calling create() otherwise.
async::Task<std::optional<contracts::BindingDetail>> StrategyFormView::update(BindingConfigInput input, QString& note)
{
    const QUuid id = *edit_id_;
    bool needed = false;
    if (signer_ && loaded_) {
        const auto signers = signing::leg_signers(*loaded_, accounts_);
        auto trust = signing::trust(api_, *signer_, signers.value_or(QList<std::optional<QString>>()));
        const identity::ReceiptKeys keys = co_await std::move(trust);
        // needed can become true only in this block, so past the check below both signer_ and
        // loaded_ are present and can be dereferenced.
        needed = signing::needs_signature(*loaded_, input, accounts_, keys);
    }
    if (!needed) {
        auto send = api_.update_strategy(id, input);
        contracts::BindingDetail updated = co_await std::move(send);
        co_return updated;
    }
    auto ask = signer_->code(this, t(u"passcode.confirm.binding"));
    const std::optional<QString> passcode = co_await std::move(ask);
    if (!passcode) {
        set_status(t(u"form.save.cancelled"));
        co_return std::nullopt;
    }
    // Signing and saving are one call here, unlike in create(). Its failures are not caught but
    // reach the handlers in save().
    auto save = signing::save_signed(api_, *signer_, *passcode, *loaded_, input, accounts_, instruments_);
    contracts::BindingDetail updated = co_await std::move(save);
    note = t(u"form.save.signed");
    co_return updated;
}

// On a no the refusal text is shown as the error. An archived binding is restored first, and if
// that fails it is not opened. Any other status, also an empty one, leads straight to opening.
async::Task<> StrategyFormView::offer_duplicate(QUuid existing, QString status, QString text)
{
    const bool archived = status == u"archived";
    auto question = chrome::ask(this, t(u"strategies.dup.title"), text,
                                t(archived ? u"strategies.dup.unarchive" : u"strategies.dup.open"));
    const bool yes = co_await std::move(question);
    if (!yes) {
        set_error(text);
        co_return;
    }
    if (archived) {
        try {
            auto restore = api::answered(api_.unarchive_strategy(existing));
            co_await std::move(restore);
        } catch (const api::ApiError& error) {
            set_error(rejected(error.detail()));
            co_return;
        }
    }
    // The existing binding takes the same way out as a saved one.
    on_saved(existing);
}

}  // namespace qv::screens::binding_form
