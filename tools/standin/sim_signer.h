#pragma once

// The stand-in's signer: the development keys it plays the service's signer with, the signed
// registry it publishes, the opening of sealed envelopes, the check of a mandate's device
// signature and the signed receipts. Its keys come from a key file (by default
// tools/standin/dev_signer_keys.json, whose public halves unpackaged builds of the terminal
// carry as their development signer keys), never from the terminal.

#include "qv_term_contracts/signers.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_desktop/runtime/identity/envelope.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace qv::standin {

// The key file given at build time: the stand-in's own development keys.
QString default_signer_keys_path();

struct SignerKeys {
    QString signer;            // the signer's id in the registry
    QByteArray envelope_blob;  // the 104-byte private forms of the P-256 keys
    QByteArray receipt_blob;
    QByteArray registry_seed;  // the 32-byte Ed25519 private key
    QByteArray domain;         // the 26-byte signature prefix, line feed included
};

// The keys of a key file; std::runtime_error naming what is wrong.
SignerKeys read_signer_keys(const QString& path);

// A refusal of something sealed or signed: the reason of the refusal code the caller answers
// with ("unknown_key", "stale", "invalid").
class SignerRefusal : public std::runtime_error {
public:
    explicit SignerRefusal(QString reason_)
        : std::runtime_error("refused: " + reason_.toStdString()), reason(std::move(reason_))
    {}
    QString reason;
};

class SimSigner {
public:
    // How far the sealing time of an envelope may lie from the stand-in's clock.
    static constexpr std::int64_t STALE_AFTER_MS = 5 * 60 * 1000;
    // The largest envelope or mandate read.
    static constexpr qsizetype TEXT_LIMIT = 65536;

    explicit SimSigner(SignerKeys keys);

    const QString& id() const { return keys_.signer; }
    identity::SignerKey envelope_key() const;
    identity::SignerKey receipt_key() const;

    // The registry of this signer routing every given exchange, signed; `also` names further
    // signers that share its keys and route nothing.
    contracts::SignerRegistryView registry(const QList<QString>& exchanges, const QList<QString>& egress_ips,
                                           const QList<QString>& also = {}) const;

    struct Opened {
        identity::JsonValue body;  // with the envelope's "device" and "at"
        QString device;            // base64 of the sealing device's point
    };
    // Opens an envelope sealed for this signer at a time near `now_ms` (wall clock) and checks
    // its device signature. Throws SignerRefusal.
    Opened open(const QString& envelope, std::int64_t now_ms) const;

    // The mandate object when the device named in it signed it. Throws SignerRefusal.
    identity::JsonValue check_mandate(const contracts::MandateInput& input) const;

    // {"receipt": receipt with this signer's "kid", "sig": ...}.
    QString receipt(identity::JsonValue receipt) const;

private:
    SignerKeys keys_;
    QByteArray envelope_point_;
    QByteArray receipt_point_;
};

}  // namespace qv::standin
