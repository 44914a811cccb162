/*
 * Builds the widgets of a code entry dialog and runs the wait before a code can be sent again.
 * Countdown stores a deadline when start() is called; each timer tick calls sync(), which derives
 * the remaining seconds from the clock and updates the button. The timer therefore only triggers
 * repaints and has no say in how long the wait lasts.
 */
#include "qv_term_desktop/screens/common/code_entry_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/code_texts.h"

#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace qv::screens::common {

namespace {

qint64 steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

QLineEdit* code_field(const std::optional<QString>& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder ? *placeholder : qv::t(u"login.code.field"));
    // The pattern also matches an empty or partial code, so passing the validator does not mean
    // the code is complete. Blanks may be part of the text that callers read.
    const QRegularExpression pattern(QStringLiteral("[0-9 ]{0,%1}").arg(CODE_LENGTH + 1));
    field->setValidator(new QRegularExpressionValidator(pattern, field));
    field->setAlignment(Qt::AlignCenter);
    field->setStyleSheet(QStringLiteral("QLineEdit { font-family: %1; font-size: %2px; letter-spacing: 4px; }")
                             .arg(design::TYPE.mono_stack())
                             .arg(design::TYPE.size_xl));
    return field;
}

QPushButton* link(const QString& text, QWidget* parent)
{
    // The colours are written into the style sheet once, so an existing button does not follow a
    // later palette change.
    const design::Palette& palette = design::colors();
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(palette.info, palette.text_faint));
    return button;
}

Page page(QWidget* parent)
{
    Page out{dialogs::pane(parent), nullptr};
    out.layout = new QVBoxLayout(out.pane);
    out.layout->setContentsMargins(0, 0, 0, 0);
    out.layout->setSpacing(design::METRICS.gap_sm);
    return out;
}

Countdown::Countdown(QPushButton* button, QObject* owner, Ready ready, Clock clock)
    : QObject(owner),
      button_(button),
      ready_(ready ? std::move(ready) : Ready([] { return true; })),
      clock_(clock ? std::move(clock) : Clock(steady_ms)),
      timer_(new QTimer(this))
{
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &Countdown::sync);
}

void Countdown::start(int seconds)
{
    const int wait = std::max(seconds, 0);
    deadline_ms_ = clock_() + qint64(wait) * 1000;
    // Runs before the timer is started, so the label does not lag by a second. With a wait of 0 it
    // also stops a timer left running by an earlier start().
    sync();
    if (wait > 0) {
        timer_->start();
    }
}

void Countdown::stop()
{
    // The deadline is kept, so left() goes on counting down and a later sync() would still update
    // the button.
    timer_->stop();
}

int Countdown::left() const
{
    const qint64 rest = deadline_ms_ - clock_();
    if (rest <= 0) {
        return 0;
    }
    // Rounded up so that 0 appears only once the deadline is reached: 1 ms gives 1, 1000 ms gives
    // 1 and 1001 ms gives 2.
    return int((rest + 999) / 1000);
}

void Countdown::sync()
{
    const int seconds = left();
    // Checked before the button, so the timer also ends when the button is already gone.
    if (seconds == 0) {
        timer_->stop();
    }
    if (!button_) {
        return;
    }
    button_->setText(resend_label(seconds));
    // ready_() is asked only here. Once the timer has stopped, the owner must call sync() itself
    // when the answer changes.
    button_->setEnabled(seconds == 0 && ready_());
}

bool Countdown::running() const
{
    return timer_->isActive();
}

}  // namespace qv::screens::common
