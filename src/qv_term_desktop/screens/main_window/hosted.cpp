/*
 * Hosts screens inside the main window. HostedScreen can show a note in place of a screen, and
 * StrategyWindow wraps one BindingScreen, passing its callbacks outward and data inward. load()
 * picks the strategy, activate() makes the screen load it, and reload() and deactivate() act only
 * in between.
 */
#include "qv_term_desktop/screens/main_window/hosted.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qv::screens::main_window {

HostedScreen::HostedScreen(QWidget* parent) : QWidget(parent)
{}

void HostedScreen::show_missing()
{
    // A widget takes only one layout, so a second call must not build the note again.
    if (missing_) {
        return;
    }
    missing_ = true;
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(t(u"shell.missing_screen"), this);
    note->setObjectName(QStringLiteral("missingScreen"));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
}

StrategyWindow::StrategyWindow(BindingScreen* screen, QWidget* parent) : QWidget(parent), screen_(screen)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout makes the screen a child of this window, which then owns and deletes it.
    layout->addWidget(screen_);
    // Each forwarder looks up its outer callback when it is called, so the owner may set these
    // after construction or leave them empty.
    screen_->on_back = [this] {
        if (on_close) {
            on_close();
        }
    };
    screen_->on_edit = [this](contracts::BindingDetail detail) {
        if (on_edit) {
            on_edit(std::move(detail));
        }
    };
    screen_->on_title = [this](QString name) {
        if (on_title) {
            on_title(std::move(name));
        }
    };
    screen_->on_connections = [this](QString note) {
        if (on_connections) {
            on_connections(std::move(note));
        }
    };
}

// Only stores the id; the screen loads it at the next activate() that finds the window inactive.
void StrategyWindow::load(QUuid id)
{
    sid_ = id;
}

void StrategyWindow::activate()
{
    if (!sid_ || active_) {
        return;
    }
    // Set before loading, so a repeated activate() does not load the screen twice.
    active_ = true;
    screen_->load(*sid_);
}

void StrategyWindow::reload()
{
    if (active_) {
        screen_->reload_detail();
    }
}

void StrategyWindow::deactivate()
{
    if (!active_) {
        return;
    }
    active_ = false;
    screen_->deactivate();
}

void StrategyWindow::set_avg_spread_prefs(bool entry, bool exit)
{
    screen_->set_avg_spread_prefs(entry, exit);
}

void StrategyWindow::apply_live_spreads(const QList<contracts::LiveSpreadView>& rows)
{
    screen_->apply_live_spreads(rows);
}

// Needs an id but not an active window: the first row with that id goes to the screen, and a list
// without it changes nothing.
void StrategyWindow::apply_bindings(const QList<contracts::BindingListView>& bindings)
{
    if (!sid_) {
        return;
    }
    for (const auto& binding : bindings) {
        if (binding.id == *sid_) {
            screen_->apply_binding(binding);
            return;
        }
    }
}

}  // namespace qv::screens::main_window
