/*
 * Adapts the screener view to the page type that the main window hosts. The view fills the page
 * without margins, and its trade and buy callbacks are passed on to the hooks set on the page. The
 * tab key given at creation also selects the saved state to erase, so both calls need the same
 * key.
 */
#include "qv_term_desktop/app/screener_hosting.h"

#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/screens/screener/screener_view.h"

#include <QVBoxLayout>

namespace qv::app {

namespace {

using screens::main_window::ScreenerScreen;
using screens::screener::ScreenerView;

class ScreenerPage : public ScreenerScreen {
public:
    ScreenerPage(screens::main_window::HostContext& context, const QString& tab_key)
        : view_(new ScreenerView(context.api, {}, context.screener, context.view_state, tab_key, this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        // The hook is looked up at the time of the call, so it may be set after construction;
        // until then a trade request is dropped.
        view_->on_trade = [this](QString code) {
            if (on_trade) on_trade(std::move(code));
        };
    }

    void shutdown() override { view_->shutdown(); }

protected:
    // The window sets its Buy hook once the page is built (none without a profile panel): the
    // view offers the button only when there is one.
    void showEvent(QShowEvent* event) override
    {
        ScreenerScreen::showEvent(event);
        // Decided anew at each show, so a hook set or removed while the page is hidden counts from
        // the next show. The inner check covers a hook removed while the page is visible.
        if (on_buy) {
            view_->on_buy = [this] {
                if (on_buy) on_buy();
            };
        } else {
            view_->on_buy = nullptr;
        }
    }

private:
    ScreenerView* view_;
};

}  // namespace

ScreenerScreen* make_screener_tab(screens::main_window::HostContext& context, const QString& tab_key)
{
    return new ScreenerPage(context, tab_key);
}

void forget_screener_tab(config::JsonStore& store, const QString& tab_key)
{
    ScreenerView::forget_state(store, tab_key);
}

}  // namespace qv::app
