#include "qv_term_desktop/app/startup.h"

#include "qv_term_desktop/app/app.h"
#include "qv_term_desktop/app/guarded_application.h"
#include "qv_term_desktop/app/hosting.h"
#include "qv_term_desktop/app/main_loop.h"
#include "qv_term_desktop/app/restart.h"
#include "qv_term_desktop/app/session_end.h"
#include "qv_term_desktop/app/signer_hosting.h"
#include "qv_term_desktop/app/startup_signin.h"
#include "qv_term_desktop/app/tunnel.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/platform/app_identity.h"
#include "qv_term_desktop/runtime/account/profile.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/bootstrap.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/config/set_aside.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/config/ui_scale.h"
#include "qv_term_desktop/runtime/i18n/catalog.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/process/app_icons.h"
#include "qv_term_desktop/runtime/process/crash_guard.h"
#include "qv_term_desktop/runtime/process/logging_setup.h"
#include "qv_term_desktop/runtime/process/loop_watch.h"
#include "qv_term_desktop/runtime/process/single_instance.h"
#include "qv_term_desktop/runtime/process/version.h"
#include "qv_term_desktop/runtime/signin/login_links.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/runtime/update/service.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"
#include "qv_term_desktop/screens/main_window/tray_view.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>

namespace qv::app {

namespace {

using screens::main_window::MainWindow;

const log::Module logger("qv_term_desktop.app.startup");

constexpr double TUNNEL_READY_S = 20.0;
constexpr int FAILURE_WIDTH = 460;

// Logs the main window's first paint once, then goes: the moment start-up is measured to.
class FirstPaintLog : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            logger()->info("Главное окно нарисовано впервые");
            watched->removeEventFilter(this);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }
};

// What opening hands to the main loop.
struct Opened {
    std::unique_ptr<api::CoreApiClient> api;
    std::unique_ptr<async::Event> shutdown;
    std::unique_ptr<SshTunnel> tunnel;
    // The signed-in account's parts of the window (none in static-token mode); declared before
    // the window, so that they go after it.
    std::unique_ptr<SignedInParts> signed_in;
    // The signed-in window's signer (none in static-token mode); it outlives the window's screens.
    std::unique_ptr<WindowSigner> signer;
    std::unique_ptr<MainWindow> window;
};

// What start-up prepared before the coroutine loop runs.
struct Prepared {
    QApplication& app;
    config::DesktopSettings& settings;
    config::DesktopPrefs prefs;
    config::JsonStore prefs_store;
    config::JsonStore layout;
    QPointer<MainWindow>& holder;
    QString log_path;
    // Signed-in mode's parts; none in static-token mode.
    std::unique_ptr<Identity> identity;
};

async::Task<> show_message(QWidget* parent, const QString& title, const QString& body,
                           int width = chrome::MESSAGE_WIDTH)
{
    auto* dialog = new chrome::MessageDialog(title, body, parent, std::nullopt, std::nullopt, width);
    dialog->setModal(true);
    dialog->adjustSize();
    dialog->setFixedSize(dialog->sizeHint());
    co_await chrome::run_dialog(dialog);
}

QString set_aside_lines(const QList<config::SetAside>& files)
{
    QStringList lines;
    for (const config::SetAside& file : files) {
        lines.append(QDir::toNativeSeparators(file.path) + QStringLiteral(" → ") +
                     QDir::toNativeSeparators(file.moved_to));
    }
    return lines.join(u'\n');
}

// Tells the user once of the local files that start-up could not read and moved aside.
async::Task<> tell_set_aside()
{
    const QList<config::SetAside> files = config::take_set_aside();
    if (files.isEmpty()) {
        co_return;
    }
    const QString title = t(u"startup.set_aside.title");
    const QString body = t(u"startup.set_aside.body", {{QStringLiteral("files"), set_aside_lines(files)}});
    co_await show_message(nullptr, title, body, FAILURE_WIDTH);
}

// Opening up to the shown window; null when a dialog before the window was closed.
async::Task<std::unique_ptr<Opened>> open(Prepared& ready)
{
    auto opened = std::make_unique<Opened>();
    co_await tell_set_aside();
    config::DesktopSettings& settings = ready.settings;
    signin::SessionManager* manager = ready.identity ? ready.identity->manager.get() : nullptr;
    if (manager) {
        const bool go_on = co_await unlock_at_start(*manager);
        if (!go_on) {
            co_return std::unique_ptr<Opened>();
        }
        // Rows set aside at start-up or at the unlock: said once, then they are out of the way.
        if (const int aside = ready.identity->store->take_set_aside(); aside > 0) {
            co_await show_message(nullptr, t(u"session.unreadable.title"), t(u"session.unreadable.body", aside));
        }
    }
    if (!settings.ssh_host.isEmpty()) {
        opened->tunnel = SshTunnel::for_urls({settings.api_url, settings.auth_api_url}, settings.ssh_host);
        opened->tunnel->start();
        co_await opened->tunnel->wait_ready(TUNNEL_READY_S);
    }
    std::int64_t profile = config::STATIC_TOKEN_PROFILE;
    std::optional<int> timezone;
    QString referral;
    if (manager) {
        const std::optional<QString> token = co_await token_at_start(*manager);
        if (!token) {
            if (opened->tunnel) {
                co_await opened->tunnel->stop();
            }
            co_return std::unique_ptr<Opened>();
        }
        settings.api_token = *token;
        co_await after_sign_in(*manager, settings);
        if (const auto active = manager->active()) {
            profile = active->profile_id;
            timezone = active->timezone;
            referral = signin::referral_link(settings.bot_username, active->uid);
        }
    }
    text::set_user_timezone(timezone);
    qv::account::set_referral_link(referral);

    opened->api =
        std::make_unique<api::CoreApiClient>(settings.api_url, settings.api_token, settings.request_timeout_s);
    ready.prefs = co_await sync_account_settings(*opened->api, ready.prefs, ready.prefs_store, profile);

    opened->shutdown = std::make_unique<async::Event>();
    async::Event* shutdown = opened->shutdown.get();
    auto quit = [shutdown] { shutdown->set(); };
    auto restart = [quit] { restart_app(quit); };
    if (manager && ready.identity->device) {
        opened->signer = build_window_signer(manager->passcode(), *ready.identity->device, settings.api_url, restart,
                                             settings.dev_signer_keys);
    }
    signing::Signer* signer = opened->signer ? opened->signer->signer.get() : nullptr;
    opened->window =
        std::make_unique<MainWindow>(*opened->api, settings, ready.prefs, ready.prefs_store, ready.layout, restart,
                                     screen_factories(signer, opened->signer ? opened->signer->sealer : nullptr,
                                                      opened->signer ? opened->signer->book.get() : nullptr));
    MainWindow* window = opened->window.get();
    window->profile_id = profile;
    window->signed_in = manager != nullptr;
    if (manager) {
        opened->signed_in = std::make_unique<SignedInParts>(*window, *manager, settings, ready.prefs, restart, signer);
    }
    window->tray = screens::main_window::build_tray(ready.app, window, quit, restart, [window] { window->present(); });
    ready.holder = window;
    auto show = [window, fullscreen = ready.prefs.fullscreen] {
        if (fullscreen) {
            window->show_fullscreen();
        } else {
            window->showMaximized();
        }
    };
    window->installEventFilter(new FirstPaintLog(window));
    show();
    QTimer::singleShot(0, window, show);
    logger()->info("Главное окно показано, профиль {}", manager ? std::to_string(profile) : std::string("—"));
    co_return opened;
}

// The lifetime of the process inside the coroutine loop: an exit code when it ended early.
async::Task<std::optional<int>> lifetime(Prepared& ready)
{
    std::unique_ptr<Opened> opened;
    std::exception_ptr failure;
    try {
        opened = co_await open(ready);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger()->critical("Терминал не открылся: {}", process::describe(failure));
        if (opened && opened->tunnel) {
            co_await opened->tunnel->stop();
        }
        const QString title = t(u"startup.failed.title");
        const QString body =
            t(u"startup.failed.body", {{QStringLiteral("path"), QDir::toNativeSeparators(ready.log_path)}});
        co_await show_message(nullptr, title, body, FAILURE_WIDTH);
        co_return 1;
    }
    if (!opened) {
        co_return 0;
    }
    if (opened->signed_in) {
        opened->signed_in->start();
    }
    {
        MainWindow* window = opened->window.get();
        async::Event* shutdown = opened->shutdown.get();
        const SessionEnd session_end([shutdown] { shutdown->set(); }, [window] { window->save_layout(); });
        co_await run_main_loop(*window, *opened->api, ready.settings, *shutdown, opened->tunnel.get());
    }
    ready.holder = nullptr;
    // The tray's menu belongs to the window: the tray goes first.
    delete opened->window->tray;
    opened->window->tray = nullptr;
    opened->window.reset();
    opened->signed_in.reset();
    co_return std::nullopt;
}

}  // namespace

async::Task<config::DesktopPrefs> sync_account_settings(api::CoreApiClient& api, config::DesktopPrefs prefs,
                                                        const config::JsonStore& store, std::int64_t profile_id)
{
    std::optional<contracts::ProfileSettingsView> reply;
    try {
        if (prefs.account_settings_unsent == profile_id) {
            contracts::ProfileSettingsView local;
            try {
                local = config::account_settings_of(prefs);
            } catch (const wire::ValidationError& error) {
                logger()->warn("Локальные настройки аккаунта не проходят проверку и не отправлены: {}", error.what());
                co_return prefs;
            }
            reply = co_await api.set_profile_settings(local);
        } else {
            reply = co_await api.profile_settings();
        }
    } catch (const api::ApiError&) {
        co_return prefs;
    } catch (const wire::ValidationError& error) {
        logger()->warn("Настройки аккаунта с сервера не прочитаны: {}", error.what());
        co_return prefs;
    }
    config::DesktopPrefs merged = config::apply_account_settings(prefs, *reply);
    if (const wire::Json same = config::prefs_to_json(merged); same == config::prefs_to_json(prefs)) {
        // The account holds what this computer holds: nothing to write (and no disk flush to
        // wait for on every start), unless the file is there but says something else.
        if (!QFileInfo::exists(store.path()) || store.load() == same) {
            co_return merged;
        }
    }
    try {
        config::save_prefs(store, merged);
    } catch (const std::exception& error) {
        logger()->error("Настройки не сохранены: {}", error.what());
    }
    co_return merged;
}

namespace {

int run(int argc, char** argv)
{
    const QStringList notes = config::bootstrap_user_dir();
    const QString log_path = process::setup_logging().value_or(process::log_file());
    process::install_crash_log();
    const std::jthread catalog_reader = i18n::read_catalog_ahead();
    logger()->info("Запуск Quenvale | Velthorn {}", process::APP_VERSION);
    for (const QString& note : notes) {
        logger()->info("{}", note.toStdString());
    }
    // Settings that cannot be read end the start here, through the crash capture in main().
    config::DesktopSettings* settings = &config::get_settings();
    config::JsonStore prefs_store = config::prefs_store();
    config::DesktopPrefs prefs = config::load_prefs(prefs_store);
    i18n::set_language(prefs.language);
    config::apply_ui_scale(int(prefs.ui_scale));
    config::JsonStore layout(QDir(config::config_dir()).filePath(QStringLiteral("layout.json")));

    app::GuardedApplication app(argc, argv);
    const std::jthread font_loader = design::load_fonts_ahead();
    // Every refusal a service sends tells the account's freeze state first.
    state::install_freeze_hook();
    process::install(&app);
    QPointer<MainWindow> holder;
    auto lock = process::acquire_or_activate(
        [&holder] {
            if (holder) {
                holder->present();
            }
        },
        process::server_name(config::data_tag()));
    if (!lock) {
        logger()->info("Терминал уже открыт");
        return 0;
    }
    // Only the instance that stays warms the TLS context up: a process that hands over and ends at
    // once would end under the warm-up thread and could crash on the way out.
    net::warm_up();
    QApplication::setApplicationName(QStringLiteral("Quenvale | Velthorn"));
    QApplication::setApplicationVersion(QString::fromLatin1(process::APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("qv-term"));
#ifndef QV_PACKAGED
    // An installed program gets its id from its package; an unpackaged run names itself, so that
    // the shell groups its windows under the program and not under the interpreter's path. A
    // refusal changes nothing worth reporting.
    platform::set_app_user_model_id("Quenvale.Velthorn.Terminal");
#endif
    QApplication::setWindowIcon(process::app_icon());
    QApplication::setQuitOnLastWindowClosed(false);
    design::apply(app, prefs.palette);

    Prepared ready{app, *settings, std::move(prefs), prefs_store, layout, holder, log_path, nullptr};
    ready.identity = build_identity(*settings);
    if (!ready.identity) {
        logger()->info("Адрес входа или имя бота не заданы: терминал работает на токене из настроек");
    }
    std::optional<int> code;
    async::spawn(nullptr, [&ready, &code]() -> async::Task<> {
        try {
            code = co_await lifetime(ready);
        } catch (...) {
            // Past the failure dialog's reach: the process still ends instead of running on
            // without a window.
            process::report_unhandled(std::current_exception());
            code = 1;
        }
        QCoreApplication::exit(0);
    });
    QApplication::exec();
    if (code) {
        return *code;
    }
    const bool install_pending = update::pending_install().has_value();
    if (!update::run_pending_install()) {
        // An installer that would not start: start again rather than vanish.
        if (install_pending) {
            restart_app({});
        }
        run_pending_restart();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A failure that ends the start before the coroutine loop runs is nobody's to handle: the crash
    // capture logs it as unhandled and the process ends with 1.
    try {
        return run(argc, argv);
    } catch (...) {
        process::report_unhandled(std::current_exception());
        return 1;
    }
}

}  // namespace qv::app
