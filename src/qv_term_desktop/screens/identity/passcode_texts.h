#pragma once

// The words of the passcode dialogs: why a new passcode was refused, how many attempts are left,
// and what signing out or the lock-out takes away from this computer.

#include "qv_term_desktop/runtime/identity/session_store.h"

#include <QList>
#include <QString>

namespace qv::screens::identity {

// Results of the unlock and change dialogs.
inline constexpr char UNLOCKED[] = "unlocked";
inline constexpr char SIGNED_OUT[] = "signed_out";
inline constexpr char CLOSED[] = "closed";
inline constexpr char CHANGED[] = "changed";

// How the unlock dialog is first shown.
enum class Show { normal, minimized, hidden };

// The text of a refused new passcode: "short", "charset", "mismatch", anything else "obvious".
QString problem_text(const QString& reason);
// "Wrong passcode. Attempts left: {n}".
QString wrong_text(int left);
// One "• name · UID uid" line per account ("• UID uid" without a name).
QString accounts_text(const QList<qv::identity::SavedAccount>& accounts);

struct SignoutTexts {
    QString title;
    QString body;
    QString confirm;
};
// The sign-out question: with no account left the passcode only guards the device key, so the
// question is about resetting it.
SignoutTexts signout_texts(const QList<qv::identity::SavedAccount>& accounts, bool device, bool shared = false);
// What the lock-out message says was signed out and deleted.
QString lockout_text(const QList<qv::identity::SavedAccount>& accounts, bool device, bool shared = false);

}  // namespace qv::screens::identity
