/*
 * Offers a table of sheet names and builder functions, from which a caller picks a builder and
 * runs it to get a widget it owns. The builders share one pair, SOLUSDT on Bybit against SOL on
 * OKX, and fill the widgets through their show and set calls. The wizard sheets receive their
 * options first and then work the fields and buttons as a user would. Dates count from the current
 * time, so they shift between runs.
 */
#include "screener_alert_sheets.h"

#include "qv_term_desktop/screens/common/funding_history.h"
#include "qv_term_desktop/screens/screener/screener_alert_wizard.h"
#include "qv_term_desktop/screens/screener/screener_alerts_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>

namespace qv::gallery {

namespace {

namespace sc = screens::screener;
using qv::screener::Alert;
using wire::Decimal;

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// Ids are array positions plus one, and alert() callers rely on that: less_than is 2 and in_range
// is 3. Reordering the types would break those pairs.
qv::screener::AlertOptions options()
{
    qv::screener::AlertOptions o;
    o.processor_id = 11;
    const char* metrics[] = {"spread_last_price", "spread_bid_ask", "funding_rate_diff"};
    for (int i = 0; i < 3; ++i) {
        qv::screener::AlertMetricOption m;
        m.id = i + 1;
        m.code = QString::fromLatin1(metrics[i]);
        // Leaves the third metric, funding_rate_diff, unavailable beside two available ones.
        m.available = i != 2;
        o.metrics.append(m);
    }
    const char* types[] = {"greater_than", "less_than", "in_range", "out_of_range"};
    for (int i = 0; i < 4; ++i) o.types.append({i + 1, QString::fromLatin1(types[i]), std::nullopt, i >= 2});
    return o;
}

qv::screener::Identity identity()
{
    return {11, QStringLiteral("SOLUSDT"), 1, QStringLiteral("SOL-USDT"), 2};
}

// A null bound leaves that side of the trigger unset: greater_than is called with a lower bound
// only, less_than with an upper one, in_range with both. The type text and its id must agree with
// options(), as nothing checks them here.
Alert alert(int id, const char* type, int type_id, const char* lower, const char* upper, bool active, bool met)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Alert a;
    a.id = id;
    a.mode = QStringLiteral("price_spread");
    a.processor = {11, QStringLiteral("cex_perp_cex_perp"), QStringLiteral("CEX Perp / CEX Perp")};
    a.legs = {{1, QStringLiteral("Bybit"), QStringLiteral("SOLUSDT"), QString(), QStringLiteral("perp")},
              {2, QStringLiteral("OKX"), QStringLiteral("SOL-USDT"), QString(), QStringLiteral("spot")}};
    a.metric = {1, QStringLiteral("spread_last_price"), std::nullopt, QStringLiteral("%")};
    // The same split as i >= 2 in options(), shifted by one because ids start at 1: types 3 and 4
    // are the ranges.
    a.type = {type_id, QString::fromLatin1(type), std::nullopt, type_id >= 3};
    if (lower) a.trigger.lower = dec(lower);
    if (upper) a.trigger.upper = dec(upper);
    a.is_active = active;
    // Varies the rows by id: of alerts 1, 2 and 3 only the second repeats, and only the first is
    // kept when done.
    a.is_repeat = id % 2 == 0;
    a.repeat_period_minutes = 15;
    a.repeat_limit = 60;
    a.repeat_count = 3;
    a.keep_after_done = id == 1;
    a.expires_at = now.addDays(21);
    a.created_at = now.addDays(-2);
    a.current_value = dec("0.4275");
    // Taken from the caller as given, not worked out from the current value above.
    a.condition_met = met;
    return a;
}

std::unique_ptr<sc::AlertWizard> wizard(std::optional<Alert> edited = std::nullopt)
{
    auto w = std::make_unique<sc::AlertWizard>(nullptr, identity(), QStringLiteral("Bybit:SOLUSDT / OKX:SOL-USDT"),
                                               QStringLiteral("CEX Perp / CEX Perp"), std::nullopt, std::move(edited));
    // The unique_ptr owns the wizard. If closing also deleted it, the pointer would later free it
    // a second time.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show_options(options());
    return w;
}

std::unique_ptr<QWidget> wizard_new()
{
    auto w = wizard();
    w->value_field()->setText(QStringLiteral("0.5"));
    w->repeat_box()->setChecked(true);
    return w;
}

std::unique_ptr<QWidget> wizard_range()
{
    auto w = wizard();
    // Counted from zero, so in the order of options() this is in_range, the type that takes two
    // bounds.
    w->type_box()->setCurrentIndex(2);
    w->lower_field()->setText(QStringLiteral("0.2"));
    // Saving with one bound marks the fields and says what is missing.
    w->save_button()->click();
    return w;
}

std::unique_ptr<QWidget> wizard_edit()
{
    auto w = wizard(alert(7, "less_than", 2, nullptr, "1.25", true, false));
    // alert() sets keep_after_done only for id 1, so for id 7 the box is ticked here.
    w->keep_box()->setChecked(true);
    return w;
}

std::unique_ptr<QWidget> alerts_page()
{
    auto page = std::make_unique<sc::AlertsPage>();
    page->resize(1300, 420);
    // The keys 1 and 2 are the exchange ids in the legs that alert() makes.
    page->set_codes({{1, QStringLiteral("bybit")}, {2, QStringLiteral("okx")}});
    page->show_alerts({alert(1, "greater_than", 1, "0.35", nullptr, true, true),
                       alert(2, "in_range", 3, "0.1", "0.3", true, false),
                       alert(3, "less_than", 2, nullptr, "-0.2", false, true)});
    return page;
}

std::unique_ptr<QWidget> blacklist_page()
{
    auto page = std::make_unique<sc::BlacklistPage>();
    page->resize(900, 300);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The last row has neither a pair name nor a time, which shows how the page copes with absent
    // values.
    page->show_items({{1, QStringLiteral("perp"), QStringLiteral("Bybit:SOLUSDT"), now.addDays(-3)},
                      {2, QStringLiteral("spot"), QStringLiteral("OKX:PEPE-USDT"), now.addSecs(-3600)},
                      {3, QStringLiteral("perp"), QString(), std::nullopt}});
    return page;
}

std::unique_ptr<QWidget> funding_history()
{
    auto dialog = std::make_unique<screens::common::FundingHistoryDialog>(
        nullptr, QList<qv::screener::ScreenerLeg>{{1, QStringLiteral("Bybit"), QStringLiteral("SOLUSDT")},
                                                  {2, QStringLiteral("OKX"), QStringLiteral("SOL-USDT-SWAP")}});
    // Cleared for the same reason as in wizard(): the returned pointer is the sole owner.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    const QDateTime next = QDateTime::currentDateTimeUtc();
    qv::screener::HistoryResult history;
    const char* rates[] = {"0.0100", "-0.0035", "0.0125", "0.00005", "-0.0210", "0.0100"};
    // Each step goes eight hours further back, so the list runs from now to 40 hours ago, newest
    // first. The count must not exceed the number of rates.
    for (int i = 0; i < 6; ++i) {
        history.episodes.append({next.addSecs(-8 * 3600 * i), dec(rates[i]), dec("8.0")});
    }
    // Gives one row in the middle no funding time; the index needs at least three episodes.
    history.episodes[2].funding_next.reset();
    dialog->show_history(0, history);
    // The second leg has no history yet.
    dialog->show_history(1, {});
    return dialog;
}

}  // namespace

// The builders are stored, not run, so no widget exists until the caller invokes one. The names
// are string literals and stay valid for the whole program.
std::vector<std::pair<const char*, SheetBuilder>> screener_alert_sheets()
{
    return {
        {"alert-wizard-new", wizard_new}, {"alert-wizard-range", wizard_range},   {"alert-wizard-edit", wizard_edit},
        {"screener-alerts", alerts_page}, {"screener-blacklist", blacklist_page}, {"funding-history", funding_history},
    };
}

}  // namespace qv::gallery
