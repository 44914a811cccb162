/*
 * Turns the per-signer deliveries of a group order into what the interface shows: an overall
 * outcome, one sentence about the trouble, and the ids that confirmed. The outcome and the trouble
 * text filter the list themselves, so callers can pass it unfiltered.
 */
#include "qv_term_desktop/screens/security/devices_rules.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/runtime/signing/signing_texts.h"

#include <QVariantMap>

namespace qv::screens::security {

QString outcome(const QList<signing::Delivery>& deliveries)
{
    const QList<signing::Delivery> counted = signing::relevant(deliveries);
    const int confirmed = signing::confirmed(counted);
    // The emptiness test keeps 0 == 0 from passing as full confirmation when no delivery counts.
    // Two confirmed out of three counted give OUTCOME_SOME.
    if (!counted.isEmpty() && confirmed == counted.size()) {
        return OUTCOME_ALL;
    }
    return confirmed > 0 ? OUTCOME_SOME : OUTCOME_NONE;
}

QString trouble_text(const QList<signing::Delivery>& deliveries)
{
    const QList<signing::Delivery> counted = signing::relevant(deliveries);
    if (!deliveries.isEmpty() && counted.isEmpty()) {
        return t(u"refusal.device_refused.no_account_keys");
    }
    // The first counted delivery that carries an error decides the text; later errors are not
    // looked at.
    for (const signing::Delivery& delivery : counted) {
        if (!delivery.error) {
            continue;
        }
        if (signing::device_reason(*delivery.error) == QLatin1String(signing::REASON_NOT_OWNER)) {
            return t(u"security.devices.not_owner");
        }
        return signing::failure_text(*delivery.error);
    }
    return t(u"security.devices.unconfirmed");
}

QString computer_name(const QString& device_b64)
{
    return t(u"security.devices.computer", QVariantMap{{QStringLiteral("id"), qv::identity::computer_id(device_b64)}});
}

QList<std::optional<QString>> confirmed_signers(const QList<signing::Delivery>& deliveries)
{
    QList<std::optional<QString>> out;
    for (const signing::Delivery& delivery : deliveries) {
        if (delivery.receipt) {
            out.append(delivery.route.signer);
        }
    }
    return out;
}

}  // namespace qv::screens::security
