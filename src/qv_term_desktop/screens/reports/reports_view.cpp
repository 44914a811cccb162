/*
 * Runs the dialog from which reports are downloaded into a folder. The dialog builds one clickable
 * block per report code, and the validity of the period row decides whether the blocks are
 * available. A click fixes the period, marks the block busy and starts a task that fetches the
 * file and hands it to save_received. That task works on copies and guarded pointers, so it can
 * finish after the dialog is gone; only the messages on screen are then skipped.
 */
#include "qv_term_desktop/screens/reports/reports_view.h"

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/account/account_client.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"
#include "qv_term_desktop/screens/reports/date_field.h"
#include "qv_term_desktop/screens/reports/report_saving.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>

namespace qv::screens::reports {

namespace {

using namespace qv::dialogs;

QPointer<ReportsDialog> open_dialog;

constexpr int ICON_SIDE = 18;

// Shared by the column's margins and the width worked out for the folder caption, which must
// agree.
int side_margin()
{
    return design::METRICS.gap_lg + 8;
}

}  // namespace

// The reason is chosen by the system error number: a missing folder and denied or read-only access
// have their own wording. Other errors show their description, or the path if that is empty.
QString save_failure_text(const QString& folder, const SaveError& error)
{
    QString reason;
    if (error.code() == ENOENT) {
        reason = qv::t(u"account.report.err.no_folder");
    } else if (error.code() == EACCES || error.code() == EPERM || error.code() == EROFS) {
        reason = qv::t(u"account.report.err.no_access");
    } else {
        reason = error.description().isEmpty() ? error.path() : error.description();
    }
    return qv::t(u"account.report.err.save", {{QStringLiteral("path"), folder}, {QStringLiteral("reason"), reason}});
}

namespace {

// Only a rate limit gets its own wording; other errors show their detail text. The wait comes from
// retry_after() if it has a value, else from the parameter "retry_after", then "retry_after_s".
// With only "retry_after_s": 30 present the message says 30, while a value such as "30" in quotes
// or 2.5 is no integer and is passed over. Without any wait the message just says later.
QString download_failure_text(const api::ApiError& error)
{
    if (const auto* refused = dynamic_cast<const qv::account::AccountApiError*>(&error)) {
        if (refused->code() == QLatin1String(qv::account::CODE_RATE_LIMITED.data())) {
            std::optional<std::int64_t> delay = refused->retry_after();
            const auto& params = refused->params();
            for (const char* name : {"retry_after", "retry_after_s"}) {
                if (!delay && params.contains(name) && params.at(name).is_number_integer()) {
                    delay = params.at(name).get<std::int64_t>();
                }
            }
            if (delay) return qv::t(u"account.report.err.busy", {{QStringLiteral("n"), qint64(*delay)}});
            return qv::t(u"account.report.err.busy_later");
        }
    }
    return error.detail();
}

}  // namespace

// Only these four codes have a hint; for others the result is empty and the block hides its hint
// line.
QString report_hint(const QString& code)
{
    static const QStringList with_hint = {QStringLiteral("account_payments"), QStringLiteral("account_wallet_tx"),
                                          QStringLiteral("account_commission_tx"), QStringLiteral("account_gifts")};
    if (!with_hint.contains(code)) return {};
    return qv::t(QStringLiteral("account.report.hint.") + code);
}

// ---- ReportBlock ----

ReportBlock::ReportBlock(QString code, const QString& title, QString hint, QWidget* parent)
    : account::Card(parent),
      code_(std::move(code)),
      hint_(std::move(hint)),
      title_label_(label(title.isEmpty() ? code_ : title, 14, QStringLiteral("text"), true, true, this)),
      hint_label_(label(QString(), 11, QStringLiteral("text_muted"), false, true, this)),
      icon_(new QLabel(this))
{
    // Titles come from the service's data, so any markup in them is shown as text.
    title_label_->setTextFormat(Qt::PlainText);
    hint_label_->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(design::METRICS.gap_md);
    auto* text = new QVBoxLayout();
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(title_label_);
    text->addWidget(hint_label_);
    row->addLayout(text, 1);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    body()->addLayout(row);
    sync();
}

QString ReportBlock::title() const
{
    return title_label_->text();
}

// Returns what the label shows, which is the "preparing" text while the block is busy, not the
// stored hint.
QString ReportBlock::hint() const
{
    return hint_label_->text();
}

void ReportBlock::set_busy(bool busy)
{
    busy_ = busy;
    sync();
}

void ReportBlock::set_available(bool available)
{
    available_ = available;
    sync();
}

// Derives the whole look from two independent flags, so the setters can be called in any order. A
// block whose download ends while the period is invalid stays locked, because available_ is still
// false.
void ReportBlock::sync()
{
    const QString shown = busy_ ? qv::t(u"account.report.preparing") : hint_;
    hint_label_->setText(shown);
    hint_label_->setVisible(!shown.isEmpty());
    const bool locked = busy_ || !available_;
    set_locked(locked);
    const design::Palette& c = design::colors();
    icon_->setPixmap(design::pixmap(QStringLiteral("download"), locked ? c.text_faint : c.text_muted, ICON_SIDE,
                                    devicePixelRatioF()));
}

// ---- ReportsDialog ----

ReportsDialog::ReportsDialog(ReportsArgs args)
    : chrome::ChromeDialog(qv::t(u"account.reports"), args.parent), args_(std::move(args))
{
    // The parameter args has been moved from by now, so the body reads args_ only.
    setFixedWidth(REPORTS_W);
    const design::Metrics& m = design::METRICS;
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(side_margin(), m.gap_lg, side_margin(), m.gap_lg);
    column->setSpacing(m.gap_md);

    period_ = new PeriodRow(args_.meta.report_presets, args_.meta.report_default_preset_days,
                            args_.meta.accounting_start, body());
    column->addWidget(period_);
    for (const qv::account::ReportEntry& entry : args_.meta.reports) {
        // blocks_ holds one block per code, so a repeated code is skipped and its first entry
        // stays.
        if (blocks_.contains(entry.code)) continue;
        auto* block = new ReportBlock(entry.code, entry.title, report_hint(entry.code), body());
        blocks_.insert(entry.code, block);
        // The code is captured by value, because entry is gone when the click comes.
        connect(block, &account::Card::clicked, this, [this, code = entry.code] { download(code); });
        column->addWidget(block);
    }
    column->addWidget(divider(body()));

    auto* folder_row = new QHBoxLayout();
    folder_row->setContentsMargins(0, 0, 0, 0);
    folder_row->setSpacing(m.gap_sm);
    folder_label_ = label(QString(), 12, QStringLiteral("text_muted"), false, false, body());
    folder_label_->setTextFormat(Qt::PlainText);
    folder_row->addWidget(folder_label_, 1);
    const design::Palette& c = design::colors();
    const QString link_sheet = QStringLiteral("QPushButton { border: none; background: transparent; padding: 0;"
                                              " font-size: 12px; color: %1; } QPushButton:hover { color: %2; }")
                                   .arg(c.info, c.text);
    open_ = new QPushButton(qv::t(u"account.report.open_folder"), body());
    change_ = new QPushButton(qv::t(u"account.report.change_folder"), body());
    for (QPushButton* link : {open_, change_}) {
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(link_sheet);
        folder_row->addWidget(link);
    }
    // Without a callback to receive the new folder, the link to change it has no use and is
    // hidden.
    change_->setVisible(bool(args_.on_folder));
    connect(open_, &QPushButton::clicked, this, &ReportsDialog::open_folder);
    connect(change_, &QPushButton::clicked, this, &ReportsDialog::change_folder);
    column->addLayout(folder_row);

    status_ = label(QString(), 12, QStringLiteral("text_muted"), false, true, body());
    status_->setTextFormat(Qt::PlainText);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->hide();
    column->addWidget(status_);
    column->addStretch(1);

    connect(period_, &PeriodRow::changed, this, &ReportsDialog::sync_availability);
    // The signal reports later changes only, so the row's initial state is applied here.
    sync_availability();
    show_folder();
}

// Asks the callback at each call instead of keeping a copy, so a changed setting takes effect at
// once. Without a callback, reports_folder gets an empty string.
QString ReportsDialog::folder() const
{
    return config::reports_folder(args_.folder ? args_.folder() : QString());
}

void ReportsDialog::open_folder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder()));
}

QString ReportsDialog::status() const
{
    return status_->text();
}

// An empty text hides the line, which is how old messages are removed.
void ReportsDialog::show_status(const QString& text, bool failure)
{
    const design::Palette& c = design::colors();
    status_->setText(text);
    status_->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1; background: transparent;").arg(failure ? c.loss : c.text_muted));
    status_->setVisible(!text.isEmpty());
}

void ReportsDialog::show_folder()
{
    const QString path = folder();
    // The caption gets the dialog's width less both margins and 200 for the rest of the row, but
    // at least 120: a remainder of 90 would still give 120.
    const int room = std::max(REPORTS_W - 2 * side_margin() - 200, 120);
    const QString caption = qv::t(u"account.report.folder", {{QStringLiteral("path"), path}});
    // Cutting the middle keeps the start and the end of the path visible; the tooltip has it in
    // full.
    folder_label_->setText(folder_label_->fontMetrics().elidedText(caption, Qt::ElideMiddle, room));
    folder_label_->setToolTip(path);
}

void ReportsDialog::change_folder()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, qv::t(u"settings.reports_dir_title"), folder());
    // A cancelled dialog returns an empty string, and nothing changes then.
    if (chosen.isEmpty()) return;
    // The callback must run before show_folder(), which asks for the current folder again.
    if (args_.on_folder) args_.on_folder(chosen);
    show_folder();
    show_status(QString(), false);
}

void ReportsDialog::sync_availability()
{
    const bool valid = period_->is_valid();
    for (ReportBlock* block : std::as_const(blocks_)) block->set_available(valid);
}

// A busy block ignores further clicks, while other reports can be fetched at the same time. The
// period is brought up to today before the request is read, since the dialog may have stayed open
// past midnight.
void ReportsDialog::download(const QString& code)
{
    ReportBlock* block = blocks_.value(code);
    if (!block || block->busy()) return;
    period_->refresh_today();
    // Refreshing can change the row's validity without emitting changed, so the blocks are updated
    // by hand.
    sync_availability();
    const std::optional<PeriodRequest> request = period_->request();
    if (!request) return;
    block->set_busy(true);
    show_status(QString(), false);
    qv::account::ReportPeriod period;
    if (request->preset) {
        period.preset = *request->preset;
    } else {
        period.date_from = request->start;
        period.date_to = request->end;
    }
    // Both pointers turn null if the widgets are destroyed during the download, and they are
    // tested after the wait. The address, token and folder callback are copied for the same
    // reason.
    QPointer<ReportsDialog> self(this);
    QPointer<ReportBlock> guard(block);
    const QString base_url = args_.base_url;
    const QString token = args_.token;
    std::function<QString()> configured = args_.folder;
    // No owner: a download that ends after the dialog was closed is still saved.
    async::spawn(nullptr, [self, guard, base_url, token, configured, code, period]() -> async::Task<> {
        std::optional<qv::account::ReportFile> file;
        QString failure;
        {
            // The inner scope ends the client's life before anything is saved; a caught error is
            // kept as text, so aclose() is reached on that path too.
            qv::account::AccountApiClient client(qv::account::AccountApiOptions{base_url, token});
            try {
                auto asking = client.report(code, period);
                file = co_await std::move(asking);
            } catch (const api::ApiError& error) {
                failure = download_failure_text(error);
            } catch (const std::invalid_argument& error) {
                failure = QString::fromUtf8(error.what());
            }
            client.aclose();
        }
        // Comes before the result is examined, so that the block is released after a failure as
        // well as a success.
        if (guard) guard->set_busy(false);
        if (!file) {
            if (self) self->show_status(failure, true);
            co_return;
        }
        // The folder is asked anew: it may have changed while the report was prepared.
        const QString folder = config::reports_folder(configured ? configured() : QString());
        save_received(self, folder, *file, guard);
    });
}

// Saving comes first and does not depend on the dialog; the pointer only decides whether the
// outcome can be shown. A failed save leaves the period row as it was.
void ReportsDialog::save_received(QPointer<ReportsDialog> dialog, const QString& folder,
                                  const qv::account::ReportFile& file, QPointer<ReportBlock> block)
{
    QString saved;
    try {
        saved = save_report(folder, file.filename, file.content);
    } catch (const SaveError& error) {
        if (dialog) dialog->show_status(save_failure_text(folder, error), true);
        return;
    }
    if (!dialog) return;
    // Shows the period the service actually used, which for a custom choice also becomes the range
    // of the next request.
    dialog->period_->show_resolved(file.period_from, file.period_to);
    // The name is taken from the saved path, since it may differ from the one the service sent:
    // "report.xlsx" becomes "report (2).xlsx" if the first is taken.
    dialog->show_status(qv::t(u"account.report.saved_as", {{QStringLiteral("name"), QFileInfo(saved).fileName()}}),
                        false);
    // The toast is attached to the block, or to the dialog if the block no longer exists.
    widgets::toast(qv::t(u"account.report.saved"), block ? static_cast<QWidget*>(block.data()) : dialog.data());
}

ReportsDialog* open_reports_dialog()
{
    return open_dialog.data();
}

ReportsDialog* open_reports(ReportsArgs args)
{
    // The arguments are moved only if the lambda runs, that is, when a new dialog is really built.
    return account::open_once(open_dialog, [&] { return new ReportsDialog(std::move(args)); });
}

}  // namespace qv::screens::reports
