/*
 * Builds the sign-in, passcode and screen-lock dialogs over one real session manager that works in
 * a temporary folder. The manager and its parts are made on first use and shared by the sheets. No
 * sign-in or passcode check is run: the texts, hints and error lines that would follow from one
 * are set on the dialogs by hand, and the size is adjusted last so that it fits them.
 */
#include "identity_sheets.h"

#include "qv_term_desktop/platform/data_protection.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/cipher.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/runtime/identity/session_store.h"
#include "qv_term_desktop/runtime/signin/session_manager.h"
#include "qv_term_desktop/screens/identity/login_view.h"
#include "qv_term_desktop/screens/identity/passcode_texts.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

namespace qv::gallery {

namespace {

// A session store and a manager in a folder of their own; the dialogs are only drawn, so the
// sign-in service's address leads nowhere.
struct Identity {
    // The order of the members matters. The store takes its path from the folder, and the manager
    // is built from the client and the store. Destruction runs the other way round, so the folder
    // is removed last, when nothing uses it any more.
    QTemporaryDir dir;
    identity::SessionStore store;
    signin::AuthApiClient client{QStringLiteral("http://127.0.0.1:9"), std::chrono::milliseconds(1000)};
    signin::SessionManager manager{client, store, QStringLiteral("QvBot")};

    Identity()
        : store(identity::SecretFile(dir.filePath(QStringLiteral("secrets/sessions.json"))),
                std::make_shared<identity::DpapiCipher>(
                    platform::open_data_protection(dir.filePath(QStringLiteral("secrets")).toStdString(), nullptr),
                    identity::session_store_entropy(), true))
    {}
};

Identity& identity_parts()
{
    // Made on the first call and kept until the program ends, which outlasts the dialogs built on
    // the manager.
    static Identity parts;
    return parts;
}

}  // namespace

std::unique_ptr<QWidget> login_sheet()
{
    auto dialog = std::make_unique<screens::identity::LoginDialog>(identity_parts().manager);
    dialog->login_code()->setText(QStringLiteral("K7M-2XQ"));
    // The code and its hint are shown explicitly, because no sign-in is started here that could
    // bring them up.
    dialog->login_code()->show();
    dialog->code_hint()->show();
    dialog->status()->setText(t(u"login.waiting") + u'\n' + t(u"login.hint"));
    dialog->adjustSize();
    return dialog;
}

std::unique_ptr<QWidget> passcode_create_sheet()
{
    auto dialog = std::make_unique<screens::identity::PasscodeCreateDialog>(identity_parts().manager.passcode());
    // Both fields get the same text, so the error line below is about the passcode itself and not
    // about a mismatch.
    dialog->fields()[0]->setText(QStringLiteral("abc123"));
    dialog->fields()[1]->setText(QStringLiteral("abc123"));
    dialog->set_status(screens::identity::problem_text(QStringLiteral("obvious")));
    dialog->adjustSize();
    return dialog;
}

std::unique_ptr<QWidget> passcode_confirm_sheet()
{
    auto dialog = std::make_unique<screens::identity::PasscodeConfirmDialog>(identity_parts().manager.passcode(),
                                                                             nullptr, t(u"passcode.confirm.binding"));
    dialog->adjustSize();
    return dialog;
}

std::unique_ptr<QWidget> screen_lock_sheet()
{
    auto dialog =
        std::make_unique<screens::identity::PasscodeLockDialog>(identity_parts().manager.passcode(), nullptr, true);
    dialog->fields()[0]->setText(QStringLiteral("secret"));
    // The message comes straight from wrong_text(); no passcode has been compared with the text in
    // the field.
    dialog->set_status(screens::identity::wrong_text(7));
    dialog->adjustSize();
    return dialog;
}

}  // namespace qv::gallery
