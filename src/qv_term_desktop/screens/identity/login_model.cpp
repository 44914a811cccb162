/*
 * Formats code input and resend waits as pure functions; resend_label builds on wait_text.
 */
#include "qv_term_desktop/screens/identity/login_model.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QVariantMap>

namespace qv::login {

// "12 3-456" gives "123456"; digits of other scripts are dropped, and the length is not checked.
QString code_digits(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            digits.append(c);
        }
    }
    return digits;
}

// 125 gives "2:05"; minutes are not split into hours, so 3600 gives "60:00".
QString wait_text(int seconds)
{
    const int total = std::max(seconds, 0);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString resend_label(int seconds_left)
{
    if (seconds_left > 0) {
        return qv::t(u"login.code.resend_in", QVariantMap{{QStringLiteral("time"), wait_text(seconds_left)}});
    }
    return qv::t(u"login.code.resend");
}

}  // namespace qv::login
