/*
 * Builds the alert dialog, fills its lists with what the service offers for the pair, and sends
 * the input as a new alert or as changes to an existing one. The constructor lays out the fields
 * from the defaults and a given alert; load then asks for the options, and show_options fills the
 * lists and enables Save. The chosen type decides, through range, whether one threshold or two
 * bounds are shown, read and marked on error. A successful save emits the stored alert and then
 * closes the dialog. Both requests run as coroutines with their own copy of the client pointer, so
 * the client outlives the wait.
 */
#include "qv_term_desktop/screens/screener/screener_alert_wizard.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/screener/screener_fields_view.h"
#include "qv_term_desktop/screens/screener/screener_filters.h"
#include "qv_term_desktop/screens/screener/screener_page_errors.h"
#include "qv_term_desktop/screens/screener/screener_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace qv::screens::screener {

namespace {

using qv::screener::Alert;
using qv::screener::AlertType;

// Partial input has to match, because the validator tests the text while it is being typed: "",
// "-" and "12," pass, as does "-3.25", while "1.2345678" fails on its seventh decimal. A match
// therefore does not mean the text is a complete number; trigger decides that later.
const QRegularExpression& threshold_shape()
{
    static const QRegularExpression shape(QStringLiteral("^-?\\d{0,9}([.,]\\d{0,6})?$"));
    return shape;
}

// The validator is a child of its field and is destroyed with it.
QLineEdit* threshold_field(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setValidator(new QRegularExpressionValidator(threshold_shape(), field));
    return field;
}

QString note_sheet()
{
    return QStringLiteral("font-size: 11px;");
}

}  // namespace

// Uses the same expression as the fields' validator, so the two cannot disagree.
bool threshold_text_allowed(const QString& text)
{
    return threshold_shape().match(text).hasMatch();
}

// The title reads the alert's id in the base initialiser, which runs before the alert is moved
// into alert_; after that move the parameter must not be used. The order in the body matters too:
// build creates the widgets, and the "active" box just for a given alert, before fill_from_alert
// writes to them. The two sync calls then set the initial state, since a check box that stays
// unchecked emits no toggled signal. Save stays off until show_options has filled the lists.
AlertWizard::AlertWizard(std::shared_ptr<qv::screener::ScreenerApiClient> client, qv::screener::Identity identity,
                         const QString& legs_label, const QString& processor_name,
                         std::optional<qv::screener::AlertDefaults> defaults, std::optional<Alert> alert,
                         QWidget* parent)
    : ChromeDialog(alert ? t(u"screener.wizard.title_edit", {{QStringLiteral("id"), qlonglong(alert->id)}})
                         : t(u"screener.wizard.title_new"),
                   parent),
      client_(std::move(client)),
      identity_(std::move(identity)),
      defaults_(defaults.value_or(qv::screener::AlertDefaults{})),
      alert_(std::move(alert))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(WIZARD_MIN_W);
    build(legs_label, processor_name);
    if (alert_) fill_from_alert();
    sync_repeat();
    sync_threshold();
    save_->setEnabled(false);
}

// Creates the widgets from defaults_ and alert_ alone, without the service's options, so the
// dialog can be shown while they load. The metric and type lists stay empty until show_options.
void AlertWizard::build(const QString& legs_label, const QString& processor_name)
{
    auto* root = new QVBoxLayout(body());
    root->setContentsMargins(chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD);
    root->setSpacing(chrome::BODY_PAD);
    auto* head = new QLabel(legs_label + QLatin1Char('\n') + processor_name, body());
    head->setTextFormat(Qt::PlainText);
    head->setStyleSheet(QStringLiteral("font-weight: bold;"));
    root->addWidget(head);

    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    metric_ = widgets::no_wheel(new QComboBox(body()));
    type_ = widgets::no_wheel(new QComboBox(body()));
    form->addRow(t(u"screener.wizard.metric"), metric_);
    form->addRow(t(u"screener.wizard.type"), type_);

    // Both threshold layouts share one form row, and sync_threshold shows one of them at a time.
    // That way the row's label serves a single value as well as a pair of bounds.
    auto* threshold = new QWidget(body());
    auto* threshold_row = new QHBoxLayout(threshold);
    threshold_row->setContentsMargins(0, 0, 0, 0);
    threshold_row->setSpacing(0);
    single_ = new QWidget(threshold);
    auto* single_row = new QHBoxLayout(single_);
    single_row->setContentsMargins(0, 0, 0, 0);
    value_ = threshold_field(t(u"screener.wizard.trigger_ph"), single_);
    single_row->addWidget(value_);
    pair_ = new QWidget(threshold);
    auto* pair_row = new QHBoxLayout(pair_);
    pair_row->setContentsMargins(0, 0, 0, 0);
    pair_row->setSpacing(6);
    lower_ = threshold_field(t(u"screener.from"), pair_);
    upper_ = threshold_field(t(u"screener.to"), pair_);
    pair_row->addWidget(lower_);
    pair_row->addWidget(new QLabel(QStringLiteral("—"), pair_));
    pair_row->addWidget(upper_);
    threshold_row->addWidget(single_);
    threshold_row->addWidget(pair_);
    form->addRow(t(u"screener.wizard.trigger"), threshold);

    auto* repeat_box = new QWidget(body());
    auto* repeat_row = new QHBoxLayout(repeat_box);
    repeat_row->setContentsMargins(0, 0, 0, 0);
    repeat_ = new QCheckBox(t(u"screener.wizard.repeat"), repeat_box);
    period_ = widgets::no_wheel(new QSpinBox(repeat_box));
    period_->setRange(1, MAX_REPEAT_MINUTES);
    period_->setSuffix(t(u"screener.wizard.minutes_suffix"));
    period_->setMinimumWidth(90);
    // Clamped while still 64 bits wide, so a huge value cannot wrap in the conversion to int: 0
    // becomes 1 and 5000 becomes 1440.
    period_->setValue(int(std::clamp<std::int64_t>(defaults_.repeat_period_minutes, 1, MAX_REPEAT_MINUTES)));
    repeat_note_ = new QLabel(repeat_box);
    repeat_note_->setTextFormat(Qt::PlainText);
    repeat_note_->setStyleSheet(note_sheet());
    repeat_note_->setText(
        t(u"screener.wizard.repeat_limit", {{QStringLiteral("n"), qlonglong(defaults_.repeat_limit)}}));
    repeat_row->addWidget(repeat_);
    repeat_row->addWidget(period_);
    repeat_row->addWidget(repeat_note_, 1);
    form->addRow(QString(), repeat_box);

    keep_ = new QCheckBox(t(u"screener.wizard.keep"), body());
    keep_->setToolTip(t(u"screener.wizard.keep_tip"));
    form->addRow(QString(), keep_);
    // active_ stays null for a new alert, so code that reads it must first know that alert_ is
    // set, as fill_from_alert and the update branch of save do.
    if (alert_) {
        active_ = new QCheckBox(t(u"screener.wizard.active"), body());
        form->addRow(QString(), active_);
    }
    root->addLayout(form);

    expires_ = new QLabel(t(u"screener.wizard.expires", qint64(defaults_.expiry_days)), body());
    expires_->setTextFormat(Qt::PlainText);
    expires_->setWordWrap(true);
    expires_->setStyleSheet(note_sheet());
    root->addWidget(expires_);

    error_ = new QLabel(body());
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(design::colors().loss));
    error_->hide();
    root->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(t(u"common.cancel"), body());
    save_ = chrome::primary_button(t(u"common.save"), body());
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    root->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The task is spawned with the wizard as its owner, so a save still waiting is cancelled when
    // the wizard goes.
    connect(save_, &QPushButton::clicked, this,
            [this] { async::spawn(this, [this]() -> async::Task<> { co_await save(); }); });
    connect(repeat_, &QCheckBox::toggled, this, [this] { sync_repeat(); });
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { sync_threshold(); });
    // textEdited fires for the user's typing and not for setText, so filling the fields from code
    // leaves a shown error alone.
    for (QLineEdit* field : {value_, lower_, upper_}) {
        connect(field, &QLineEdit::textEdited, this, [this] { clear_errors(); });
    }
}

// Needs alert_ and the widgets from build. It works before the options arrive because it takes the
// kind of threshold from the alert's own type and leaves the two lists to show_options.
void AlertWizard::fill_from_alert()
{
    const Alert& alert = *alert_;
    if (alert.type.requires_range) {
        set_field(lower_, alert.trigger.lower);
        set_field(upper_, alert.trigger.upper);
    } else {
        // A single threshold sits in one of the two bounds, depending on the condition:
        // "less_than" keeps it in upper, other codes and a missing code in lower. An alert
        // "less_than" with upper 0.5 thus shows 0.5 in the single field.
        const bool below = alert.type.code.value_or(QString()) == u"less_than";
        set_field(value_, below ? alert.trigger.upper : alert.trigger.lower);
    }
    repeat_->setChecked(alert.is_repeat);
    // A one-off alert may carry no period or 0; the field then keeps the default that build gave
    // it.
    if (alert.repeat_period_minutes && *alert.repeat_period_minutes != 0) {
        period_->setValue(int(std::clamp<std::int64_t>(*alert.repeat_period_minutes, 1, MAX_REPEAT_MINUTES)));
    }
    keep_->setChecked(alert.keep_after_done);
    active_->setChecked(alert.is_active);
}

// The period is disabled rather than cleared, so switching repetition off and on again brings back
// the number entered before.
void AlertWizard::sync_repeat()
{
    period_->setEnabled(repeat_->isChecked());
    repeat_note_->setEnabled(repeat_->isChecked());
}

// Until the options are there, the type can come just from the alert being edited, which lets the
// constructor show the right threshold fields at once. Afterwards the list's current entry
// decides, looked up by the id stored as its data. Without an entry there is no type, and range
// then answers false.
std::optional<AlertType> AlertWizard::current_type() const
{
    if (!options_) {
        if (alert_) return alert_->type;
        return std::nullopt;
    }
    const QVariant id = type_->currentData();
    if (!id.isValid()) return std::nullopt;
    for (const AlertType& type : options_->types) {
        if (type.id == id.toLongLong()) return type;
    }
    return std::nullopt;
}

bool AlertWizard::range() const
{
    const auto type = current_type();
    return type && type->requires_range;
}

// The hidden fields keep their text, so changing the type back and forth loses nothing.
void AlertWizard::sync_threshold()
{
    const bool two = range();
    single_->setVisible(!two);
    pair_->setVisible(two);
}

// Reads just the fields that range says are visible; text left in the hidden ones never reaches
// the request.
std::optional<qv::screener::TriggerMap> AlertWizard::trigger() const
{
    if (range()) return trigger_body(true, std::nullopt, parse_number(lower_->text()), parse_number(upper_->text()));
    return trigger_body(false, parse_number(value_->text()), std::nullopt, std::nullopt);
}

// Follows the same range test as trigger, so the error marks fall on the fields whose text was
// read.
QList<QLineEdit*> AlertWizard::fields_in_use() const
{
    if (range()) return {lower_, upper_};
    return {value_};
}

void AlertWizard::show_error(const QString& text)
{
    error_->setText(text);
    error_->show();
}

// Clears the hidden fields as well, since the type may have been changed after they were marked.
void AlertWizard::clear_errors()
{
    error_->hide();
    for (QLineEdit* field : {value_, lower_, upper_}) set_error(field, false);
}

// On failure the message is shown in the dialog and options_ stays as it was, so a first load that
// fails leaves Save disabled.
async::Task<> AlertWizard::load()
{
    const std::shared_ptr<qv::screener::ScreenerApiClient> client = client_;
    if (!client) co_return;
    // (No structured binding here: g++ 12 destroys its hidden object twice inside a coroutine.)
    const auto pair = identity_pair(identity_);
    qv::screener::AlertPair asked{std::get<0>(pair), std::get<1>(pair), std::get<2>(pair), std::get<3>(pair)};
    qv::screener::AlertOptions options;
    try {
        options = co_await client->alert_options(identity_.processor_id, std::move(asked));
    } catch (const async::Cancelled&) {
        // Passed on ahead of the general handler, which would otherwise treat the cancellation as
        // a failed load and write to a wizard that may be going away.
        throw;
    } catch (...) {
        show_error(load_failure(std::current_exception(), "alert options"));
        co_return;
    }
    show_options(std::move(options));
}

// options_ is set first because current_type reads it from then on. It can be called directly with
// prepared options, without a client.
void AlertWizard::show_options(qv::screener::AlertOptions options)
{
    options_ = std::move(options);
    {
        // Clearing and refilling a list moves its current index. With the signals blocked,
        // sync_threshold does not run on half-filled lists; the call at the end makes up for it
        // once.
        const QSignalBlocker metric_quiet(metric_);
        const QSignalBlocker type_quiet(type_);
        metric_->clear();
        type_->clear();
        for (const qv::screener::AlertMetricOption& metric : options_->metrics) {
            metric_->addItem(common::metric_label(metric.code.value_or(QString()), metric.name_key),
                             qlonglong(metric.id));
            if (metric.available) continue;
            const int row = metric_->count() - 1;
            // Disabling the model item keeps the metric visible but stops the user from picking
            // it; the tooltip says why.
            if (auto* items = qobject_cast<QStandardItemModel*>(metric_->model())) {
                items->item(row)->setEnabled(false);
            }
            metric_->setItemData(row, t(u"screener.wizard.unavailable"), Qt::ToolTipRole);
        }
        for (const AlertType& type : options_->types) {
            type_->addItem(common::alert_type_label(type.code.value_or(QString()), type.name_key), qlonglong(type.id));
        }
        // An alert keeps its metric and type, so both lists are locked once its entries are
        // selected, and save sends neither in an update. Selecting from code also works for a
        // disabled row, so a metric that is no longer available still shows.
        if (alert_) {
            const int metric_row = metric_->findData(qlonglong(alert_->metric.id));
            if (metric_row >= 0) metric_->setCurrentIndex(metric_row);
            const int type_row = type_->findData(qlonglong(alert_->type.id));
            if (type_row >= 0) type_->setCurrentIndex(type_row);
            metric_->setEnabled(false);
            type_->setEnabled(false);
        } else {
            // Starts a new alert on the first metric that can be used: with availability no, no,
            // yes, row 2 is selected.
            int first = 0;
            for (int i = 0; i < options_->metrics.size(); ++i) {
                if (options_->metrics[i].available) {
                    first = i;
                    break;
                }
            }
            if (metric_->count() > 0) metric_->setCurrentIndex(first);
        }
    }
    const qv::screener::AlertDefaults& offered = options_->defaults;
    repeat_note_->setText(t(u"screener.wizard.repeat_limit", {{QStringLiteral("n"), qlonglong(offered.repeat_limit)}}));
    // An edited alert has its own period in the field from fill_from_alert, which the offered
    // default must not overwrite.
    if (!alert_) {
        period_->setValue(int(std::clamp<std::int64_t>(offered.repeat_period_minutes, 1, MAX_REPEAT_MINUTES)));
        expires_->setText(t(u"screener.wizard.expires", qint64(offered.expiry_days)));
    }
    sync_threshold();
    save_->setEnabled(true);
}

// The checks run from cheap to costly: the trigger, then the two ids, then the request. Input is
// read before the wait, so edits made during it do not change what is sent.
async::Task<> AlertWizard::save()
{
    if (busy_) co_return;
    const std::optional<qv::screener::TriggerMap> body = trigger();
    if (!body) {
        for (QLineEdit* field : fields_in_use()) set_error(field, true);
        show_error(range() ? t(u"screener.wizard.need_range") : t(u"screener.wizard.need_value"));
        co_return;
    }
    const QVariant metric_id = metric_->currentData();
    const QVariant type_id = type_->currentData();
    // An update is addressed by the alert's id and needs no list entries.
    if (!alert_ && (!metric_id.isValid() || !type_id.isValid())) {
        show_error(t(u"screener.wizard.need_metric"));
        co_return;
    }
    const std::shared_ptr<qv::screener::ScreenerApiClient> client = client_;
    if (!client) co_return;
    const bool repeat = repeat_->isChecked();
    // No period goes out for a one-off alert, even though the disabled field still shows a number.
    const std::optional<std::int64_t> period = repeat ? std::optional<std::int64_t>(period_->value()) : std::nullopt;
    const bool keep = keep_->isChecked();
    busy_ = true;
    save_->setEnabled(false);
    // A wizard closed meanwhile is gone, and its task ends with the cancellation.
    struct Ready {
        // Turns null when the wizard is destroyed, so the destructor then touches nothing.
        QPointer<AlertWizard> wizard;
        ~Ready()
        {
            if (!wizard) return;
            wizard->busy_ = false;
            wizard->save_->setEnabled(true);
        }
    };
    Alert result;
    {
        // Its scope covers the request alone. Save is enabled again on success, on an error and
        // during a cancellation, and on success this happens before the signal and the close
        // below.
        const Ready ready{QPointer<AlertWizard>(this)};
        try {
            if (alert_) {
                qv::screener::AlertChanges changes;
                changes.trigger = *body;
                changes.is_repeat = repeat;
                changes.keep_after_done = keep;
                changes.is_active = active_->isChecked();
                changes.repeat_period_minutes = period;
                result = co_await client->update_alert(alert_->id, std::move(changes));
            } else {
                result = co_await client->create_alert(identity_, metric_id.toLongLong(), type_id.toLongLong(), *body,
                                                       repeat, period, keep);
            }
        } catch (const qv::screener::ScreenerApiError& e) {
            // A duplicate is marked at the threshold fields, as these remain editable in both
            // modes; other service errors show just their text.
            if (e.code() == QLatin1String(qv::screener::CODE_DUPLICATE)) {
                for (QLineEdit* field : fields_in_use()) set_error(field, true);
            }
            show_error(e.detail());
            co_return;
        } catch (const async::Cancelled&) {
            throw;
        } catch (...) {
            show_error(t(u"screener.wizard.err",
                         {{QStringLiteral("exc"), failure_detail(std::current_exception(), "alert save")}}));
            co_return;
        }
    }
    // The signal goes out before accept, because closing this dialog also deletes it.
    emit saved(result);
    accept();
}

AlertWizard* open_wizard(std::shared_ptr<qv::screener::ScreenerApiClient> client, qv::screener::Identity identity,
                         const QString& legs_label, const QString& processor_name,
                         std::optional<qv::screener::AlertDefaults> defaults, std::optional<qv::screener::Alert> alert,
                         QWidget* parent, std::function<void(const qv::screener::Alert&)> on_saved)
{
    auto* wizard = new AlertWizard(std::move(client), std::move(identity), legs_label, processor_name,
                                   std::move(defaults), std::move(alert), parent);
    // An empty function is not connected, since calling one throws. The connection is made before
    // the load starts and ends with the wizard, its context object.
    if (on_saved) QObject::connect(wizard, &AlertWizard::saved, wizard, std::move(on_saved));
    wizard->show();
    async::spawn(wizard, [wizard]() -> async::Task<> { co_await wizard->load(); });
    return wizard;
}

}  // namespace qv::screens::screener
