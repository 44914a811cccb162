/*
 * Seals exchange-key and order bodies into envelopes and signs mandates with the device's key.
 * seal_all wraps a single body for seal_orders, and both seal_orders and sign_mandates hand their
 * work to using_key, which supplies the device key's info and makes the key on first use. The work
 * goes in three steps: build all messages, sign them in one sign_all call, then pair signatures
 * with messages by position. If the key proves replaceable, the whole work runs again under a new
 * key.
 */
#include "qv_term_desktop/runtime/identity/sealing.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/signer_keys.h"

namespace qv::identity {
namespace {

const qv::log::Module logger("qv_term_desktop.identity.sealing");

JsonValue text(const QString& value)
{
    return JsonValue::string(value.toStdString());
}

}  // namespace

JsonValue exchange_key_body(const QString& exchange, const ExchangeKey& key)
{
    JsonValue body = JsonValue::object();
    body.add("exchange", text(exchange));
    body.add("api_key", text(key.api_key));
    body.add("api_secret", text(key.api_secret));
    body.add("passphrase", key.passphrase ? text(*key.passphrase) : JsonValue::null());
    return body;
}

KeySealing::KeySealing(DeviceKeys& device, KeySource default_keys, Clock clock)
    : device_(device),
      default_keys_(default_keys ? std::move(default_keys) : KeySource([] { return envelope_keys(); })),
      clock_(clock ? std::move(clock) : Clock([] { return Instant::now_utc(); }))
{}

// Runs `work` at most twice: the second run follows only a DeviceKeyError marked replaceable, and
// its own failure goes to the caller. `work` must therefore build its results afresh from the
// DeviceInfo it is given, since that info differs between the runs.
template <class Work>
auto KeySealing::using_key(const QString& passcode, const std::optional<QString>& tag, Work&& work)
{
    // Checked before the device is asked for anything, so this path creates no key without a tag
    // to bind it to.
    if (!tag) {
        throw DeviceKeyError(QStringLiteral("mismatch"), QStringLiteral("пароль не задан"));
    }
    auto info = device_.info();
    if (!info) {
        info = device_.create(passcode, *tag);
    }
    try {
        return work(*info);
    } catch (const DeviceKeyError& e) {
        if (!e.replaceable()) {
            throw;
        }
        logger()->warn("Ключ устройства заменяется новым ({})", e.reason.toStdString());
    }
    device_.remove();
    const DeviceInfo fresh = device_.create(passcode, *tag);
    return work(fresh);
}

QList<QList<QString>> KeySealing::seal_orders(const QString& passcode, const std::optional<QString>& tag,
                                              const QList<JsonValue>& bodies,
                                              const std::optional<QList<std::optional<QList<SignerKey>>>>& targets)
{
    QList<QList<SignerKey>> rows;
    if (!targets) {
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            rows.append(default_keys_());
        }
    } else {
        // A row without a value takes the default keys, while a row that is present but empty
        // stays empty and is refused below.
        for (const auto& row : *targets) {
            rows.append(row ? *row : default_keys_());
        }
    }
    if (rows.size() != bodies.size()) {
        throw std::invalid_argument("число строк ключей не совпадает с числом тел");
    }
    // Refused before using_key, so a body without recipients costs no signature and creates no
    // device key.
    for (const auto& row : rows) {
        if (row.isEmpty()) {
            throw NoSignerKeys();
        }
    }
    return using_key(passcode, tag, [&](const DeviceInfo& info) {
        const Instant at = clock_();
        QList<QList<Draft>> drafts;
        QList<QByteArray> messages;
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            QList<Draft> row;
            for (const SignerKey& key : rows[i]) {
                row.append(draft_body(key, info.point, bodies[i], at));
                // Messages are flattened row by row: with rows of 2 and 1 keys, indexes 0 and 1
                // belong to the first body and 2 to the second, the order in which k walks them
                // back below.
                messages.append(row.last().message());
            }
            drafts.append(row);
        }
        const QList<QByteArray> signatures = device_.sign_all(passcode, tag, messages);
        QList<QList<QString>> out;
        qsizetype k = 0;
        for (const auto& row : drafts) {
            QList<QString> envelopes;
            for (const Draft& draft : row) {
                envelopes.append(draft.finish(signatures.at(k++)));
            }
            out.append(envelopes);
        }
        return out;
    });
}

QList<QString> KeySealing::seal_all(const QString& passcode, const std::optional<QString>& tag, const QString& exchange,
                                    const ExchangeKey& key, const std::optional<QList<SignerKey>>& targets)
{
    const QList<std::optional<QList<SignerKey>>> rows{targets};
    const auto sealed = seal_orders(passcode, tag, {exchange_key_body(exchange, key)}, rows);
    logger()->info("Ключ биржи {} запечатан: конвертов {}", exchange.toStdString(), sealed.first().size());
    return sealed.first();
}

QList<SignedMandate> KeySealing::sign_mandates(const QString& passcode, const std::optional<QString>& tag,
                                               const MandateBuilder& builder)
{
    return using_key(passcode, tag, [&](const DeviceInfo& info) {
        const QList<JsonValue> mandates = builder(info.public_b64(), clock_());
        QList<QByteArray> texts;
        for (const JsonValue& mandate : mandates) {
            // The signed bytes are kept, because the mandate goes out as this exact text and not
            // as a second serialisation.
            texts.append(canonical(mandate));
        }
        const QList<QByteArray> signatures = device_.sign_all(passcode, tag, texts);
        QList<SignedMandate> out;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            out.append({QString::fromUtf8(texts[i]), b64_text(signatures[i])});
        }
        return out;
    });
}

}  // namespace qv::identity
