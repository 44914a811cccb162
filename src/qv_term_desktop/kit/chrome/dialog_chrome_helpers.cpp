// The functions that show the ready dialogs: blocking for plain slots, awaitable for tasks.

#include "qv_term_desktop/async/waits.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QPointer>

namespace qv::chrome {

namespace {

MessageDialog* question(QWidget* parent, const QString& title, const QString& body, const std::optional<QString>& yes)
{
    auto* dialog = new MessageDialog(title, body, parent, yes.value_or(t(u"common.yes")), t(u"common.no"));
    dialog->setModal(true);
    return dialog;
}

InputDialog* input(QWidget* parent, const QString& title, const QString& label, const QString& initial, int max_length,
                   const std::optional<QString>& accept)
{
    auto* dialog = new InputDialog(title, label, parent, initial, max_length, accept);
    dialog->setModal(true);
    return dialog;
}

// Runs a dialog modally and releases it, unless something else destroyed it meanwhile.
template <typename Dialog, typename Read>
auto run_blocking(Dialog* dialog, Read read)
{
    QPointer<Dialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    auto result = read(guard.data(), accepted && guard);
    delete guard.data();
    return result;
}

}  // namespace

bool confirm(QWidget* parent, const QString& title, const QString& body, const std::optional<QString>& yes)
{
    return run_blocking(question(parent, title, body, yes), [](MessageDialog*, bool accepted) { return accepted; });
}

std::optional<QString> prompt_text(QWidget* parent, const QString& title, const QString& label, const QString& initial,
                                   int max_length, const std::optional<QString>& accept)
{
    return run_blocking(input(parent, title, label, initial, max_length, accept),
                        [](InputDialog* dialog, bool accepted) -> std::optional<QString> {
                            if (!accepted) return std::nullopt;
                            return dialog->value();
                        });
}

QCoro::Task<bool> answer(QDialog* dialog)
{
    const QPointer<QDialog> guard(dialog);
    // The wait is in place before the dialog shows, so no finish can slip past it.
    auto finished = async::await_dialog(dialog);
    if (guard) guard->show();
    co_return co_await std::move(finished) == QDialog::Accepted;
}

QCoro::Task<bool> ask(QWidget* parent, QString title, QString body, std::optional<QString> yes)
{
    co_return co_await run_dialog(question(parent, title, body, yes));
}

QCoro::Task<bool> run_dialog(QDialog* dialog)
{
    const DialogRelease release(dialog);
    co_return co_await answer(dialog);
}

QCoro::Task<std::optional<QString>> ask_text(QWidget* parent, QString title, QString label, QString initial,
                                             int max_length, std::optional<QString> accept)
{
    InputDialog* dialog = input(parent, title, label, initial, max_length, accept);
    const DialogRelease release(dialog);
    const bool accepted = co_await answer(dialog);
    if (!accepted || !release.get()) co_return std::nullopt;
    co_return release.get()->value();
}

void notice(QWidget* parent, const QString& title, const QString& body)
{
    // A widget lives until it is deleted, so a parentless notice stays open without a holder;
    // deleting itself on close releases it.
    auto* dialog = new MessageDialog(title, body, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->show();
}

}  // namespace qv::chrome
