/*
 * Turns sign-in refusals and code steps into decisions and texts for the login dialog, touching no
 * widget. Reasons and step kinds are strings matched exactly and case-sensitively, so a kind other
 * than the authenticator's gets the e-mailed code's texts.
 */
#include "qv_term_desktop/screens/identity/login_rules.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QRegularExpression>
#include <QVariantMap>

namespace qv::screens::identity {

namespace {

bool is(QStringView text, std::string_view name)
{
    return text == QLatin1String(name.data(), qsizetype(name.size()));
}

}  // namespace

bool restarts(QStringView reason)
{
    return std::any_of(RESTART_REASONS.begin(), RESTART_REASONS.end(),
                       [reason](std::string_view name) { return is(reason, name); });
}

QString step_title_text(const signin::LoginStep& step)
{
    return is(step.kind, signin::STEP_TOTP) ? qv::t(u"login.totp.title") : qv::t(u"login.code.title");
}

QString step_body_text(const signin::LoginStep& step)
{
    if (is(step.kind, signin::STEP_TOTP)) {
        return {};
    }
    if (step.mail_failed()) {
        return qv::t(u"login.code.not_sent");
    }
    return qv::t(u"login.code.sent", QVariantMap{{QStringLiteral("email"), step.email.value_or(QString())}});
}

bool email_looks_valid(QStringView text)
{
    static const QRegularExpression shape(QStringLiteral(R"(\A[^@\s]+@[^@\s]+\.[^@\s]+\z)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return shape.match(text.trimmed()).hasMatch();
}

}  // namespace qv::screens::identity
