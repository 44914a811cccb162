// The account state frames reaching the window, its tray messages and the preference changes.

#include "qv_term_desktop/screens/main_window/main_window_view.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/answered.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/screener/alert_events.h"
#include "qv_term_desktop/runtime/screener/alert_records.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/trading/balances.h"
#include "qv_term_desktop/runtime/trading/delisting.h"
#include "qv_term_desktop/screens/main_window/banners_texts.h"
#include "qv_term_desktop/screens/main_window/banners_view.h"
#include "qv_term_desktop/screens/main_window/settings_view.h"
#include "qv_term_desktop/screens/main_window/tray_view.h"
#include "qv_term_desktop/wire/validation_error.h"

namespace qv::screens::main_window {

namespace {

const log::Module logger("qv_term_desktop.shell.state");

// The account part of the preferences as JSON, or none when it breaks the service's rules.
std::optional<wire::Json> account_json(const config::DesktopPrefs& prefs)
{
    // Broken rules become "none" instead of an exception, so prefs_changed can compare two sets
    // directly. Two sets that both break the rules count as equal.
    try {
        return wire::to_json(config::account_settings_of(prefs));
    } catch (const wire::ValidationError&) {
        return std::nullopt;
    }
}

}  // namespace

void MainWindow::apply_snapshot(const api::MergedState& frame)
{
    if (!last_frame_) {
        logger()->info("Первый кадр состояния счёта получен");
    }
    // make_home hands this frame to home lists that are built later.
    last_frame_ = frame;
    // A copy (it shares the list): a screen may open or close tabs while it takes the frame.
    const QList<Hosted> entries = hosted_;
    for (const Hosted& entry : entries) {
        // The copied list can still name a screen that an earlier one in this loop has closed, so
        // each pointer is tested.
        if (entry.screen) {
            entry.screen->apply_snapshot(frame);
        }
    }
    // Orders or positions in a frame can mean that money has moved, so the balances held so far
    // are no longer relied on.
    if (frame.orders || frame.positions) {
        balances_->invalidate();
    }
    update_executor(frame);
    notify_alerts(frame);
    notify_delisted(frame);
}

void MainWindow::connection_lost()
{
    for (const auto& [screen, kind] : hosted()) {
        screen->connection_lost();
    }
}

void MainWindow::update_executor(const api::MergedState& frame)
{
    const QStringList codes = down_exchanges(frame.executor_down_exchanges);
    // Names are read again only when the list of codes changes; later frames with the same list go
    // straight to the banner.
    if (codes != executor_list_) {
        // The banner keeps the names it has until the new ones are read.
        executor_list_ = codes;
        // Each change of the list takes a new number, and a read keeps its result only if its
        // number is still the latest. If reads 4 and 5 overlap and 4 ends last, its names are
        // dropped. An empty list takes a number too, which discards a read still under way.
        const std::uint64_t read = ++executor_read_;
        if (codes.isEmpty()) {
            executor_names_.reset();
        } else if (state::loop_running()) {
            async::spawn(this, [this, codes, read]() -> async::Task<> {
                QHash<QString, QString> names;
                try {
                    auto reading_accounts = api::answered(api_.accounts());
                    const auto accounts = co_await reading_accounts;
                    auto reading_exchanges = api::answered(api_.exchanges());
                    const auto exchanges = co_await reading_exchanges;
                    QHash<QString, QString> listed;
                    for (const auto& exchange : exchanges) {
                        listed.insert(exchange.code, exchange.name);
                    }
                    QStringList mine;
                    for (const auto& account : accounts) {
                        mine.append(account.exchange);
                    }
                    names = exchange_names(mine, listed);
                } catch (const api::ApiError& error) {
                    logger()->warn("Подключения для баннера исполнителя не прочитаны: {}",
                                   error.detail().toStdString());
                    // A failed read must still produce names. Without them the banner would go on
                    // waiting and the outage would not be shown.
                    names = fallback_names(codes);
                }
                if (read == executor_read_) {
                    executor_names_ = std::move(names);
                    // The frame that started this read may have found no names and left the banner
                    // alone, so the banner is worked out again here.
                    work_out_executor_banner();
                }
            });
        }
    }
    executor_down_ = frame.executor_down;
    work_out_executor_banner();
}

void MainWindow::work_out_executor_banner()
{
    const auto text = executor_text(executor_down_, executor_list_, executor_names_);
    // While the names of a new list are being read, the banner stays as it was.
    const bool waiting = !executor_list_.isEmpty() && !executor_names_;
    // Returning here also leaves executor_shown_ as it was, so the log line and the toast wait
    // together with the banner.
    if (waiting) {
        return;
    }
    const bool shown = text.has_value();
    banners_->set_executor_down(shown, text);
    // The text may change while the banner stays up, for example when another exchange joins the
    // list. Only a switch between shown and hidden is logged, and only the switch to hidden raises
    // a toast.
    if (shown == executor_shown_) {
        return;
    }
    executor_shown_ = shown;
    if (shown) {
        logger()->warn("Нет связи с исполнителем ордеров");
    } else {
        logger()->info("Связь с исполнителем ордеров восстановлена");
        show_toast({t(u"notify.executor_restored"), t(u"notify.executor_restored.body")});
    }
}

void MainWindow::notify_alerts(const api::MergedState& frame)
{
    const AlertSelection selection = select_new_alerts(frame.alerts, alert_cursor_, alert_primed_);
    // The cursor moves on even without a tray, so alerts that came before there was one do not
    // arrive in a bunch later.
    alert_cursor_ = selection.cursor;
    alert_primed_ = selection.primed;
    if (!tray) {
        return;
    }
    const AlertSwitches switches{prefs_.notify_level_app, prefs_.notify_liq_app, prefs_.notify_liq_done_app,
                                 prefs_.notify_commission_app};
    for (const auto& alert : selection.alerts) {
        // A delisting can reach the window both as an alert and through the bindings of a frame.
        // Both paths share notified_, and this one runs first. The id is recorded before the
        // switch check, so it counts as handled even when the alert is switched off.
        if (alert.kind == contracts::AlertKind::delisted && alert.binding_id) {
            if (notified_.contains(*alert.binding_id)) {
                continue;
            }
            notified_.insert(*alert.binding_id);
        }
        if (!alert_enabled(alert, switches)) {
            continue;
        }
        show_toast(screen_locked() ? locked_alert_toast(alert) : format_alert_toast(alert));
    }
}

void MainWindow::notify_delisted(const api::MergedState& frame)
{
    // Without a tray nothing is marked as notified, so a later frame can still raise these toasts.
    if (!frame.bindings || !tray) {
        return;
    }
    for (const auto& binding : trading::to_notify(*frame.bindings, notified_)) {
        notified_.insert(binding.id);
        logger()->warn("Контракт ноги делистингован, связка {}",
                       binding.id.toString(QUuid::WithoutBraces).toStdString());
        // The locked variant is not given the binding, so nothing about it can show over a locked
        // screen.
        show_toast(screen_locked() ? locked_delisted_toast() : format_delisted_toast(binding));
    }
}

void MainWindow::set_alert_watcher(screener::AlertEventsWatcher* watcher)
{
    alert_watcher_ = watcher;
    if (watcher) {
        connect(watcher, &screener::AlertEventsWatcher::fired, this,
                [this](const QList<screener::AlertEvent>& events) { notify_screener(events); });
    }
    // A newly set watcher is started or stopped right away to match the preference.
    sync_alert_watcher();
}

void MainWindow::sync_alert_watcher()
{
    auto* watcher = qobject_cast<screener::AlertEventsWatcher*>(alert_watcher_.data());
    if (!watcher) {
        return;
    }
    // This runs after each preference change, whether or not the switch itself moved, so start and
    // stop must tolerate being called again in the same state.
    if (prefs_.notify_screener_app) {
        watcher->start();
    } else {
        watcher->stop();
    }
}

void MainWindow::notify_screener(const QList<screener::AlertEvent>& events)
{
    if (!tray) {
        return;
    }
    QList<ScreenerAlert> batch;
    for (const screener::AlertEvent& event : events) {
        ScreenerAlert alert;
        for (const screener::AlertLeg& leg : event.legs) {
            alert.legs.append({leg.exchange, leg.ticker});
        }
        alert.metric = {event.metric.code, event.metric.name_key};
        alert.type = {event.type.code, event.type.name_key};
        alert.lower = event.trigger.lower;
        alert.upper = event.trigger.upper;
        alert.current_value = event.current_value;
        alert.is_repeat = event.is_repeat;
        alert.repeat_count = event.repeat_count;
        alert.repeat_limit = event.repeat_limit;
        batch.append(alert);
    }
    // The events go in as one batch, so the cap applies to all that fired together and not to each
    // one.
    for (const Toast& toast : screener_toasts(batch, SCREENER_TOAST_CAP, screen_locked())) {
        show_toast(toast);
    }
}

void MainWindow::show_toast(const Toast& toast)
{
    if (!tray) {
        return;
    }
    tray->show_toast(toast, TOAST_MS);
    // The parameter hides the signal of the same name, hence `this->`. The signal is sent only
    // when a tray is there to show the toast.
    emit this->toast(toast.title, toast.body);
}

QString MainWindow::reports_dir() const
{
    return prefs_.reports_dir;
}

void MainWindow::set_reports_dir(const QString& folder)
{
    config::DesktopPrefs prefs = prefs_;
    prefs.reports_dir = folder;
    prefs_changed(std::move(prefs));
}

void MainWindow::prefs_changed(config::DesktopPrefs prefs)
{
    config::DesktopPrefs merged = std::move(prefs);
    // The incoming values are copied before the window puts back the four fields it keeps itself:
    // palette, full screen, idle limit and unsent mark. The sender may hold old values of these.
    // If it passes an idle limit of 5 while the window has 10, the result keeps 10, differs from
    // what was passed in, and is saved below.
    const config::DesktopPrefs saved = merged;
    merged.palette = prefs_.palette;
    merged.fullscreen = isFullScreen();
    merged.lock_idle_minutes = prefs_.lock_idle_minutes;
    merged.account_settings_unsent = prefs_.account_settings_unsent;
    const bool differs = config::prefs_to_json(merged) != config::prefs_to_json(saved);
    // This must be compared before prefs_ is replaced; afterwards both sides would be the same and
    // no change would be seen.
    const bool account_changed = account_json(merged) != account_json(prefs_);
    prefs_ = merged;
    if (differs) {
        save_prefs_logged();
    }
    // During a freeze the settings are sent only if their account part changed. Otherwise any
    // preference change sends them, which also gives an earlier failed send another try.
    if (account_changed || !state::freeze_state().frozen()) {
        if (state::loop_running()) {
            async::spawn(this, [this]() -> async::Task<> { co_await push_account_settings(); });
        }
    }
    sync_alert_watcher();
    for (const auto& [screen, kind] : hosted()) {
        screen->apply_prefs(prefs_);
    }
}

async::Task<> MainWindow::push_account_settings()
{
    contracts::ProfileSettingsView account;
    try {
        // Values that break the rules are not sent, and the unsent mark stays as it was.
        account = config::account_settings_of(prefs_);
    } catch (const wire::ValidationError& error) {
        logger()->warn("Настройки аккаунта не отправлены: локальные значения не проходят проверку ({})", error.what());
        co_return;
    }
    // The id is taken before the wait, so the result is recorded for the account whose settings
    // were sent, even if another is current by the time the answer comes.
    const std::int64_t profile = profile_id;
    std::optional<std::int64_t> unsent = prefs_.account_settings_unsent;
    try {
        co_await api_.set_profile_settings(account);
        // Success clears only this account's mark: with profile 7, a mark of 7 is removed, while a
        // mark of 9 stays.
        if (unsent == profile) {
            unsent.reset();
        }
    } catch (const api::ApiError&) {
        unsent = profile;
    } catch (const wire::ValidationError& error) {
        // An answer that cannot be read does not tell whether the settings were taken, so the mark
        // is neither set nor cleared.
        logger()->warn("Ответ на настройки аккаунта не прочитан: {}", error.what());
        co_return;
    }
    // Repeated failures for the same account leave the mark unchanged and do not write the
    // preferences again.
    if (unsent != prefs_.account_settings_unsent) {
        prefs_.account_settings_unsent = unsent;
        save_prefs_logged();
    }
    // The two are equal here only after a failed send, since success has cleared this account's
    // mark.
    if (unsent == profile) {
        if (SettingsView* view = settings_view()) {
            view->sync_failed();
        }
    }
}

async::Task<> MainWindow::initial_load()
{
    if (common::HomeScreen* home = home_for_load_) {
        co_await home->refresh();
    }
}

async::Task<> MainWindow::release_open_sessions()
{
    if (!prefs_.disarm_levels_on_exit) {
        co_return;
    }
    // The ids are collected before the first wait, because tabs can open or close while the
    // requests run and the walk over hosted screens must not span that.
    QList<QUuid> ids;
    for (const auto& [screen, kind] : hosted()) {
        auto* tab = qobject_cast<StrategyWindow*>(screen);
        if (kind == Kind::strategy && tab && tab->sid()) {
            ids.append(*tab->sid());
        }
    }
    for (const QUuid& id : ids) {
        try {
            co_await api_.release_session(id);
        } catch (const async::Cancelled&) {
            // Cancellation has to end the whole loop; treated as an ordinary failure, it would be
            // logged and the next binding would be tried.
            throw;
        } catch (const std::exception& error) {
            // One failed release does not keep the remaining bindings from being released.
            logger()->warn("Торговая сессия связки {} не освобождена: {}",
                           id.toString(QUuid::WithoutBraces).toStdString(), error.what());
        }
    }
    logger()->info("Торговые сессии открытых связок освобождены");
}

async::Task<> MainWindow::session_revoked()
{
    // The screens learn of the lost connection before the message opens, not after the user closes
    // it.
    connection_lost();
    // Read once, so the text of the message and the action after it agree even if the sign-in
    // state changes meanwhile.
    const bool restart = signed_in;
    // The account is the one signed in now, whatever happens while the message is shown.
    const std::int64_t revoked = profile_id;
    auto* dialog = new chrome::MessageDialog(
        t(u"session.revoked.title"), restart ? t(u"session.revoked.body") : t(u"session.revoked.static_body"), this);
    dialog->setModal(true);
    co_await chrome::run_dialog(dialog);
    // A configured token that the service refuses would be refused again after a restart.
    if (restart) {
        // The revoked account is dropped before the restart is asked for, using the id saved
        // before the message was shown.
        if (forget_account) {
            forget_account(revoked);
        }
        restart_();
    }
}

}  // namespace qv::screens::main_window
