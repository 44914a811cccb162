/*
 * Derived tests get a passcode lock and a device key that already exist, with the derivation
 * counter at zero, so later counts cover just the test's own work. The registry helpers build a
 * manifest as text, sign that exact text with the fixture's release key and set it as the loopback
 * route's reply, which a RegistryBook then fetches through the api client and verifies. Prompts
 * are scripted by queueing outcomes before the call, and callbacks record the purposes asked and
 * the sign-outs in fixture members. Members depend on ones declared above them, so their order
 * matters.
 */
#pragma once

// The signing flows over real parts: a passcode lock and a software device key in a temporary
// secrets folder, the device signer over them with a scripted passcode prompt, the registry book
// in a temporary file, and the core client on a loopback service that plays the signers.

#include "signing_fixture.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/identity/device_keys.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/runtime/identity/receipts.h"
#include "qv_term_desktop/runtime/identity/session_store.h"
#include "qv_term_desktop/runtime/signing/device_signer.h"
#include "qv_term_desktop/runtime/signing/registry_book.h"
#include "qv_term_desktop/wire/model.h"
#include "runtime/identity/identity_fixture.h"
#include "runtime/signatures/test_key.h"
#include "support/service_fixture.h"
#include "support/task_runner.h"

#include <atomic>
#include <deque>

namespace qv::signing::test {

using service_test::Json;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;
using testkit::RecordedRequest;

// Goes in front of the manifest bytes before signing, and make_book passes the same value to the
// book. The two must match, or no served registry would verify.
inline const QByteArray REGISTRY_DOMAIN = "qv-term/signer-registry/1\n";

// Code and reason are pasted into the JSON unescaped, so they must hold no quotes or backslashes.
inline HttpResponse refusal(int status, const char* code, const char* reason)
{
    const std::string body =
        std::string(R"({"detail": "refused", "code": ")") + code + R"(", "params": {"reason": ")" + reason + R"("}})";
    return HttpResponse::json(QByteArray::fromStdString(body), status);
}

template <class T>
HttpResponse model_reply(const T& model)
{
    return HttpResponse::json(QByteArray::fromStdString(wire::dump(model)));
}

inline Json body_of(const RecordedRequest& request)
{
    // Parsing runs with exceptions off: a malformed body gives a discarded value instead of
    // throwing in the middle of a test.
    return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

class FlowsTest : public identity::test::SecretsFolderTest {
protected:
    FlowsTest()
    {
        // The cache lies outside the fixture, so results left by an earlier test have to be
        // dropped here.
        identity::clear_receipt_cache();
        // The lock comes first because the next step dereferences the tag that exists once the
        // passcode is set.
        task_test::finish(lock.create(passcode));
        // The device key exists from the start, so that every use below opens it exactly once.
        identity::test::off_gui([this] { return device.create(passcode, *lock.tag()); });
        // Creating the key goes through the counting derivation's owner, so the counter restarts
        // last and key_uses() begins at 0 in the test body.
        derivations = 0;
    }
    // The language is global state; a test that switches it must not affect the next one.
    ~FlowsTest() override { i18n::set_language(QStringLiteral("en")); }

    // The manifest of a registry of these signers, signed by the test release key.
    std::string manifest(const QList<const ServiceSigner*>& signers, long long serial) const
    {
        std::string list;
        for (const auto* s : signers) {
            const auto key = [](const SignerKey& k) {
                return R"({"kid": ")" + k.kid.toStdString() + R"(", "public": ")" + k.public_b64.toStdString() +
                       R"("})";
            };
            list += (list.empty() ? "" : ", ") + std::string(R"({"id": ")") + s->id.toStdString() +
                    R"(", "name": "Signer", "envelope": )" + key(s->envelope) + R"(, "receipt": )" +
                    key(s->receipt_key) + R"(, "egress_ips": ["192.0.2.1"]})";
        }
        // The text ends in an empty routes object spelled exactly as serve_routes searches for it.
        // With other spacing there, find would return npos and replace would throw.
        return R"({"v": 1, "kind": "qv-term/signer-registry", "serial": )" + std::to_string(serial) +
               R"(, "issued_at": "2026-01-02T03:04:05Z", "signers": [)" + list + R"(], "routes": {}})";
    }
    QByteArray registry_reply(const std::string& text) const
    {
        // The manifest travels as a JSON string, not as a nested object, so the receiver gets back
        // the very bytes that were signed.
        Json body = Json::object();
        body["manifest"] = text;
        body["signature"] = release.sign(REGISTRY_DOMAIN + QByteArray::fromStdString(text)).toHex().toStdString();
        return QByteArray::fromStdString(body.dump());
    }
    void serve_registry(const QList<const ServiceSigner*>& signers, long long serial = 1)
    {
        server.route("GET", QStringLiteral("/signers/registry"),
                     HttpResponse::json(registry_reply(manifest(signers, serial))));
    }
    // A registry of the signers that routes each named exchange to the signer at that place.
    void serve_routes(const QList<const ServiceSigner*>& signers, const QList<std::pair<const char*, int>>& routes,
                      long long serial = 1)
    {
        // The routes go in before registry_reply signs, so the signature covers them. With signers
        // {&eu, &us}, the pair {"bybit", 1} becomes "bybit": "us". The number indexes the signers
        // list and must lie within it.
        std::string text = manifest(signers, serial);
        std::string list;
        for (const auto& [exchange, at] : routes) {
            list += (list.empty() ? "" : ", ") + std::string("\"") + exchange + "\": \"" +
                    signers[at]->id.toStdString() + "\"";
        }
        const std::string empty = "\"routes\": {}";
        text.replace(text.find(empty), empty.size(), "\"routes\": {" + list + "}");
        server.route("GET", QStringLiteral("/signers/registry"), HttpResponse::json(registry_reply(text)));
    }
    RegistryBook make_book(const QString& host = QStringLiteral("127.0.0.1"))
    {
        // Each call gives a new book over the same file, so a second call with the same host acts
        // like a restart of the program.
        return RegistryBook(config::JsonStore(dir.path() + QStringLiteral("/signer_registry.json")), host,
                            release.public_hex(), REGISTRY_DOMAIN);
    }

    // How many times the device key was opened (each use derives the passcode's key once).
    int key_uses() const { return derivations.load(); }
    QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const
    {
        QList<RecordedRequest> out;
        for (const auto& r : server.requests()) {
            if (r.method == method && r.path == path) {
                out.append(r);
            }
        }
        return out;
    }

    template <class T>
    T run(async::Task<T> task)
    {
        return task_test::finish(std::move(task));
    }

    const QString passcode = QStringLiteral("k7m2q9");
    LoopbackHttpServer server;
    // Reads the server's address while being built, so the server has to be declared above.
    api::CoreApiClient api{server.base(), QStringLiteral("tok"), 5.0};
    signatures::test::TestKey release;
    ServiceSigner builtin;  // the service's default signer, whose keys are built into the program
    // Copied from builtin at construction; a test may replace the list afterwards.
    QList<SignerKey> default_envelopes{builtin.envelope};

    identity::SessionStore store{identity::SecretFile(path("sessions.json")), session_cipher};
    // Atomic because the derivation can run off the GUI thread while the test reads the count.
    std::atomic<int> derivations{0};
    identity::DeviceKeys device{identity::SecretFile(path("device.json")),
                                device_cipher,
                                nullptr,
                                QString(),
                                [this](const QString& code, const identity::KdfParams& params) {
                                    // Counts, then derives for real, so the key still opens with
                                    // the right passcode.
                                    ++derivations;
                                    return identity::derive_key(code, params);
                                },
                                identity::test::quick_params};
    // Takes the plain derivation, so checking the passcode in the lock does not add to key_uses().
    identity::PasscodeLock lock{store, &device, identity::derive_key, identity::test::quick_params};
    // The callback reads default_envelopes whenever it is called, so a list changed in the test
    // body still takes effect.
    std::shared_ptr<identity::KeySealing> sealing =
        std::make_shared<identity::KeySealing>(device, [this] { return default_envelopes; });

    // Consumed from the front, one outcome for each prompt; with the queue empty the prompt
    // answers with a default PromptOutcome.
    std::deque<PromptOutcome> prompts;
    QStringList asked;
    int signed_out = 0;
    std::unique_ptr<RegistryBook> book;

    // The device signer; with a registry book when `with_book`.
    std::unique_ptr<DeviceSigner> make_signer(bool with_book = false)
    {
        // Replacing the book destroys the previous one, to which an earlier signer may still hold
        // a pointer. Without the flag, the signer gets whatever book the test has already set, or
        // null.
        if (with_book) {
            book = std::make_unique<RegistryBook>(make_book());
        }
        PasscodePrompt prompt = [this](QObject*, QString purpose) -> async::Task<PromptOutcome> {
            asked.append(purpose);
            PromptOutcome outcome;
            if (!prompts.empty()) {
                outcome = prompts.front();
                prompts.pop_front();
            }
            co_return outcome;
        };
        // The signer gets a bare pointer to the book and callbacks into the fixture, so it must
        // not outlive either.
        return std::make_unique<DeviceSigner>(
            lock, sealing, std::move(prompt),
            DeviceSigner::Options{[this] { ++signed_out; }, [this] { return QList<SignerKey>{builtin.receipt_key}; },
                                  book.get()});
    }
};

}  // namespace qv::signing::test
