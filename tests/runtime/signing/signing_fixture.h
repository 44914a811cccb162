#pragma once

// What the signing tests share: a service signer with its own P-256 keys that signs receipts
// and opens envelopes as the real one does, and small builders of connections, instruments and
// bindings.

#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/identity/envelope.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"
#include "qv_term_desktop/runtime/identity/registry.h"
#include "qv_term_desktop/wire/decimal.h"
#include "runtime/identity/crypto_reference.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <string>

namespace qv::signing::test {

using identity::SignerKey;
using wire::Decimal;

inline QUuid id_of(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline QString text_of(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

inline Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

// One of the service's signers: an envelope key and a receipt key of its own.
struct ServiceSigner {
    explicit ServiceSigner(QString id_ = {}) : id(std::move(id_))
    {
        std::tie(envelope_blob, envelope_point) = identity::ecdsa_new();
        std::tie(receipt_blob, receipt_point) = identity::ecdsa_new();
        envelope = SignerKey{identity::key_id(envelope_point), identity::b64_text(envelope_point)};
        receipt_key = SignerKey{identity::key_id(receipt_point), identity::b64_text(receipt_point)};
    }

    // {"receipt": <receipt_json>, "sig": ...} signed over the canonical bytes.
    QString receipt(const std::string& receipt_json) const
    {
        const auto parsed = identity::parse_json(receipt_json);
        const QByteArray sig =
            identity::ecdsa_sign(receipt_blob, {identity::sha256(identity::canonical(*parsed))}).first();
        return QStringLiteral("{\"receipt\": %1, \"sig\": \"%2\"}")
            .arg(QString::fromStdString(receipt_json), identity::b64_text(sig));
    }

    // A receipt accepting a mandate with `legs` legs.
    QString accepted(const QUuid& binding, long long version, int legs) const
    {
        return receipt(R"({"binding": ")" + text_of(binding).toStdString() + R"(", "version": )" +
                       std::to_string(version) + R"(, "status": "accepted", "legs": )" + std::to_string(legs) + "}");
    }

    // The envelope opened as this signer opens it: its plain body, or null.
    std::optional<identity::JsonValue> open(const QString& envelope_text) const
    {
        const auto opened = identity::test::reference_open(envelope_blob, envelope_text);
        if (!opened || !opened->signature_ok) {
            return std::nullopt;
        }
        return identity::parse_json(opened->plaintext.toStdString());
    }

    identity::SignerEntry entry() const
    {
        identity::SignerEntry e;
        e.id = id;
        e.name = id;
        e.envelope = envelope;
        e.receipt = receipt_key;
        return e;
    }

    QString id;
    QByteArray envelope_blob, envelope_point, receipt_blob, receipt_point;
    SignerKey envelope, receipt_key;
};

// A registry held in memory, as if it had been verified.
inline std::shared_ptr<const identity::Registry> registry_of(const QList<const ServiceSigner*>& signers,
                                                             long long serial = 1)
{
    identity::Registry registry;
    registry.serial = serial;
    for (const auto* signer : signers) {
        registry.signers.append({signer->id, signer->entry()});
    }
    return std::make_shared<const identity::Registry>(std::move(registry));
}

inline contracts::AccountView connection(int n, bool credential = true,
                                         std::optional<QString> key_ref = QStringLiteral("ref"),
                                         std::optional<QString> signer = std::nullopt)
{
    contracts::AccountView a;
    a.id = id_of(n);
    a.exchange = QStringLiteral("binance");
    a.label = QStringLiteral("main");
    a.has_credential = credential;
    a.key_ref = key_ref ? std::optional<QString>(*key_ref + QString::number(n)) : std::nullopt;
    a.signer = std::move(signer);
    return a;
}

inline contracts::InstrumentView instrument(int n, const char* exchange = "binance", const char* symbol = "BTCUSDT",
                                            contracts::MarketType market = contracts::MarketType::perp)
{
    contracts::InstrumentView i;
    i.id = id_of(n);
    i.exchange = QString::fromLatin1(exchange);
    i.symbol = QString::fromLatin1(symbol);
    i.market = market;
    i.base = QStringLiteral("BTC");
    i.quote = QStringLiteral("USDT");
    return i;
}

// A saved binding on the connections `a` and `b` (0: none) and the instruments 101 and 102.
inline contracts::BindingDetail binding(int a, int b, std::optional<long long> version = std::nullopt)
{
    contracts::BindingDetail d;
    d.id = id_of(900);
    d.name = QStringLiteral("BTC pair");
    d.account_a_id = a ? std::optional<QUuid>(id_of(a)) : std::nullopt;
    d.account_b_id = b ? std::optional<QUuid>(id_of(b)) : std::nullopt;
    d.instrument_a_id = id_of(101);
    d.instrument_b_id = id_of(102);
    d.min_order_base_a = dec("0.001");
    d.min_order_base_b = dec("0.001");
    d.mandate_version = version;
    return d;
}

// The configuration of a saved binding as the form would send it unchanged.
inline contracts::BindingConfigInput config_of(const contracts::BindingDetail& d)
{
    contracts::BindingConfigInput c;
    c.name = d.name;
    c.account_a_id = d.account_a_id;
    c.account_b_id = d.account_b_id;
    c.instrument_a_id = d.instrument_a_id;
    c.instrument_b_id = d.instrument_b_id;
    c.leverage_a = d.leverage_a;
    c.leverage_b = d.leverage_b;
    c.min_order_base_a = d.min_order_base_a;
    c.min_order_base_b = d.min_order_base_b;
    return c;
}

}  // namespace qv::signing::test
