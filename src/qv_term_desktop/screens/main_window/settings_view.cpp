/*
 * Builds the settings form, fills it from the held preferences and writes it back on Save. Most
 * controls sit in controls_ under the name of their preference, and loading, collecting and
 * enabling find them again by that name; lot rows live in lots_ instead. Save checks the lots,
 * collects, stores, applies autostart, tells the owner and may then ask for a restart. The time
 * zone goes its own way: a pick is sent at once and does not pass through Save. A freeze locks
 * part of the form through frozen_hint_, which every enabling step has to respect.
 */
#include "qv_term_desktop/screens/main_window/settings_view.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/answered.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/config/ui_scale.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/state/remote_values.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/main_window/account_timezone.h"
#include "qv_term_desktop/screens/main_window/settings_rules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qv::screens::main_window {

namespace {

const log::Module logger("qv_term_desktop.shell.settings");

// Plain text keeps characters such as < in a catalogue string from being read as markup. The
// colour is taken from the palette at the moment the label is built.
QLabel* muted(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(design::colors().text_muted));
    return label;
}

QLabel* bold(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Adding `inner` to the layout makes the holder its parent, whatever parent it had before. The
// stretch after it takes the spare width, so the widget stays at the left edge.
QWidget* indented(QWidget* inner, QWidget* parent, int indent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(indent, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(inner);
    row->addStretch(1);
    return holder;
}

// A value that is not in the list selects `fallback`, the first item by default. Since collect()
// reads the selected item, an unknown stored value is replaced by that item's value on the next
// save.
void select_data(QComboBox* combo, const QVariant& value, int fallback = 0)
{
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : fallback);
}

#ifdef _WIN32
// Just the wording of the box depends on the platform; its name in controls_ and the preference it
// feeds are the same on both.
constexpr char16_t AUTOSTART_KEY[] = u"settings.start_windows";
#else
constexpr char16_t AUTOSTART_KEY[] = u"settings.start_login";
#endif

}  // namespace

// The steps here depend on each other: the time zone is settled first, then the groups are built,
// then the values are loaded, and the freeze watch comes last.
SettingsView::SettingsView(config::JsonStore store, config::DesktopPrefs prefs, AccountTimezone* timezone,
                           QWidget* parent)
    : common::HostedScreen(parent), store_(std::move(store)), held_(std::move(prefs))
{
    // Has to come before build_general(), which adds the time-zone rows only if timezone_ is set.
    // An account that does not offer the setting is treated like no account at all.
    if (timezone && timezone->available()) {
        timezone_ = timezone;
    }
    // Kept as a callable, so the question can be replaced without touching save().
    ask_restart = [this](const QString& title, const QString& body) { return chrome::confirm(this, title, body); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* groups = new QVBoxLayout(content);
    groups->addWidget(build_general());
    groups->addWidget(build_notifications());
    groups->addWidget(build_charts());
    groups->addWidget(build_lots());
    groups->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // The bar lies outside the scroll area, so Save and the status text stay in view while the
    // groups scroll.
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(9, 6, 9, 6);
    save_ = new QPushButton(t(u"common.save"), bar);
    connect(save_, &QPushButton::clicked, this, &SettingsView::save);
    status_ = new QLabel(bar);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    row->addWidget(save_);
    row->addWidget(status_, 1);
    column->addWidget(bar);

    // Loading looks the controls up by name and uses the results without a null check, so it must
    // follow the four build calls.
    set_prefs(held_);
    // Registered last because apply_freeze() reaches into controls of several groups and into
    // add_lot_, which must exist by then.
    state::watch_freeze(this, [this] { apply_freeze(); });
}

// The name must match the one used in set_prefs(), collect() and apply_enabling(). The box starts
// as a child of the view and passes to its group once it is put in that group's layout.
QCheckBox* SettingsView::add_check(const QString& name, const QString& text)
{
    auto* box = new QCheckBox(text, this);
    controls_.insert(name, box);
    return box;
}

// Gives null for an unknown name and also for a control of another type, for example a spin box
// asked for as a check box. The callers here dereference the result directly, so a mistyped name
// crashes.
QCheckBox* SettingsView::check(const QString& name) const
{
    return qobject_cast<QCheckBox*>(controls_.value(name));
}
QComboBox* SettingsView::combo(const QString& name) const
{
    return qobject_cast<QComboBox*>(controls_.value(name));
}
QWidget* SettingsView::control(const QString& name) const
{
    return controls_.value(name);
}

QWidget* SettingsView::build_general()
{
    auto* group = new QGroupBox(t(u"settings.general"), this);
    auto* form = new QFormLayout(group);
    form->addRow(add_check(QStringLiteral("start_with_windows"), t(AUTOSTART_KEY)));
    form->addRow(add_check(QStringLiteral("minimize_to_tray_on_close"), t(u"settings.minimize")));

    // Each item pairs a shown label with a stored value. Loading searches by the stored value and
    // collect() reads it back, so labels can be translated or reordered freely; moving another
    // item to the top does change the default fallback of select_data().
    auto list = [this](const QString& name, const QList<QPair<QString, QVariant>>& items, const QString& tip = {}) {
        auto* combo = widgets::no_wheel(new QComboBox(this));
        for (const auto& [label, value] : items) {
            combo->addItem(label, value);
        }
        combo->setMaximumWidth(FIELD_W);
        combo->setToolTip(tip);
        controls_.insert(name, combo);
        return combo;
    };
    form->addRow(t(u"settings.startup.label"), list(QStringLiteral("startup_view"),
                                                    {{t(u"shell.section.trade"), QStringLiteral("home")},
                                                     {t(u"shell.section.screener"), QStringLiteral("screener")},
                                                     {t(u"settings.startup.restore"), QStringLiteral("restore_tabs")}},
                                                    t(u"settings.startup.tip")));
    form->addRow(t(u"settings.new_tab.label"), list(QStringLiteral("new_tab_kind"),
                                                    {{t(u"shell.section.screener"), QStringLiteral("screener")},
                                                     {t(u"shell.section.trade"), QStringLiteral("trade")}},
                                                    t(u"settings.new_tab.tip")));
    form->addRow(t(u"settings.language.label"),
                 list(QStringLiteral("language"), {{t(u"settings.language.en"), QStringLiteral("en")},
                                                   {t(u"settings.language.ru"), QStringLiteral("ru")}}));
    form->addRow(muted(t(u"settings.language.restart_hint"), group));
    // These widgets are not put in controls_ and collect() does not read them, because the offset
    // belongs to the account and not to the desktop preferences.
    if (timezone_) {
        timezone_list_ = widgets::no_wheel(new QComboBox(group));
        timezone_list_->setMaximumWidth(FIELD_W);
        // `activated` is emitted for a choice by the user and not for setCurrentIndex(), so
        // refilling the list in show_timezone() does not send an offset to the account.
        connect(timezone_list_, &QComboBox::activated, this, &SettingsView::pick_timezone);
        form->addRow(t(u"settings.timezone.label"), timezone_list_);
        form->addRow(muted(t(u"settings.timezone.hint"), group));
        timezone_note_ = new QLabel(group);
        timezone_note_->setTextFormat(Qt::PlainText);
        timezone_note_->setWordWrap(true);
        timezone_note_->setStyleSheet(QStringLiteral("color: %1;").arg(design::colors().loss));
        // Stays hidden until pick_timezone() has a refusal to show, so that an empty row takes no
        // space.
        timezone_note_->hide();
        form->addRow(timezone_note_);
        show_timezone(timezone_->current());
    }
    // The values are ints, which is why set_prefs() casts the stored scale to int before it
    // searches for it.
    QList<QPair<QString, QVariant>> scales;
    for (int step : config::SCALE_STEPS) {
        scales.append({QStringLiteral("%1 %").arg(step), step});
    }
    form->addRow(t(u"settings.scale.label"), list(QStringLiteral("ui_scale"), scales));
    form->addRow(muted(t(u"settings.scale.restart_hint"), group));

    auto* folder = new QWidget(group);
    auto* row = new QHBoxLayout(folder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    reports_dir_ = new QLineEdit(folder);
    // Read-only, so the path comes from the folder dialog or from set_reports_dir(). An empty
    // field stands for the default folder, which the placeholder names.
    reports_dir_->setReadOnly(true);
    reports_dir_->setFixedWidth(PATH_W);
    reports_dir_->setPlaceholderText(
        t(u"settings.reports_dir_default", {{QStringLiteral("path"), config::downloads_dir()}}));
    auto* pick = new QPushButton(t(u"settings.reports_dir_pick"), folder);
    connect(pick, &QPushButton::clicked, this, &SettingsView::choose_reports_dir);
    row->addWidget(reports_dir_);
    row->addWidget(pick);
    row->addStretch(1);
    form->addRow(t(u"settings.reports_dir"), folder);
    return group;
}

QWidget* SettingsView::build_notifications()
{
    auto* group = new QGroupBox(t(u"settings.notifications"), this);
    auto* column = new QVBoxLayout(group);
    column->setSpacing(2);
    // `first` drops the gap above the top block; later blocks are set off by NOTIFY_GAP.
    auto block = [&](const QString& title, bool first) {
        if (!first) {
            column->addSpacing(NOTIFY_GAP);
        }
        column->addWidget(bold(title, group));
    };
    auto line = [&](QWidget* widget) { column->addWidget(indented(widget, group, NOTIFY_INDENT)); };
    auto labelled = [&](const QString& label, QWidget* field) {
        auto* holder = new QWidget(group);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(NOTIFY_INDENT, 0, 0, 0);
        row->setSpacing(6);
        auto* caption = new QLabel(label, holder);
        caption->setTextFormat(Qt::PlainText);
        row->addWidget(caption);
        row->addWidget(field);
        row->addStretch(1);
        column->addWidget(holder);
    };
    // The spin box clamps what it is given: a stored 90 shows as 60 and a stored 0 as 1, and the
    // next save writes the clamped number.
    auto throttle = [&](const QString& name) {
        auto* box = widgets::no_wheel(new QSpinBox(group));
        box->setRange(1, 60);
        box->setSuffix(t(u"settings.min_suffix"));
        box->setMaximumWidth(FIELD_W);
        controls_.insert(name, box);
        labelled(t(u"settings.notify.throttle"), box);
    };
    // Returns the box without placing it, so the caller can choose the caption; the name is
    // registered here in either case.
    auto decimal = [&](const QString& name, double lo, double hi, const QString& suffix) {
        auto* box = widgets::no_wheel(new widgets::DecSpin(2, lo, hi, group));
        box->setSuffix(suffix);
        box->setMaximumWidth(FIELD_W);
        controls_.insert(name, box);
        return box;
    };
    const QString app = t(u"settings.notify.app");
    const QString bot = t(u"settings.notify.telegram");

    block(t(u"settings.notify.level"), true);
    line(add_check(QStringLiteral("notify_level_app"), app));
    line(add_check(QStringLiteral("notify_level_telegram"), bot));
    throttle(QStringLiteral("notify_level_throttle_min"));

    block(t(u"settings.notify.liq"), false);
    line(add_check(QStringLiteral("notify_liq_app"), app));
    line(add_check(QStringLiteral("notify_liq_telegram"), bot));
    labelled(t(u"settings.notify.liq_dist"),
             decimal(QStringLiteral("liq_distance_pct"), 0.1, 100, QStringLiteral(" %")));
    throttle(QStringLiteral("notify_liq_throttle_min"));

    block(t(u"settings.notify.liq_done"), false);
    line(add_check(QStringLiteral("notify_liq_done_app"), app));
    line(add_check(QStringLiteral("notify_liq_done_telegram"), bot));

    block(t(u"settings.notify.commission"), false);
    line(add_check(QStringLiteral("notify_commission_app"), app));
    line(add_check(QStringLiteral("notify_commission_telegram"), bot));
    labelled(t(u"settings.notify.commission_low"), decimal(QStringLiteral("commission_low_usd"), 0.01, 1'000'000, {}));

    block(t(u"settings.notify.screener"), false);
    line(add_check(QStringLiteral("notify_screener_app"), app));
    column->addWidget(indented(muted(t(u"settings.notify.screener_hint"), group), group, NOTIFY_INDENT));

    // These six boxes decide whether a dependent field is enabled. The liquidation-done and
    // screener boxes have no such field, so they need no connection. The lookup by name works only
    // after the boxes above have been added.
    for (const char* name : {"notify_level_app", "notify_level_telegram", "notify_liq_app", "notify_liq_telegram",
                             "notify_commission_app", "notify_commission_telegram"}) {
        connect(check(QString::fromLatin1(name)), &QCheckBox::toggled, this, &SettingsView::apply_enabling);
    }
    return group;
}

QWidget* SettingsView::build_charts()
{
    auto* group = new QGroupBox(t(u"settings.charts_levels"), this);
    auto* column = new QVBoxLayout(group);
    auto* disarm_row = new QWidget(group);
    auto* row = new QHBoxLayout(disarm_row);
    row->setContentsMargins(0, 0, 0, 0);
    QCheckBox* disarm = add_check(QStringLiteral("disarm_levels_on_exit"), t(u"settings.disarm_levels_on_exit"));
    auto* info = widgets::icon_button(QStringLiteral("info"), t(u"settings.disarm_levels_info_tip"), 22, 14,
                                      QStringLiteral("info"), true, disarm_row);
    // The catalogue text is escaped, so that a < or & in it cannot be taken for markup in the
    // popup.
    connect(info, &QPushButton::clicked, this,
            [info] { widgets::info_popup(info, t(u"settings.disarm_levels_info").toHtmlEscaped()); });
    row->addWidget(disarm);
    row->addWidget(info);
    row->addStretch(1);
    column->addWidget(disarm_row);
    // Ticking the box unlocks the seconds field built below. The slot looks that field up by name
    // when it runs, so connecting before the field exists is fine as long as nothing toggles the
    // box during the build.
    connect(disarm, &QCheckBox::toggled, this, &SettingsView::apply_enabling);

    auto* after = new QWidget(group);
    auto* after_row = new QHBoxLayout(after);
    after_row->setContentsMargins(NOTIFY_INDENT, 0, 0, 0);
    auto* caption = new QLabel(t(u"settings.disarm_levels_after"), after);
    caption->setTextFormat(Qt::PlainText);
    auto* seconds = widgets::no_wheel(new QSpinBox(after));
    // Values outside 5 to 86400 are clamped on loading, so a stored 2 appears as 5.
    seconds->setRange(5, 86400);
    seconds->setMaximumWidth(FIELD_W);
    controls_.insert(QStringLiteral("disarm_levels_after_sec"), seconds);
    after_row->addWidget(caption);
    after_row->addWidget(seconds);
    after_row->addStretch(1);
    column->addWidget(after);
    column->addWidget(add_check(QStringLiteral("show_avg_entry_spread"), t(u"settings.show_avg_entry")));
    column->addWidget(add_check(QStringLiteral("show_avg_exit_spread"), t(u"settings.show_avg_exit")));
    return group;
}

QWidget* SettingsView::build_lots()
{
    auto* group = new QGroupBox(t(u"settings.lots.box"), this);
    auto* column = new QVBoxLayout(group);
    // The rows get a widget and layout of their own, so a new one can simply be appended and still
    // lands above the add button.
    auto* rows = new QWidget(group);
    lots_layout_ = new QVBoxLayout(rows);
    lots_layout_->setContentsMargins(0, 0, 0, 0);
    lots_layout_->setSpacing(2);
    column->addWidget(rows);
    add_lot_ = new QPushButton(t(u"settings.lots.add"), group);
    add_lot_->setMaximumWidth(FIELD_W);
    // The lambda drops the checked flag that `clicked` carries and lets add_lot() use its default
    // argument.
    connect(add_lot_, &QPushButton::clicked, this, [this] { add_lot(); });
    column->addWidget(add_lot_, 0, Qt::AlignLeft);
    return group;
}

// Overwrites whatever the user has typed and not saved. It also resets the language and scale that
// save() compares with when it decides whether to ask for a restart.
void SettingsView::set_prefs(const config::DesktopPrefs& prefs)
{
    // A box that changes emits `toggled`, so apply_enabling() can run several times here while the
    // form is half loaded. That does no lasting harm, since the call at the end works from the
    // final values.
    auto set = [this](const char* name, bool value) { check(QString::fromLatin1(name))->setChecked(value); };
    set("start_with_windows", prefs.start_with_windows);
    set("minimize_to_tray_on_close", prefs.minimize_to_tray_on_close);
    set("notify_level_app", prefs.notify_level_app);
    set("notify_level_telegram", prefs.notify_level_telegram);
    set("notify_liq_app", prefs.notify_liq_app);
    set("notify_liq_telegram", prefs.notify_liq_telegram);
    set("notify_liq_done_app", prefs.notify_liq_done_app);
    set("notify_liq_done_telegram", prefs.notify_liq_done_telegram);
    set("notify_commission_app", prefs.notify_commission_app);
    set("notify_commission_telegram", prefs.notify_commission_telegram);
    set("notify_screener_app", prefs.notify_screener_app);
    set("disarm_levels_on_exit", prefs.disarm_levels_on_exit);
    set("show_avg_entry_spread", prefs.show_avg_entry_spread);
    set("show_avg_exit_spread", prefs.show_avg_exit_spread);
    auto spin = [this](const char* name, std::int64_t value) {
        qobject_cast<QSpinBox*>(control(QString::fromLatin1(name)))->setValue(int(value));
    };
    spin("notify_level_throttle_min", prefs.notify_level_throttle_min);
    spin("notify_liq_throttle_min", prefs.notify_liq_throttle_min);
    spin("disarm_levels_after_sec", prefs.disarm_levels_after_sec);
    qobject_cast<widgets::DecSpin*>(control(QStringLiteral("liq_distance_pct")))->set_decimal(prefs.liq_distance_pct);
    qobject_cast<widgets::DecSpin*>(control(QStringLiteral("commission_low_usd")))
        ->set_decimal(prefs.commission_low_usd);
    select_data(combo(QStringLiteral("startup_view")), prefs.startup_view);
    select_data(combo(QStringLiteral("new_tab_kind")), prefs.new_tab_kind);
    select_data(combo(QStringLiteral("language")), prefs.language);
    QComboBox* scale = combo(QStringLiteral("ui_scale"));
    // An unknown scale falls back to the 100 entry instead of the first step. If 100 were not
    // among the steps either, findData() gives -1 and nothing is selected, a case collect()
    // handles.
    select_data(scale, int(prefs.ui_scale), scale->findData(100));
    reports_dir_->setText(prefs.reports_dir);
    loaded_language_ = prefs.language;
    loaded_scale_ = prefs.ui_scale;
    // Removing from the end keeps the remaining indexes valid. The loop ends because remove_lot()
    // shrinks lots_ at once, even though the widgets themselves are deleted later.
    while (!lots_.isEmpty()) {
        remove_lot(int(lots_.size()) - 1);
    }
    // Stops at the limit instead of letting add_lot() refuse, which would put a message in the
    // status line while loading. With 12 stored lots the first 10 become rows.
    for (qsizetype i = 0; i < prefs.measure_lots_quote.size() && i < MAX_LOTS; ++i) {
        add_lot(prefs.measure_lots_quote[i]);
    }
    // Needed even when no box changed, because `toggled` is not emitted for a box that already had
    // the loaded value.
    apply_enabling();
}

// A dependent field is enabled when the form is not frozen and at least one box that uses it is
// ticked. With the app box on and the Telegram box off, the level throttle is editable; during a
// freeze it is locked whatever the boxes say.
void SettingsView::apply_enabling()
{
    const bool live = !frozen_hint_;
    auto on = [this](const char* name) { return check(QString::fromLatin1(name))->isChecked(); };
    control(QStringLiteral("notify_level_throttle_min"))
        ->setEnabled(live && (on("notify_level_app") || on("notify_level_telegram")));
    const bool liq = live && (on("notify_liq_app") || on("notify_liq_telegram"));
    control(QStringLiteral("liq_distance_pct"))->setEnabled(liq);
    control(QStringLiteral("notify_liq_throttle_min"))->setEnabled(liq);
    control(QStringLiteral("commission_low_usd"))
        ->setEnabled(live && (on("notify_commission_app") || on("notify_commission_telegram")));
    control(QStringLiteral("disarm_levels_after_sec"))->setEnabled(live && on("disarm_levels_on_exit"));
}

// Caches the current hint in frozen_hint_, whose presence means frozen, and then brings the form
// in line with it. The hint must be stored first, since apply_enabling() and add_lot() read the
// cached copy.
void SettingsView::apply_freeze()
{
    frozen_hint_ = state::frozen_hint();
    const bool live = !frozen_hint_;
    const QString hint = frozen_hint_.value_or(QString());
    // These boxes are locked during a freeze; the app notification boxes are not in the list and
    // stay editable. Once the freeze ends the hint is empty, which clears the tooltips.
    for (const char* name : {"notify_level_telegram", "notify_liq_telegram", "notify_liq_done_telegram",
                             "notify_commission_telegram", "disarm_levels_on_exit"}) {
        QWidget* box = control(QString::fromLatin1(name));
        box->setEnabled(live);
        box->setToolTip(hint);
    }
    add_lot_->setEnabled(live);
    add_lot_->setToolTip(hint);
    for (const LotRow& row : lots_) {
        row.box->setEnabled(live);
        row.box->setToolTip(hint);
        row.remove->setEnabled(live);
        // This button has a tooltip of its own, so after a freeze that text is put back instead of
        // being cleared.
        row.remove->setToolTip(live ? t(u"settings.lots.remove") : hint);
    }
    // Only the tooltip is set here. Whether these fields are enabled also depends on their boxes,
    // so that is left to apply_enabling() below.
    for (const char* name : {"notify_level_throttle_min", "liq_distance_pct", "notify_liq_throttle_min",
                             "commission_low_usd", "disarm_levels_after_sec"}) {
        control(QString::fromLatin1(name))->setToolTip(hint);
    }
    apply_enabling();
}

// Serves both loading and the add button. Without a value the box starts at 0, which lot_error()
// rejects, so a row left untouched blocks saving until it is filled in or removed.
void SettingsView::add_lot(const std::optional<wire::Decimal>& value)
{
    if (lots_.size() >= MAX_LOTS) {
        set_status(t(u"settings.lots.max", MAX_LOTS));
        return;
    }
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    auto* box = widgets::no_wheel(new widgets::DecSpin(2, 0, 1e9, row));
    box->setMaximumWidth(FIELD_W);
    box->set_decimal(value.value_or(wire::Decimal(0)));
    auto* remove = widgets::square_button(QStringLiteral("×"), t(u"settings.lots.remove"), 24, 16, row);
    QFont font = remove->font();
    font.setBold(true);
    remove->setFont(font);
    // Captures the row widget and looks its index up on each click, because indexes shift: after
    // row 1 is removed, the former row 3 is row 2.
    connect(remove, &QPushButton::clicked, this, [this, row] {
        for (qsizetype i = 0; i < lots_.size(); ++i) {
            if (lots_[i].row == row) {
                remove_lot(int(i));
                return;
            }
        }
    });
    layout->addWidget(label);
    layout->addWidget(box);
    layout->addWidget(remove);
    layout->addStretch(1);
    lots_layout_->addWidget(row);
    // The row must be in lots_ before renumber() runs, as that is what gives its label a text.
    lots_.append({row, label, box, remove});
    renumber();
    // apply_freeze() covers just the rows that exist when it runs, so a row made during a freeze,
    // for instance by set_prefs(), has to be locked here.
    if (frozen_hint_) {
        box->setEnabled(false);
        box->setToolTip(*frozen_hint_);
        remove->setEnabled(false);
        remove->setToolTip(*frozen_hint_);
    }
}

// An index out of range is ignored. The later rows move up by one and are renumbered.
void SettingsView::remove_lot(int row)
{
    if (row < 0 || row >= lots_.size()) {
        return;
    }
    LotRow gone = lots_.takeAt(row);
    // Deleted later and not at once, because the call may come from the click of the remove button
    // inside this very row. Hiding it makes it vanish right away, before the deletion takes place.
    gone.row->deleteLater();
    gone.row->hide();
    lots_layout_->removeWidget(gone.row);
    renumber();
}

// Labels count from 1 while lots_ counts from 0, in line with the row numbers that lot_error()
// puts in its messages.
void SettingsView::renumber()
{
    for (qsizetype i = 0; i < lots_.size(); ++i) {
        lots_[i].label->setText(t(u"settings.lots.item", {{QStringLiteral("n"), qint64(i + 1)}}));
    }
}

// This and the two lookups below give null for an index outside the rows. The pointer is good only
// until that row is removed.
widgets::DecSpin* SettingsView::lot_box(int row) const
{
    return row >= 0 && row < lots_.size() ? lots_[row].box : nullptr;
}
QPushButton* SettingsView::lot_remove(int row) const
{
    return row >= 0 && row < lots_.size() ? lots_[row].remove : nullptr;
}
QLabel* SettingsView::lot_label(int row) const
{
    return row >= 0 && row < lots_.size() ? lots_[row].label : nullptr;
}

// Reads the form into a new value and changes nothing, so save() can still give up without having
// touched held_.
config::DesktopPrefs SettingsView::collect() const
{
    // Starts from the held preferences, so fields that have no control here keep their values
    // instead of falling back to defaults.
    config::DesktopPrefs prefs = held_;
    auto on = [this](const char* name) { return check(QString::fromLatin1(name))->isChecked(); };
    auto number = [this](const char* name) {
        return std::int64_t(qobject_cast<QSpinBox*>(control(QString::fromLatin1(name)))->value());
    };
    // Goes through the shortest text of the double, so a box showing 0.1 gives the decimal 0.1 and
    // not its long binary expansion.
    auto decimal = [this](const char* name) {
        return box_decimal(qobject_cast<widgets::DecSpin*>(control(QString::fromLatin1(name)))->value());
    };
    prefs.start_with_windows = on("start_with_windows");
    prefs.minimize_to_tray_on_close = on("minimize_to_tray_on_close");
    prefs.notify_level_app = on("notify_level_app");
    prefs.notify_level_telegram = on("notify_level_telegram");
    prefs.notify_level_throttle_min = number("notify_level_throttle_min");
    prefs.notify_liq_app = on("notify_liq_app");
    prefs.notify_liq_telegram = on("notify_liq_telegram");
    prefs.liq_distance_pct = decimal("liq_distance_pct");
    prefs.notify_liq_throttle_min = number("notify_liq_throttle_min");
    prefs.notify_liq_done_app = on("notify_liq_done_app");
    prefs.notify_liq_done_telegram = on("notify_liq_done_telegram");
    prefs.notify_commission_app = on("notify_commission_app");
    prefs.notify_commission_telegram = on("notify_commission_telegram");
    prefs.commission_low_usd = decimal("commission_low_usd");
    prefs.notify_screener_app = on("notify_screener_app");
    prefs.disarm_levels_on_exit = on("disarm_levels_on_exit");
    prefs.disarm_levels_after_sec = number("disarm_levels_after_sec");
    prefs.show_avg_entry_spread = on("show_avg_entry_spread");
    prefs.show_avg_exit_spread = on("show_avg_exit_spread");
    // The comparisons here and below let through known values only: anything but "en" counts as
    // "ru", and an unexpected startup view becomes "home".
    prefs.language = combo(QStringLiteral("language"))->currentData().toString() == u"en" ? QStringLiteral("en")
                                                                                          : QStringLiteral("ru");
    // The theme has no control in this form; it is copied from the palette in use. With no active
    // palette the held theme stays.
    if (const design::Palette* palette = design::active()) {
        prefs.theme = palette->dark ? QStringLiteral("dark") : QStringLiteral("light");
    }
    const QString startup = combo(QStringLiteral("startup_view"))->currentData().toString();
    prefs.startup_view = (startup == u"screener" || startup == u"restore_tabs") ? startup : QStringLiteral("home");
    prefs.new_tab_kind = combo(QStringLiteral("new_tab_kind"))->currentData().toString() == u"trade"
                             ? QStringLiteral("trade")
                             : QStringLiteral("screener");
    const QVariant scale = combo(QStringLiteral("ui_scale"))->currentData();
    // With nothing selected the data is invalid and toInt() would give 0, so 100 is used instead.
    prefs.ui_scale = scale.isValid() ? scale.toInt() : 100;
    prefs.reports_dir = reports_dir_->text().trimmed();
    // The copy taken from held_ still carries the old lots; without clearing, the rows would be
    // added after them.
    prefs.measure_lots_quote.clear();
    for (const LotRow& row : lots_) {
        prefs.measure_lots_quote.append(box_decimal(row.box->value()));
    }
    return prefs;
}

// Each step runs only if the earlier ones allow it: a bad lot stops before anything is written,
// and a failed write leaves held_ and the restart baseline as they were.
void SettingsView::save()
{
    // Converted in the same way as in collect(), so the values checked are exactly the values
    // stored.
    QList<wire::Decimal> lots;
    for (const LotRow& row : lots_) {
        lots.append(box_decimal(row.box->value()));
    }
    if (const auto error = lot_error(lots)) {
        set_status(*error, true);
        return;
    }
    const config::DesktopPrefs prefs = collect();
    try {
        config::save_prefs(store_, prefs);
    } catch (const std::exception& error) {
        logger()->error("Настройки не сохранены: {}", error.what());
        set_status(t(u"settings.not_saved"), true);
        return;
    }
    // Moved forward once the write has succeeded, so held_ matches what was last stored from here.
    held_ = prefs;
    try {
        config::apply_autostart(prefs.start_with_windows);
    } catch (const std::exception& error) {
        // The preferences are already on disk at this point, so the owner is still told about them
        // and the status is not coloured as an error. The restart question is skipped and its
        // baseline stays.
        set_status(t(u"settings.saved_no_autostart", {{QStringLiteral("exc"), QString::fromUtf8(error.what())}}));
        if (on_changed) {
            on_changed(prefs);
        }
        return;
    }
    set_status(t(u"settings.saved"));
    if (on_changed) {
        on_changed(prefs);
    }
    // Compared before the baseline moves. With 100 loaded, saving 125 asks once; saving again at
    // 125 does not, even if the first question was declined, and going back to 100 asks anew.
    const auto what = restart_what(prefs.language != loaded_language_, prefs.ui_scale != loaded_scale_);
    loaded_language_ = prefs.language;
    loaded_scale_ = prefs.ui_scale;
    if (!what) {
        return;
    }
    if (ask_restart(t(u"settings.restart.title"), t(u"settings.restart.body", {{QStringLiteral("what"), t(*what)}})) &&
        on_restart) {
        on_restart();
    }
}

// Updates the field and held_ together. A folder picked in choose_reports_dir() changes just the
// field and reaches held_ with the next save.
void SettingsView::set_reports_dir(const QString& path)
{
    reports_dir_->setText(path);
    held_.reports_dir = path;
}

// The local save stands in this case, so neither text is shown as an error. During a freeze with a
// known end the message names that time.
void SettingsView::sync_failed()
{
    auto& freeze = state::freeze_state();
    if (const auto until = freeze.until()) {
        set_status(t(u"settings.saved_frozen", {{QStringLiteral("time"), state::until_text(*until)}}));
    } else {
        set_status(t(u"settings.saved_no_sync"));
    }
}

void SettingsView::save_failed()
{
    set_status(t(u"settings.not_saved"), true);
}

QString SettingsView::status_text() const
{
    return status_->text();
}

// The colour is set again on each call, so a normal message after an error does not stay in the
// loss colour.
void SettingsView::set_status(const QString& text, bool error)
{
    status_error_ = error;
    status_->setText(text);
    const design::Palette& palette = design::colors();
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(error ? palette.loss : palette.text));
}

// Rebuilds the list from scratch, since an offset outside the usual ones has to be added for this
// account. No offset counts as 0.
void SettingsView::show_timezone(std::optional<int> minutes)
{
    if (!timezone_list_) {
        return;
    }
    // Clearing and refilling moves the current index several times; the blocker keeps those steps
    // from reaching any listener.
    const QSignalBlocker block(timezone_list_);
    timezone_list_->clear();
    const QList<int> offsets = timezone_choices(minutes);
    for (int offset : offsets) {
        timezone_list_->addItem(text::zone_label(offset), offset);
    }
    // The offset is sure to be found: timezone_choices() inserts it when missing and treats no
    // offset as 0 in the same way.
    timezone_list_->setCurrentIndex(int(offsets.indexOf(minutes.value_or(0))));
}

// Sends the chosen offset and then shows what the account holds, so a refused pick does not stay
// selected.
void SettingsView::pick_timezone(int index)
{
    const int minutes = timezone_list_->itemData(index).toInt();
    // `activated` also fires when the current item is picked again, and that needs no request.
    // During a running request the list is put back instead of starting a second one.
    if (tz_sending_ || minutes == timezone_->current().value_or(0)) {
        show_timezone(timezone_->current());
        return;
    }
    tz_sending_ = true;
    timezone_list_->setEnabled(false);
    timezone_note_->clear();
    timezone_note_->hide();
    async::spawn(this, [this, minutes]() -> async::Task<> {
        QString note;
        try {
            auto chosen = api::answered(timezone_->choose(minutes));
            co_await chosen;
        } catch (const api::ApiError& error) {
            // A refusal is kept as text and shown below, after the list has been restored; an
            // empty note means the choice was accepted.
            note = AccountTimezone::refusal_text(error);
        }
        tz_sending_ = false;
        timezone_list_->setEnabled(true);
        show_timezone(timezone_->current());
        timezone_note_->setText(note);
        timezone_note_->setVisible(!note.isEmpty());
    });
}

// Refreshes the offset each time the tab appears, unless a request or another reload is under way
// or the loop is not running. The last known offset stays in the list meanwhile.
void SettingsView::showEvent(QShowEvent* event)
{
    common::HostedScreen::showEvent(event);
    if (!timezone_ || tz_sending_ || tz_reloading_ || !state::loop_running()) {
        return;
    }
    tz_reloading_ = true;
    async::spawn(this, [this]() -> async::Task<> {
        co_await timezone_->reload();
        tz_reloading_ = false;
        // A pick may have been made during the reload. Its own coroutine redraws the list when it
        // ends, so redrawing here would replace the pending choice with the old offset.
        if (!tz_sending_) {
            show_timezone(timezone_->current());
        }
    });
}

void SettingsView::choose_reports_dir()
{
    const QString start = reports_dir_->text().isEmpty() ? config::downloads_dir() : reports_dir_->text();
    const QString folder = QFileDialog::getExistingDirectory(this, t(u"settings.reports_dir_title"), start);
    // An empty path means the dialog was cancelled, and the present folder is kept.
    if (!folder.isEmpty()) {
        reports_dir_->setText(folder);
    }
}

}  // namespace qv::screens::main_window
