/*
 * Builds one widget per state of the security dialogs, blocks and wizards and lists the builders
 * under their sheet names. Nothing is reached by clicking: each builder constructs the real
 * widget, writes sample text into its fields where the state needs it, and jumps to the wanted
 * page. Wizards and blocks receive a client factory with a local address, while the main dialog
 * receives hooks and a summary parsed from fixed JSON. The table holds plain function pointers, so
 * a builder can take no arguments and carry no captured state.
 */
#include "security_sheets.h"

#include "devices_sheets.h"

#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/screens/security/antiphishing_wizard.h"
#include "qv_term_desktop/screens/security/email_wizard.h"
#include "qv_term_desktop/screens/security/freeze_dialog.h"
#include "qv_term_desktop/screens/security/security_blocks.h"
#include "qv_term_desktop/screens/security/security_dialog.h"
#include "qv_term_desktop/screens/security/security_texts.h"
#include "qv_term_desktop/screens/security/totp_wizard.h"
#include "qv_term_desktop/wire/model.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::gallery {

namespace {

using qv::account::SecuritySummary;

// The sheets are only drawn: the service's address leads nowhere on this machine.
screens::security::ClientFactory nowhere()
{
    // The factory makes a new client on each call, so no two callers share one, and each has a
    // timeout of one second.
    return [] {
        return std::make_unique<qv::account::SecurityApiClient>(qv::account::SecurityApiOptions{
            QStringLiteral("http://127.0.0.1:9"), QStringLiteral("tok"), std::chrono::milliseconds(1000)});
    };
}

// Goes through the wire parser instead of filling fields, so the sample must stay valid for
// SecuritySummary. It has the authenticator on and an e-mail change pending, so both states are
// available to the dialog.
SecuritySummary summary()
{
    return wire::parse<SecuritySummary>(QByteArray(
        R"({"email":"trader@example.com","antiphishing":"owls","totp":{"enabled":true,"since":"2026-03-04T10:00:00Z"},
            "pending":[{"kind":"email_change","at":"2026-05-03T11:07:00Z"}]})"));
}

screens::security::SecurityHooks hooks()
{
    screens::security::SecurityHooks out;
    // A fixed number of idle minutes keeps the sheet independent of the settings of the machine
    // that draws it.
    out.idle_minutes = [] { return 15; };
    return out;
}

std::unique_ptr<QWidget> dialog()
{
    auto out = std::make_unique<screens::security::SecurityDialog>(nullptr, hooks());
    out->show_summary(summary());
    out->account_part()->show();
    // The whole summary on one sheet, taller than a screen would let it open.
    out->resize(screens::security::SECURITY_W, 1200);
    return out;
}

// The same dialog without a summary and without the explicit show of its account part, which is
// the whole difference from the full sheet.
std::unique_ptr<QWidget> computer_only()
{
    return std::make_unique<screens::security::SecurityDialog>(nullptr, hooks());
}

std::unique_ptr<QWidget> freeze()
{
    return std::make_unique<screens::security::FreezeDialog>();
}

// A block in a plain pane of the dialog's width.
template <class Block>
std::unique_ptr<QWidget> block()
{
    auto pane = std::make_unique<QWidget>();
    pane->setFixedWidth(screens::security::SECURITY_W);
    auto* column = new QVBoxLayout(pane.get());
    // The pane is the block's Qt parent and deletes it, so the raw new needs no matching delete
    // and the caller owns just the pane.
    column->addWidget(new Block(nowhere(), pane.get()));
    return pane;
}

// Takes the wizard over, selects the page directly without running the steps before it, and
// returns it as a plain widget. Whatever an earlier step would have written on that page has to be
// set by the caller beforehand.
template <class Wizard>
std::unique_ptr<QWidget> on_page(std::unique_ptr<Wizard> wizard, int page)
{
    wizard->pages()->setCurrentIndex(page);
    return wizard;
}

std::unique_ptr<QWidget> antiphishing_form()
{
    auto w = std::make_unique<screens::security::AntiphishingWizard>(nowhere(), QStringLiteral("owls"));
    w->code_text()->setText(QStringLiteral("The confirmation code has been sent to trader@example.com."));
    w->code()->setText(QStringLiteral("123 456"));
    return on_page(std::move(w), screens::security::AntiphishingWizard::PAGE_FORM);
}

std::unique_ptr<QWidget> antiphishing_done()
{
    // With no current phrase passed, unlike the form sheet, which starts from an existing one.
    return on_page(std::make_unique<screens::security::AntiphishingWizard>(nowhere(), std::nullopt),
                   screens::security::AntiphishingWizard::PAGE_DONE);
}

std::unique_ptr<QWidget> email_old()
{
    auto w = std::make_unique<screens::security::EmailChangeWizard>(nowhere());
    // The authenticator box is shown by hand, because no summary is given here that could say
    // whether it is needed.
    w->totp_box()->show();
    w->address()->setText(QStringLiteral("new@example.com"));
    return on_page(std::move(w), screens::security::EmailChangeWizard::PAGE_OLD);
}

std::unique_ptr<QWidget> email_new()
{
    auto w = std::make_unique<screens::security::EmailChangeWizard>(nowhere());
    w->new_text()->setText(QStringLiteral("The code was sent to new@example.com."));
    return on_page(std::move(w), screens::security::EmailChangeWizard::PAGE_NEW);
}

std::unique_ptr<QWidget> email_done()
{
    return on_page(std::make_unique<screens::security::EmailChangeWizard>(nowhere()),
                   screens::security::EmailChangeWizard::PAGE_DONE);
}

std::unique_ptr<QWidget> totp_page(int page)
{
    auto w = std::make_unique<screens::security::TotpWizard>(nowhere(), false);
    // Just the key page gets a QR picture and key text; the other pages are drawn as constructed.
    // Both are made from the same string, so the scanned key and the typed one agree.
    if (page == screens::security::TotpWizard::PAGE_KEY) {
        const QString key = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");
        w->qr()->setPixmap(dialogs::qr_pixmap(QStringLiteral("otpauth://totp/Quenvale:trader?secret=") + key,
                                              screens::security::TotpWizard::QR_SIDE));
        w->key_text()->setText(screens::security::key_groups(key));
    }
    return on_page(std::move(w), page);
}

}  // namespace

// The order here is the order of the returned list. Lambdas that fix a page number capture nothing
// and so convert to SheetBuilder; one with a capture would not compile.
std::vector<std::pair<const char*, SheetBuilder>> security_sheets()
{
    std::vector<std::pair<const char*, SheetBuilder>> out{
        {"security-dialog", dialog},
        {"security-computer", computer_only},
        {"security-freeze", freeze},
        {"security-sessions", block<screens::security::SessionsBlock>},
        {"security-journal", block<screens::security::JournalBlock>},
        {"wizard-antiphishing-form", antiphishing_form},
        {"wizard-antiphishing-done", antiphishing_done},
        {"wizard-email-old", email_old},
        {"wizard-email-new", email_new},
        {"wizard-email-done", email_done},
        {"wizard-totp-code", [] { return totp_page(screens::security::TotpWizard::PAGE_CODE); }},
        {"wizard-totp-key", [] { return totp_page(screens::security::TotpWizard::PAGE_KEY); }},
        {"wizard-totp-first", [] { return totp_page(screens::security::TotpWizard::PAGE_FIRST); }},
        {"wizard-totp-done", [] { return totp_page(screens::security::TotpWizard::PAGE_DONE); }},
    };
    // Appended last, so the device sheets follow the ones above and a single call yields both
    // sets.
    for (const auto& sheet : devices_sheets()) {
        out.push_back(sheet);
    }
    return out;
}

}  // namespace qv::gallery
