/*
 * Answers a key test from markers found in the key's text, starting from a hedge-mode result and
 * changing it marker by marker.
 */
#include "sim_keys.h"

#include "qv_term_contracts/errors.h"

namespace qv::standin {

using namespace qv::contracts;

namespace {

QString text(std::string_view code)
{
    return QString::fromLatin1(code.data(), qsizetype(code.size()));
}

}  // namespace

AccountTestResult judge_key(const AccountTestInput& input)
{
    // Lower-casing makes the markers match in any case; a missing key becomes empty text, which
    // holds no marker and is accepted.
    const QString key = input.api_key.value_or(QString()).toLower();
    AccountTestResult result;
    result.permissions = KeyPermissions{KeyRight::granted, KeyRight::granted, KeyRight::denied};
    result.position_mode = PositionModeView::hedge;
    // The two refusals return at once, and this one is checked first: a key with both "reject" and
    // "withdraw" counts as rejected, with every right denied.
    if (key.contains(u"reject")) {
        result.detail = QStringLiteral("the exchange rejected the key");
        result.code = text(KEY_REJECTED_BY_EXCHANGE);
        result.permissions = KeyPermissions{KeyRight::denied, KeyRight::denied, KeyRight::denied};
        return result;
    }
    if (key.contains(u"withdraw")) {
        result.detail = QStringLiteral("the key may withdraw");
        result.code = text(KEY_HAS_WITHDRAW_PERMISSION);
        result.permissions.withdraw = KeyRight::granted;
        return result;
    }
    // From here on markers combine and a later one overrides an earlier one. "noperp-probe" ends
    // with both trading rights failed, and "unknown-oneway" has unknown rights but a one-way
    // position mode.
    result.ok = true;
    result.detail = QStringLiteral("key accepted");
    result.code = text(KEY_ACCEPTED);
    if (key.contains(u"noperp")) {
        result.permissions.perp_trade = KeyRight::denied;
    }
    if (key.contains(u"nospot")) {
        result.permissions.spot_trade = KeyRight::denied;
    }
    if (key.contains(u"probe")) {
        result.permissions.perp_trade = KeyRight::failed;
        result.permissions.spot_trade = KeyRight::failed;
    }
    if (key.contains(u"unknown")) {
        result.permissions.perp_trade = KeyRight::unknown;
        result.permissions.spot_trade = KeyRight::unknown;
        result.position_mode = PositionModeView::unknown;
    }
    if (key.contains(u"hedge")) {
        result.hedge_required = true;
    }
    if (key.contains(u"oneway")) {
        result.hedge_required = true;
        result.position_mode = PositionModeView::one_way;
    }
    return result;
}

}  // namespace qv::standin
