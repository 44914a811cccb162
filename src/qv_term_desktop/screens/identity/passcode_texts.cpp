/*
 * Builds the passcode dialogs' texts from plain values and keeps no state. The sign-out and
 * lockout texts share the account list and the same choices: no accounts selects the reset
 * wording, `device` adds a paragraph, and `shared` picks that paragraph's variant.
 */
#include "qv_term_desktop/screens/identity/passcode_texts.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/passcode_rules.h"
#include "qv_term_desktop/runtime/signin/profile_naming.h"

#include <QStringList>
#include <QVariantMap>

namespace qv::screens::identity {

QString problem_text(const QString& reason)
{
    if (reason == u"short") {
        return t(u"passcode.err.short", qv::identity::MIN_LENGTH,
                 QVariantMap{{QStringLiteral("n"), qv::identity::MIN_LENGTH}});
    }
    if (reason == u"charset") {
        return t(u"passcode.err.charset");
    }
    if (reason == u"mismatch") {
        return t(u"passcode.err.mismatch");
    }
    // Any reason not matched above ends here, so a new reason needs a branch of its own or it will
    // be reported as an obvious passcode.
    return t(u"passcode.err.obvious");
}

QString wrong_text(int left)
{
    return t(u"passcode.unlock.wrong", QVariantMap{{QStringLiteral("n"), left}});
}

// Makes one bulleted line per account, in the order given; an empty list gives an empty string.
QString accounts_text(const QList<qv::identity::SavedAccount>& accounts)
{
    const QString label = t(u"profile.uid_label");
    QStringList lines;
    for (const qv::identity::SavedAccount& account : accounts) {
        const QString name = signin::format_profile_name(account.first_name, account.last_name, QString(), QString(),
                                                         QStringLiteral(" "));
        const QString uid = label + u' ' + account.uid;
        // With the label "UID" and uid 42, a name that comes out as Ann Lee gives "• Ann Lee · UID
        // 42", and an empty name gives "• UID 42".
        lines << (name.isEmpty() ? QStringLiteral("• ") + uid
                                 : QStringLiteral("• ") + name + QStringLiteral(" · ") + uid);
    }
    return lines.join(u'\n');
}

SignoutTexts signout_texts(const QList<qv::identity::SavedAccount>& accounts, bool device, bool shared)
{
    // Without accounts `device` is not looked at; `shared` alone chooses the body.
    if (accounts.isEmpty()) {
        return {t(u"passcode.reset.title"), t(shared ? u"passcode.reset.body_shared" : u"passcode.reset.body"),
                t(u"passcode.reset.confirm")};
    }
    QString body = t(u"passcode.signout.body", QVariantMap{{QStringLiteral("accounts"), accounts_text(accounts)}});
    if (device) {
        body += QStringLiteral("\n\n") + t(shared ? u"passcode.signout.device_shared" : u"passcode.signout.device");
    }
    return {t(u"passcode.signout.title"), body, t(u"passcode.signout.confirm")};
}

QString lockout_text(const QList<qv::identity::SavedAccount>& accounts, bool device, bool shared)
{
    // The number shown is the limit itself, not a count of the tries made.
    const int n = qv::identity::MAX_ATTEMPTS;
    QString text =
        accounts.isEmpty()
            ? t(u"passcode.lockout.reset", QVariantMap{{QStringLiteral("n"), n}})
            : t(u"passcode.lockout.body",
                QVariantMap{{QStringLiteral("n"), n}, {QStringLiteral("accounts"), accounts_text(accounts)}});
    // Unlike in signout_texts, this paragraph is added even when there are no accounts.
    if (device) {
        text += QStringLiteral("\n\n") + t(shared ? u"passcode.lockout.device_shared" : u"passcode.lockout.device");
    }
    return text;
}

}  // namespace qv::screens::identity
