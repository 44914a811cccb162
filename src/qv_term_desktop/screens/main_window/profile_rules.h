#pragma once

// Which account buttons of the profile panel show, which are enabled and what they hint, what the
// subscription button says, how the commission balance reads, and when the panel says the server
// cannot be reached. Pure rules over the states of the account meta and the commission balance.

#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"
#include "qv_term_desktop/runtime/state/remote_values.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace qv::screens::main_window {

inline const QString TOP_UP = QStringLiteral("top_up");
inline const QString BUY = QStringLiteral("buy");
inline const QString GIFT = QStringLiteral("gift");
inline const QString WALLET = QStringLiteral("wallet");
inline const QString SECURITY = QStringLiteral("security");
inline const QString SUPPORT = QStringLiteral("support");
inline const QString REPORTS = QStringLiteral("reports");
// The buttons in the order the panel lays them out.
inline const std::array<QString, 7> ORDER = {TOP_UP, BUY, GIFT, WALLET, SECURITY, SUPPORT, REPORTS};

// The account area's presentation rules that the panel shows.
using qv::account::date_text;
using qv::account::is_paid_plan;
using qv::account::link_lines;
using qv::account::referral_amount_text;
using qv::account::SCREENER_BOT_TITLE;
using qv::account::sidebar_channels;
using qv::account::sidebar_expiry;
// One row of the panel's channel list.
using ChannelRow = qv::account::Channel;

struct Item {
    QString key;
    QString label;
    bool visible = false;
    bool enabled = false;
    QString hint;
    friend bool operator==(const Item&, const Item&) = default;
};

struct ItemsInput {
    state::Status meta_status = state::Status::loading;
    const qv::account::AccountMeta* meta = nullptr;
    std::optional<QString> plan_code;  // of the commission balance
    bool live = false;
    bool top_up = false;
    bool security = false;
};

QList<Item> items(const ItemsInput& input);
QString waiting_hint(state::Status status);
QString buy_label(const qv::account::AccountMeta* meta, const std::optional<QString>& plan_code);
QString balance_text(state::Status status, const qv::account::CommissionBalance* balance);
// Whether any value failed before it ever loaded.
bool offline_note(const QList<std::pair<state::Status, bool>>& status_and_held);

// The fee rate line as rich text: the effective rate, after the struck-through base rate when the
// effective one is lower; none without an effective rate.
std::optional<QString> fee_rate_html(const qv::account::CommissionBalance& balance, const QString& text_color,
                                     const QString& faint_color);
// "Reduce the fee" shows on a plan that is not paid while the effective rate is above 0.
bool offer_fee_reduction(const qv::account::CommissionBalance& balance);

}  // namespace qv::screens::main_window
