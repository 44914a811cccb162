/*
 * Shows up to three warning rows and hides the whole strip when none is needed. Freeze state,
 * executor state and code failures each switch their own row, then sync_visibility() derives the
 * strip's visibility from the rows and signals a change. A single-shot timer rechecks a running
 * freeze until it ends. CodeFailuresAlert follows the security events, raises its row through the
 * strip and takes the strip's button signals back to acknowledge the event.
 */
#include "qv_term_desktop/screens/main_window/banners_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace qv::screens::main_window {

namespace {

const log::Module logger("qv_term_desktop.shell.banners");

QLabel* banner_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->hide();
    return label;
}

}  // namespace

ActionBanner::ActionBanner(const QString& text_value, const QString& action_label, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("actionBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 2, 4, 2);
    row->setSpacing(8);
    text = new QLabel(text_value, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    action = new QPushButton(action_label, this);
    action->setCursor(Qt::PointingHandCursor);
    close_button =
        widgets::icon_button(QStringLiteral("x"), t(u"common.close"), 26, 14, QStringLiteral("text"), true, this);
    row->addWidget(text, 1);
    row->addWidget(action, 0, Qt::AlignVCenter);
    row->addWidget(close_button, 0, Qt::AlignVCenter);
    // Starts explicitly hidden, because BannerStrip reads the row's own hidden flag to decide
    // whether the strip is needed.
    hide();
}

void ActionBanner::restyle(const QString& color)
{
    setStyleSheet(design::banner_frame_qss(color, objectName()));
}

BannerStrip::BannerStrip(std::function<void()> on_freeze_over, QWidget* parent)
    : QWidget(parent), on_freeze_over_(std::move(on_freeze_over))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    frozen_ = banner_label(QString(), this);
    code_failures_ = new ActionBanner(t(u"shell.banner.code_failures"), t(u"freeze.dialog.confirm"), this);
    executor_ = banner_label(t(u"shell.banner.executor_down"), this);
    column->addWidget(frozen_);
    column->addWidget(code_failures_);
    column->addWidget(executor_);
    recheck_ = new QTimer(this);
    recheck_->setSingleShot(true);
    recheck_->setTimerType(Qt::PreciseTimer);
    connect(recheck_, &QTimer::timeout, this, &BannerStrip::on_recheck);
    connect(code_failures_->action, &QPushButton::clicked, this, &BannerStrip::freeze_requested);
    connect(code_failures_->close_button, &QPushButton::clicked, this, &BannerStrip::code_failures_closed);
    restyle();
    hide();
    // The watchers come last, since sync_freeze() uses the rows and the timer created above. A
    // time zone change also rewrites the end time in the text.
    state::watch_freeze(this, [this] { sync_freeze(); });
    text::watch_timezone(this, [this] { sync_freeze(); });
}

void BannerStrip::restyle()
{
    // A palette change that arrives while the rows are being styled leads back here through
    // changeEvent(); the flag ends that nested call.
    if (styling_) {
        return;
    }
    styling_ = true;
    const design::Palette& palette = design::colors();
    frozen_->setStyleSheet(design::banner_qss(palette.warn));
    executor_->setStyleSheet(design::banner_qss(palette.loss));
    code_failures_->restyle(palette.loss);
    styling_ = false;
}

void BannerStrip::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
    QWidget::changeEvent(event);
}

void BannerStrip::sync_freeze()
{
    auto& freeze = state::freeze_state();
    const auto until = freeze.until();
    const auto left = freeze.left_s();
    if (!until || !left) {
        recheck_->stop();
        frozen_->hide();
    } else {
        frozen_->setText(t(u"shell.banner.frozen", {{QStringLiteral("time"), state::until_text(*until)}}));
        frozen_->show();
        // The extra millisecond makes the timer fire just after the end instead of just before it:
        // 2.5 s left gives 2501 ms. With 90 s left, 90001 is cut to RECHECK_MS, and the next
        // recheck measures the rest. The minimum is taken before the cast, so a long freeze can't
        // overflow the int.
        const double ms = std::floor(*left * 1000.0) + 1.0;
        recheck_->start(int(std::min<double>(ms, RECHECK_MS)));
    }
    sync_visibility();
}

// An end time that is still there, as after a shortened wait, only updates the row and restarts
// the timer. Otherwise the freeze state is refreshed before the callback runs, and the timer is
// not restarted here.
void BannerStrip::on_recheck()
{
    auto& freeze = state::freeze_state();
    if (freeze.until()) {
        sync_freeze();
        return;
    }
    freeze.refresh();
    if (on_freeze_over_) {
        on_freeze_over_();
    }
}

void BannerStrip::set_executor_down(bool down, const std::optional<QString>& text)
{
    // The text is set before the early return, so a row that is already up follows a changed list
    // of exchanges.
    if (down) {
        executor_->setText(text.value_or(t(u"shell.banner.executor_down")));
    }
    if (down == executor_down_) {
        return;
    }
    executor_down_ = down;
    executor_->setVisible(down);
    sync_visibility();
}

void BannerStrip::set_code_failures(bool shown)
{
    code_failures_->setVisible(shown);
    sync_visibility();
}

void BannerStrip::sync_visibility()
{
    // isHidden() reads the row's own flag. isVisible() would be false for each row while the strip
    // itself is hidden, and the strip could never appear again.
    const std::array<bool, 3> now = {!frozen_->isHidden(), !code_failures_->isHidden(), !executor_->isHidden()};
    if (now == shown_) {
        return;
    }
    shown_ = now;
    setVisible(now[0] || now[1] || now[2]);
    emit changed();
}

// The events resource is held by reference and the strip by plain pointer, so both must outlive
// their use here. Without a clock, freshness is measured against the current UTC time.
CodeFailuresAlert::CodeFailuresAlert(Resource<qv::account::EventsPage>& events, qv::account::Marks marks,
                                     BannerStrip* strip, std::function<void()> on_freeze, Clock clock, QObject* parent)
    : QObject(parent),
      events_(events),
      marks_(std::move(marks)),
      strip_(strip),
      on_freeze_(std::move(on_freeze)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    connect(strip_, &BannerStrip::freeze_requested, this, &CodeFailuresAlert::freeze);
    connect(strip_, &BannerStrip::code_failures_closed, this, &CodeFailuresAlert::settle);
    process::follow(
        this, [this](process::Listeners::Listener listener) { return events_.subscribe(std::move(listener), this); },
        [this] { check(); });
}

void CodeFailuresAlert::check()
{
    const auto& page = events_.value();
    if (!page) {
        return;
    }
    const auto found = qv::account::fresh(qv::account::marked(page->events), marks_.last(), clock_());
    // The same event is neither logged nor raised twice, while a newer one replaces it. When
    // nothing fresh is found, a row already up stays until the user answers it.
    if (!found || (shown_ && shown_->id == found->id)) {
        return;
    }
    shown_ = found;
    logger()->warn("Журнал безопасности: неверные коды подтверждения, событие {}", found->id.toStdString());
    strip_->set_code_failures(true);
}

// Emptying shown_ first means one event is remembered once; a call with nothing shown only hides
// the row.
void CodeFailuresAlert::settle()
{
    const auto shown = std::exchange(shown_, std::nullopt);
    if (shown) {
        marks_.remember(*shown);
    }
    strip_->set_code_failures(false);
}

void CodeFailuresAlert::freeze()
{
    // The event is acknowledged before the freeze callback starts, so the row goes away whatever
    // the user does next.
    settle();
    if (on_freeze_) {
        on_freeze_();
    }
}

}  // namespace qv::screens::main_window
