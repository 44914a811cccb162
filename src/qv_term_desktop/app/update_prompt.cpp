/*
 * Offers a downloaded release to the user and, on consent, hands the installer over and asks the
 * program to quit. watch() repeats check_once(), which goes from the feed through the download and
 * the clean-up of older files to ask(). The one open prompt lives in a function-local static, so a
 * later check finds it again instead of stacking a second dialog.
 */
#include "qv_term_desktop/app/update_prompt.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/process/version.h"
#include "qv_term_desktop/runtime/update/service.h"

#include <QFileInfo>
#include <QPushButton>

namespace qv::app {

namespace {

const log::Module logger("qv_term_desktop.update.prompt");

struct Prompt {
    // Turns null by itself when the dialog is deleted, for instance together with its parent, so a
    // stale prompt reads as none.
    QPointer<chrome::MessageDialog> dialog;
    QString installer;
};

Prompt& prompt()
{
    static Prompt open;
    return open;
}

// The installer named by the prompt is still there and still the verified file.
bool installer_intact(const QString& path, const QString& sha256)
{
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    try {
        return update::sha256_file(path) == sha256.toLower();
    } catch (const std::exception&) {
        // A file that cannot be hashed counts as changed, so nothing is installed.
        return false;
    }
}

}  // namespace

chrome::MessageDialog* open_prompt()
{
    return prompt().dialog;
}

chrome::MessageDialog* ask(QWidget* parent, const update::Release& release, const QString& installer,
                           std::function<void()> on_quit)
{
    Prompt& open = prompt();
    if (open.dialog) {
        if (open.installer == installer) {
            return open.dialog;
        }
        // A newer download: the old prompt names a file the clean-up has removed.
        open.dialog->disconnect();
        // Its handlers are disconnected first: a late rejected() would otherwise reset prompt()
        // and forget the new dialog.
        open.dialog->deleteLater();
        open.dialog = nullptr;
    }
    auto* dialog = new chrome::MessageDialog(t(u"update.title"),
                                             t(u"update.ready", {{QStringLiteral("version"), release.version}}), parent,
                                             t(u"update.restart_now"), t(u"update.later"));
    dialog->setModal(false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    open = {dialog, installer};
    // Copies, because the handlers can run long after the caller's release is gone.
    const QString version = release.version;
    const QString sha = release.sha256;
    QObject::connect(dialog, &QDialog::rejected, dialog, [] {
        // The dialog still exists during its own signal, so clear the entry here or open_prompt()
        // would go on returning it.
        prompt() = {};
        logger()->info("Установка обновления отложена; установщик остаётся в кэше");
    });
    QObject::connect(dialog, &QDialog::accepted, dialog, [installer, version, sha, on_quit] {
        prompt() = {};
        // The prompt may have stayed open for hours, so the file is hashed again at the moment of
        // consent.
        if (!installer_intact(installer, sha)) {
            logger()->warn("Установщик версии {} пропал или изменился; установка отменена", version.toStdString());
            return;
        }
        logger()->info("Согласие на установку версии {}; терминал закрывается", version.toStdString());
        update::request_install(installer, sha);
        if (on_quit) {
            on_quit();
        }
    });
    dialog->show();
    return dialog;
}

async::Task<> check_once(QWidget* parent, std::function<void()> on_quit)
{
    const auto release = co_await update::fetch_release();
    // release is dereferenced below, so should_offer() has to refuse an empty one.
    if (!update::should_offer(release, QString::fromLatin1(process::APP_VERSION))) {
        logger()->info("Нечего устанавливать: текущая версия {}, в ленте {}", process::APP_VERSION,
                       release ? release->version.toStdString() : std::string("недоступна"));
        co_return;
    }
    const auto installer = co_await update::download(*release);
    if (!installer) {
        logger()->warn("Версия {} не скачана или её SHA-256 не совпал", release->version.toStdString());
        co_return;
    }
    logger()->info("Версия {} готова к установке: {}", release->version.toStdString(), installer->toStdString());
    update::cleanup_old_downloads(QFileInfo(*installer).fileName());
    ask(parent, *release, *installer, std::move(on_quit));
}

async::Task<> watch(QWidget* parent, std::function<void()> on_quit, std::chrono::milliseconds interval)
{
    for (;;) {
        try {
            co_await check_once(parent, on_quit);
        } catch (const async::Cancelled&) {
            // Cancelled is a std::exception too: without this clause the loop would log it and go
            // on.
            throw;
        } catch (const std::exception& error) {
            logger()->error("Проверка обновлений не удалась и будет повторена по расписанию: {}", error.what());
        }
        co_await async::sleep(interval);
    }
}

}  // namespace qv::app
