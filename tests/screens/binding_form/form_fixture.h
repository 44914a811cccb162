/*
 * Gives tests a visible form whose requests are answered by a local server from the JSON fields of
 * the fixture. The handlers read those fields at each request, so a test can change one after
 * SetUp and the next request sees it. Instrument ids are computed from exchange, market and
 * symbol, which makes the instrument list, the resolve replies and the saved binding agree without
 * a shared table. Tests drive the legs through their combo boxes and can look up which tickers the
 * form asked to resolve.
 */
#pragma once

// A binding form over a loopback service that knows three exchanges, two connections and a
// few instruments, and resolves tickers from a table the test can change.

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/trading/binding_code.h"
#include "qv_term_desktop/screens/binding_form/leg_box.h"
#include "qv_term_desktop/screens/binding_form/lot_grid_view.h"
#include "qv_term_desktop/screens/binding_form/strategy_form_view.h"
#include "qv_term_desktop/wire/model.h"
#include "support/api_client_fixture.h"
#include "support/event_pump.h"
#include "support/gtest_printers.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QUrlQuery>

#include <memory>

namespace qv::screens::binding_form::test {

using Json = nlohmann::ordered_json;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;

inline Decimal d(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

inline const QString ACC_BYBIT = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
inline const QString ACC_GATE = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000002");

// A stable instrument id per exchange, market and symbol.
inline QString instrument_id(const QString& exchange, const QString& market, const QString& symbol)
{
    // MD5 serves only to turn a name into a fixed id: its 16 bytes are exactly the size of a UUID.
    // The symbol's case matters, so btcusdt and BTCUSDT would get different ids.
    const QByteArray hash = QCryptographicHash::hash((exchange + market + symbol).toUtf8(), QCryptographicHash::Md5);
    return QUuid::fromRfc4122(hash).toString(QUuid::WithoutBraces);
}

// The quote is taken to be the last four letters, so BTCUSDT splits into BTC and USDT. A symbol
// with a quote of another length would be split in the wrong place.
inline Json instrument(const QString& exchange, const QString& market, const QString& symbol, const char* mult = "1")
{
    return {{"id", instrument_id(exchange, market, symbol).toStdString()},
            {"exchange", exchange.toStdString()},
            {"symbol", symbol.toStdString()},
            {"market", market.toStdString()},
            {"base", symbol.chopped(4).toStdString()},
            {"quote", symbol.right(4).toStdString()},
            {"base_multiplier", mult}};
}

// A pair code as the screener writes it: six leg fields and their check, base64url.
inline QString pair_code(const QStringList& six)
{
    // The check is the first four hex digits of the SHA-256 of the six fields joined by a bar. It
    // is computed before being appended as the seventh field, so it never covers itself.
    const QString check = QString::fromLatin1(
        QCryptographicHash::hash(six.join(u'|').toUtf8(), QCryptographicHash::Sha256).toHex().left(4));
    // Only the joined fields are encoded, without padding; the prefix stays readable in front of
    // them.
    return QStringLiteral("QV2.") +
           QString::fromLatin1((six + QStringList{check})
                                   .join(u'|')
                                   .toUtf8()
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

class FormTest : public qv::test::CoreClientTest {
protected:
    void SetUp() override
    {
        // Has to come first, since the routes below need the server and the form needs the client.
        CoreClientTest::SetUp();
        // The entries differ on purpose for the leg lists: bybit has two perp quotes, okx has no
        // spot, and kraken is disabled.
        exchanges = Json::parse(R"([
            {"code": "bybit", "name": "Bybit", "enabled": true, "perp": true, "spot": true, "perp_quotes": ["usdt", "usdc"]},
            {"code": "okx", "name": "OKX", "enabled": true, "perp": true, "spot": false},
            {"code": "gate", "name": "Gate", "enabled": true, "perp": true, "spot": true},
            {"code": "kraken", "name": "Kraken", "enabled": false, "perp": true, "spot": true}
        ])");
        for (Json& exchange : exchanges) {
            exchange["account_fields"] = Json::array();
        }
        // One connection each for bybit and gate. There is none for okx, so a leg on okx has no
        // account to choose from.
        accounts = Json::array({{{"id", ACC_BYBIT.toStdString()},
                                 {"exchange", "bybit"},
                                 {"uid", "42"},
                                 {"label", "Main"},
                                 {"has_credential", true},
                                 {"key_ref", "k1"}},
                                {{"id", ACC_GATE.toStdString()},
                                 {"exchange", "gate"},
                                 {"uid", "7"},
                                 {"label", "Gate one"},
                                 {"has_credential", true},
                                 {"key_ref", "k2"}}});
        instruments = Json::array({instrument("bybit", "perp", "BTCUSDT"), instrument("gate", "spot", "BTCUSDT")});
        // The routes are set before the form exists, so that a request made while it is built or
        // shown already finds its answer.
        server.route("GET", QStringLiteral("/exchanges"), [this](const auto&) { return json(exchanges); });
        server.route("GET", QStringLiteral("/accounts"), [this](const auto&) { return json(accounts); });
        server.route("GET", QStringLiteral("/instruments"), [this](const auto&) { return json(instruments); });
        server.route("POST", QStringLiteral("/instruments/resolve"), [this](const testkit::RecordedRequest& request) {
            const Json body = service_test::body_json(request);
            // The key looks like bybit/perp/BTCUSDT and uses the symbol exactly as it was sent. A
            // reply put into resolve_replies needs that same spelling to be found.
            const QString key =
                QString::fromStdString(body["exchange"].get<std::string>() + "/" + body["market"].get<std::string>() +
                                       "/" + body["symbol"].get<std::string>());
            // Noted before a reply is chosen, so tickers with a prepared reply are listed too.
            resolved.append(key);
            if (resolve_replies.contains(key)) {
                return json(resolve_replies.value(key));
            }
            const QString exchange = QString::fromStdString(body["exchange"].get<std::string>());
            const QString market = QString::fromStdString(body["market"].get<std::string>());
            // Put in capitals so that the id matches the one in the instrument list, whatever case
            // was typed.
            const QString symbol = QString::fromStdString(body["symbol"].get<std::string>()).toUpper();
            return json(resolve_ok(exchange, market, symbol));
        });
        // Answers balance and position mode by the end of the path, so every account gets the same
        // reply. A path with neither ending gets a 404.
        server.route("GET", LoopbackHttpServer::ANY, [this](const testkit::RecordedRequest& request) {
            if (request.path.endsWith(u"/balance")) {
                return json(Json{{"ok", true}, {"available", "1234.567"}, {"total", "2000"}, {"currency", "USDT"}});
            }
            if (request.path.endsWith(u"/position-mode")) {
                return json(position_mode);
            }
            return HttpResponse::json(R"({"detail": "not here"})", 404);
        });
        form = std::make_unique<StrategyFormView>(*client, nullptr);
        form->resize(1300, 900);
        form->show();
    }

    static HttpResponse json(const Json& value) { return HttpResponse::json(QByteArray::fromStdString(value.dump())); }

    // A good reply with round numbers: at a price of 50000 the smallest lot of 0.001 costs 50 in
    // quote. A test can take it, alter a field and store it in resolve_replies.
    static Json resolve_ok(const QString& exchange, const QString& market, const QString& symbol)
    {
        return {{"ok", true},
                {"detail", ""},
                {"canonical", symbol.toStdString()},
                {"instrument", instrument(exchange, market, symbol)},
                {"suggested_min_base", "0.001"},
                {"step_base", "0.001"},
                {"last_price", "50000"},
                {"account_kind", "unified"},
                {"base_multiplier", "1"},
                {"api_tradable", true}};
    }

    // A saved binding: leg A perp on bybit with the main connection, leg B spot on gate.
    Json detail_json() const
    {
        // Leg B has no account, leverage or margin mode, so loading has to cope with nulls. The
        // lots are out of order on purpose, 0.5 before 0.25, while the single lot is the smaller
        // one.
        return {{"id", "bbbbbbbb-0000-4000-8000-000000000009"},
                {"name", "BTC spread"},
                {"status", "active"},
                {"version", 3},
                {"running", false},
                {"leg_a", {{"exchange", "bybit"}, {"symbol", "BTCUSDT"}, {"market", "perp"}, {"quote", "USDT"}}},
                {"leg_b", {{"exchange", "gate"}, {"symbol", "BTCUSDT"}, {"market", "spot"}, {"quote", "USDT"}}},
                {"account_a_id", ACC_BYBIT.toStdString()},
                {"account_b_id", nullptr},
                {"instrument_a_id", instrument_id("bybit", "perp", "BTCUSDT").toStdString()},
                {"instrument_b_id", instrument_id("gate", "spot", "BTCUSDT").toStdString()},
                {"entry_verify_sec", "1.5"},
                {"leverage_a", "2.5"},
                {"leverage_b", nullptr},
                {"margin_mode_a", "isolated"},
                {"margin_mode_b", nullptr},
                {"min_order_base_a", "0.001"},
                {"min_order_base_b", "0.001"},
                {"measure_lots_base", {"0.5", "0.25"}},
                {"measure_lot_base", "0.25"}};
    }

    // Goes through text and the wire parser, so the JSON above must remain something that parser
    // accepts.
    contracts::BindingDetail detail() const { return wire::parse<contracts::BindingDetail>(detail_json().dump()); }

    LegBox* leg(Leg which) const { return form->leg_box(which); }

    void choose_exchange(Leg which, const char* code)
    {
        // Looks for the code stored with the item, not the name shown. A code that is not in the
        // list gives index -1, which clears the selection.
        QComboBox* combo = leg(which)->exchange_combo();
        combo->setCurrentIndex(combo->findData(QString::fromLatin1(code)));
    }

    // Without a settle the first entry of that market is taken. Pass one where a market is listed
    // once per settle currency, as can happen with bybit's two perp quotes.
    void choose_market(Leg which, const char* market, const char* settle = nullptr)
    {
        const auto& entries = leg(which)->entries();
        for (int i = 0; i < entries.size(); ++i) {
            if (entries[i].market == QLatin1String(market) &&
                (!settle || entries[i].settle == QString::fromLatin1(settle))) {
                // Relies on the combo box listing the entries in the same order as entries().
                leg(which)->market_combo()->setCurrentIndex(i);
                return;
            }
        }
        // Marks the test as failed but lets it go on, with the earlier market still selected.
        ADD_FAILURE() << "no market " << market;
    }

    // Codes in the order the user sees them, so a test can check order as well as content.
    QStringList exchange_codes(Leg which) const
    {
        QStringList out;
        QComboBox* combo = leg(which)->exchange_combo();
        for (int i = 0; i < combo->count(); ++i) {
            out.append(combo->itemData(i).toString());
        }
        return out;
    }

    QStringList market_texts(Leg which) const
    {
        QStringList out;
        for (const MarketEntry& entry : leg(which)->entries()) {
            out.append(entry.text);
        }
        return out;
    }

    void run(async::Task<> task) { service_test::run(std::move(task)); }

    // Declared ahead of the form, so the folder exists before the form is made and is removed
    // after it is gone.
    testkit::TempUserFolder folder;
    Json exchanges;
    Json accounts;
    Json instruments;
    // One reply shared by all accounts. Change it before the form asks, as an answer already given
    // is not sent again.
    Json position_mode = Json{{"ok", true}, {"detail", ""}, {"mode", "hedge"}, {"hedge_supported", true}};
    QMap<QString, Json> resolve_replies;
    // Keys in order of arrival, repeats included, so a test can also tell how often a ticker was
    // asked for.
    QStringList resolved;
    std::unique_ptr<StrategyFormView> form;
};

}  // namespace qv::screens::binding_form::test
