/*
 * Keeps one process-wide text behind a setter and a getter, which both reach it through the same
 * function-local static.
 */
#include "qv_term_desktop/runtime/account/profile.h"

namespace qv::account {
namespace {

QString& held()
{
    static QString link = QStringLiteral("");
    return link;
}

}  // namespace

void set_referral_link(const QString& link)
{
    held() = link.isNull() ? QStringLiteral("") : link;
}

QString referral_link()
{
    return held();
}

}  // namespace qv::account
