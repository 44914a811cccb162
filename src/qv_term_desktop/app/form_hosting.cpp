/*
 * Hosts the strategy form in a page that the main window handles as a FormScreen. The window opens
 * the form empty, from a code or with an existing binding, and awaits the view's task through the
 * page. Saved, back and connections events return through hooks that are tested when they fire, so
 * unset ones are ignored.
 */
#include "qv_term_desktop/app/form_hosting.h"

#include "qv_term_desktop/screens/binding_form/strategy_form_view.h"

#include <QVBoxLayout>

namespace qv::app {

namespace {

using screens::binding_form::StrategyFormView;
using screens::main_window::FormScreen;

// Passes the window's opening calls to the form and the form's reports to the hooks the window
// sets on this page after building it.
class BindingFormPage : public FormScreen {
public:
    BindingFormPage(screens::main_window::HostContext& context, signing::Signer* signer)
        : view_(new StrategyFormView(context.api, signer, this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        view_->on_saved = [this](QUuid id) {
            if (on_saved) {
                on_saved(id);
            }
        };
        view_->on_back = [this] {
            if (on_back) {
                on_back();
            }
        };
        view_->on_connections = [this](QString note) {
            if (on_connections) {
                on_connections(note);
            }
        };
    }

    async::Task<> open_create() override { co_await view_->open_create(); }
    // The code is a by-value parameter, so it lives in this coroutine's frame and stays valid even
    // if the task starts after the caller's string is gone. It is then moved into the view's task,
    // which a local holds until it ends.
    async::Task<> open_create_with_code(QString code) override
    {
        auto task = view_->open_create_with_code(std::move(code));
        co_await std::move(task);
    }
    // Takes its own copy of the detail for the same reason: the caller may change or drop its
    // binding while the form is still loading.
    async::Task<> load_for_edit(contracts::BindingDetail detail) override
    {
        auto task = view_->load_for_edit(std::move(detail));
        co_await std::move(task);
    }
    void reapply_default_lots() override { view_->reapply_default_lots(); }

private:
    // Deleted by the page as its Qt child, so there is no destructor here.
    StrategyFormView* view_;
};

}  // namespace

FormScreen* make_binding_form(screens::main_window::HostContext& context, signing::Signer* signer)
{
    return new BindingFormPage(context, signer);
}

}  // namespace qv::app
