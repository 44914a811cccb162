#pragma once

// What the computer-group block and the pairing dialog compute from the signers' answers.

#include "qv_term_desktop/runtime/signing/device_orders.h"

#include <QList>
#include <QString>

namespace qv::screens::security {

inline constexpr double POLL_S = 5.0;
inline constexpr double PAIR_TTL_S = 600.0;
inline constexpr int PAIR_W = 440;
inline constexpr const char* REASON_CODE_TAKEN = "code_taken";

inline const QString OUTCOME_ALL = QStringLiteral("all");
inline const QString OUTCOME_SOME = QStringLiteral("some");
inline const QString OUTCOME_NONE = QStringLiteral("none");

// "all" when every delivery that counts confirmed, "some" when at least one did, else "none".
// A signer that holds none of the account's keys does not count.
QString outcome(const QList<signing::Delivery>& deliveries);
// Why nothing was confirmed, as the note says it.
QString trouble_text(const QList<signing::Delivery>& deliveries);
// "Computer ABCD-EF01".
QString computer_name(const QString& device_b64);
// The signer ids of the deliveries that confirmed.
QList<std::optional<QString>> confirmed_signers(const QList<signing::Delivery>& deliveries);

}  // namespace qv::screens::security
