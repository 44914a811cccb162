/*
 * Maps a method and a path to one call on the simulated world and writes its result as JSON.
 * handle_rest() wraps the whole table: dispatch() offers the request to the signer, then picks by
 * the first path segment and hands paths below a strategy or an account to their own functions.
 * Refusals travel as exceptions from any depth and become replies in that one place. The chart
 * query parser is shared with the stream handshake.
 */
#include "server_rest.h"

#include "signer_desk.h"

#include "qv_term_desktop/wire/enums.h"
#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QStringList>

#include <functional>

namespace qv::standin {

using namespace qv::contracts;

namespace {

template <class T>
HttpResponse ok(const T& value)
{
    return HttpResponse{200, QByteArray::fromStdString(wire::dump(value))};
}

// For operations with no result: an empty object, so the client still receives valid JSON.
HttpResponse nothing()
{
    return HttpResponse{200, QByteArrayLiteral("{}")};
}

template <class T>
T body_as(const HttpRequest& request)
{
    // An empty body is read as an empty object, so it is the parser of T that decides whether
    // fields may be missing.
    return wire::parse<T>(request.body.isEmpty() ? QByteArrayLiteral("{}") : request.body);
}

QUuid uuid_of(const QString& text)
{
    const QUuid id = QUuid::fromString(text);
    // Malformed text parses to the null id, so it is refused with the same 404 as the null id
    // written out.
    if (id.isNull()) {
        throw Refused{404, {}, "no such id"};
    }
    return id;
}

std::int64_t int_of(const QString& text)
{
    bool ok = false;
    const std::int64_t value = text.toLongLong(&ok);
    // The whole text must be a number: "15" passes, while "15m" and an empty text are refused with
    // 400.
    if (!ok) {
        throw Refused{400, {}, "not an integer: " + text.toStdString()};
    }
    return value;
}

std::optional<std::int64_t> optional_int(const QUrlQuery& query, const char* key)
{
    // Absent and empty differ: without the key there is no value, but "period=" reaches int_of and
    // is refused.
    if (!query.hasQueryItem(QLatin1String(key))) {
        return std::nullopt;
    }
    return int_of(query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded));
}

}  // namespace

// Throws Refused with 400 for a number it cannot read, so a caller outside handle_rest() must
// catch that itself. A missing axis becomes an empty text, and a missing lot_base or tf keeps the
// default of ChartQuery.
ChartQuery chart_query_of(const QUrlQuery& query)
{
    ChartQuery q;
    q.lookback_minutes = optional_int(query, "lookback_minutes");
    q.period = optional_int(query, "period");
    if (query.hasQueryItem(QStringLiteral("lot_base"))) {
        const auto lot = wire::Decimal::parse(query.queryItemValue(QStringLiteral("lot_base"), QUrl::FullyDecoded));
        if (!lot) {
            throw Refused{400, {}, "lot_base is not a number"};
        }
        q.lot_base = *lot;
    }
    q.axis = query.queryItemValue(QStringLiteral("axis"), QUrl::FullyDecoded);
    if (auto tf = optional_int(query, "tf")) {
        q.tf = *tf;
    }
    return q;
}

namespace {

// `rest` holds the segments after the id. For "levels/3/armed" the joined tail matches none of the
// fixed names, so the branch for longer level paths reads 3 as the index. A known path with an
// unsupported method falls through to the final 404.
HttpResponse strategy_op(World& w, const HttpRequest& r, const QUuid& id, const QStringList& rest)
{
    const QByteArray& m = r.method;
    const QString tail = rest.join(u'/');
    if (tail.isEmpty()) {
        if (m == "GET") return ok(w.binding(id));
        if (m == "PUT") return ok(w.update_binding(id, body_as<BindingConfigInput>(r)));
    } else if (tail == u"mandate" && m == "PUT") {
        return ok(w.sign_binding(id, body_as<MandateInput>(r)));
    } else if (tail == u"archive" && m == "POST") {
        w.archive(id);
        return nothing();
    } else if (tail == u"unarchive" && m == "POST") {
        w.unarchive(id);
        return nothing();
    } else if (tail == u"range-view" && m == "POST") {
        w.set_range_view(id, body_as<RangeViewUpdate>(r));
        return nothing();
    } else if (tail == u"manual-trade" && m == "POST") {
        return ok(w.manual_trade(id, body_as<ManualTradeInput>(r)));
    } else if (tail == u"session" && (m == "POST" || m == "DELETE")) {
        // One path serves both directions: POST engages the binding and DELETE releases it.
        m == "POST" ? w.engage(id) : w.release(id);
        return nothing();
    } else if (tail == u"session/level-settings" && m == "PUT") {
        w.set_level_settings(id, body_as<LevelSettingsInput>(r));
        return nothing();
    } else if (tail == u"levels" && m == "POST") {
        w.add_level(id, body_as<ManualLevelInput>(r));
        return nothing();
    } else if (rest.size() >= 2 && rest[0] == u"levels") {
        // The index is read before the method is looked at, so "levels/x" gives 400 whatever the
        // method.
        const std::int64_t idx = int_of(rest[1]);
        if (rest.size() == 3 && rest[2] == u"armed" && m == "PUT") {
            w.arm_level(id, idx, body_as<LevelArmInput>(r));
            return nothing();
        }
        if (rest.size() == 2 && m == "PATCH") {
            w.update_level(id, idx, body_as<ManualLevelInput>(r));
            return nothing();
        }
        if (rest.size() == 2 && m == "DELETE") {
            const auto side = wire::enum_from_text<LevelSide>(
                r.query.queryItemValue(QStringLiteral("side"), QUrl::FullyDecoded).toStdString());
            // A missing side is an empty text and is refused here, before anything is removed.
            if (!side) {
                throw Refused{400, {}, "side must be entry or exit"};
            }
            w.remove_level(id, idx, *side);
            return nothing();
        }
    } else if (m == "GET" && tail == u"measure-readiness") {
        return ok(w.readiness(id));
    } else if (m == "POST" && (tail == u"data-collection/start" || tail == u"data-collection/stop")) {
        // Just the two tails named in the condition get here, so the ending alone tells start from
        // stop.
        return ok(w.set_collecting(id, tail.endsWith(u"start")));
    } else if (m == "GET" && tail == u"chart") {
        return ok(w.chart(id, chart_query_of(r.query)));
    } else if (m == "GET" && tail == u"positions") {
        return ok(w.positions(id));
    } else if (m == "GET" && tail == u"orders") {
        return ok(w.orders(id));
    } else if (m == "GET" && tail == u"stats") {
        return ok(w.stats(id));
    } else if (m == "GET" && tail == u"position-view") {
        return ok(w.position_view(id));
    }
    throw Refused{404, {}, "unknown operation"};
}

HttpResponse account_op(World& w, const HttpRequest& r, const QUuid& id, const QString& tail)
{
    const QByteArray& m = r.method;
    // A query value that is absent reaches the world as an empty text.
    const auto value = [&](const char* key) { return r.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    if (tail.isEmpty() && m == "PUT") return ok(w.update_account(id, body_as<AccountUpdateInput>(r)));
    if (tail.isEmpty() && m == "DELETE") {
        w.delete_account(id);
        return nothing();
    }
    if (tail == u"position-mode" && m == "GET") return ok(w.position_mode(id));
    if (tail == u"balance" && m == "GET") return ok(w.balance(id, value("market"), value("quote")));
    throw Refused{404, {}, "unknown operation"};
}

HttpResponse dispatch(World& w, const HttpRequest& r, SignerDesk* signer)
{
    // The signer sees the request first and may take any path. When it returns nothing, the table
    // below is tried as if there were no signer.
    if (signer) {
        if (auto answered = signer->handle(w, r)) {
            return *answered;
        }
    }
    const QByteArray& m = r.method;
    // Empty segments are skipped, so "/strategies/" and "//strategies" are routed like
    // "/strategies".
    const QStringList parts = r.path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        throw Refused{404, {}, "unknown operation"};
    }
    const QString& top = parts[0];
    if (top == u"strategies") {
        if (parts.size() == 1) {
            if (m == "GET") return ok(w.bindings(false));
            if (m == "POST") return ok(w.create_binding(body_as<BindingConfigInput>(r)));
        } else if (parts.size() == 2 && parts[1] == u"archived" && m == "GET") {
            // Out-of-range values are pulled in instead of refused: a limit of 9000 becomes 5000,
            // and a negative limit or offset becomes 0.
            const std::int64_t limit = std::clamp<std::int64_t>(optional_int(r.query, "limit").value_or(500), 0, 5000);
            const std::int64_t offset = std::max<std::int64_t>(optional_int(r.query, "offset").value_or(0), 0);
            // The offset is capped before it is narrowed to qsizetype, which may have 32 bits. An
            // offset past the end gives an empty list.
            return ok(w.bindings(true).mid(qsizetype(std::min<std::int64_t>(offset, 1 << 30)), qsizetype(limit)));
        } else if (parts.size() == 2 && parts[1] == u"totals" && m == "GET") {
            return ok(w.totals());
        } else {
            // The fixed words are tested above, because here the second segment must be an id:
            // "archived" with a method other than GET arrives here and is refused as no such id.
            return strategy_op(w, r, uuid_of(parts[1]), parts.mid(2));
        }
    } else if (top == u"orders" && parts.size() == 1 && m == "GET") {
        return ok(w.orders());
    } else if (top == u"positions" && parts.size() == 1 && m == "GET") {
        return ok(w.positions());
    } else if (top == u"accounts") {
        if (parts.size() == 1 && m == "GET") return ok(w.accounts());
        if (parts.size() == 1 && m == "POST") return ok(w.create_account(body_as<AccountCreateInput>(r)));
        if (parts.size() == 2 && parts[1] == u"test" && m == "POST")
            return ok(w.test_account(body_as<AccountTestInput>(r)));
        // Comes after the "test" check for the same reason: that word is not an id, so with
        // another method it ends in a 404.
        if (parts.size() >= 2) return account_op(w, r, uuid_of(parts[1]), parts.mid(2).join(u'/'));
    } else if (top == u"instruments") {
        if (parts.size() == 1 && m == "GET") return ok(w.instruments());
        if (parts.size() == 2 && parts[1] == u"resolve" && m == "POST")
            return ok(w.resolve(body_as<InstrumentResolveInput>(r)));
    } else if (top == u"exchanges" && parts.size() == 1 && m == "GET") {
        return ok(w.exchanges());
    } else if (top == u"egress-ips" && parts.size() == 1 && m == "GET") {
        return ok(w.egress_ips(r.query.queryItemValue(QStringLiteral("exchange"), QUrl::FullyDecoded)));
    } else if (top == u"signers" && parts.size() == 2 && parts[1] == u"registry" && m == "GET") {
        // Without a signer the stand-in publishes no registry.
        return HttpResponse{204, {}};
    } else if (top == u"profile" && parts.size() == 2 && parts[1] == u"settings") {
        if (m == "GET") return ok(w.profile_settings());
        if (m == "PUT") return ok(w.set_profile_settings(body_as<ProfileSettingsView>(r)));
    }
    throw Refused{404, {}, "unknown operation"};
}

}  // namespace

// Turns the refusals and the body errors it knows into replies. Other exceptions pass through, and
// the server's answer() makes a 500 of them.
HttpResponse handle_rest(World& world, const HttpRequest& request, SignerDesk* signer)
{
    try {
        return dispatch(world, request, signer);
    } catch (const Refused& refused) {
        std::string detail = refused.detail;
        // A 404 without a code also names the request, as in "unknown operation: GET /nowhere".
        // Coded refusals keep their detail unchanged.
        if (refused.status == 404 && refused.coded.code.isEmpty()) {
            detail += ": " + request.method.toStdString() + ' ' + request.path.toStdString();
        }
        // Params are serialized only for a coded refusal, since refusal_body() ignores them
        // without a code.
        const QByteArray params = refused.coded.code.isEmpty()
                                      ? QByteArray()
                                      : QByteArray::fromStdString(contracts::wire(refused.coded.params).dump());
        return HttpResponse{refused.status, refusal_body(detail, refused.coded.code, params)};
    } catch (const wire::ValidationError& error) {
        // A body that is valid for no input type gets 422, which tells it apart from the 400 for a
        // bad query value or path index.
        return HttpResponse{422, refusal_body(std::string("invalid body: ") + error.what())};
    } catch (const wire::DecimalError& error) {
        return HttpResponse{422, refusal_body(std::string("invalid number: ") + error.what())};
    }
}

}  // namespace qv::standin
