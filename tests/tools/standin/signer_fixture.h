/*
 * Starts an in-process server and builds the terminal's signing objects around its address, so a
 * test can seal, sign and send for real. The constructor body works in order: the server listens,
 * the client takes its address, the passcode is set, and the registry book and then the signer are
 * built on top. The helpers go on from there, with the sealed envelope of one feeding the account
 * request of the other.
 */
#pragma once

// A terminal's signing parts (passcode lock, device key, key sealing, registry book, device
// signer) in a temporary folder, against the stand-in's signer on a loopback port.

#include "tools/standin/server.h"
#include "tools/standin/signer_desk.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/identity/device_keys.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/runtime/identity/receipts.h"
#include "qv_term_desktop/runtime/identity/sealing.h"
#include "qv_term_desktop/runtime/identity/session_store.h"
#include "qv_term_desktop/runtime/identity/signer_keys.h"
#include "qv_term_desktop/runtime/signing/device_signer.h"
#include "qv_term_desktop/runtime/signing/key_sealer.h"
#include "qv_term_desktop/runtime/signing/registry_book.h"

#include "runtime/identity/identity_fixture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv::standin_test {

using task_test::finish;

class StandinSigner : public identity::test::SecretsFolderTest {
protected:
    // Members with initialisers, such as the lock and the sealing, are built before this body
    // runs, while server is still null. Their lambdas read server only when called.
    explicit StandinSigner(standin::GroupOptions group = {})
    {
        options.group = group;
        options.token = QStringLiteral("standin-test-token");
        options.seed = 5;
        server = std::make_unique<standin::StandinServer>(options);
        // Listening comes first, because the client, the trust and the book all take their address
        // from base_url().
        EXPECT_TRUE(server->listen());
        api = std::make_unique<api::CoreApiClient>(server->base_url(), options.token, 5.0);
        // This cache lies outside the fixture, so it is emptied to keep one test's receipts out of
        // the next.
        identity::clear_receipt_cache();
        finish(lock.create(passcode));
        trust = signing::registry_trust(true, server->base_url());
        book = std::make_unique<signing::RegistryBook>(
            config::JsonStore(dir.path() + QStringLiteral("/signer_registry.json")),
            signing::api_host(server->base_url()), trust ? std::optional(trust->public_hex) : std::nullopt,
            trust ? std::optional(trust->domain) : std::nullopt);
        // The signer gets a bare pointer to the book. The book is declared earlier and so
        // destroyed later, which keeps the pointer valid.
        signer = std::make_unique<signing::DeviceSigner>(lock, sealing, prompt,
                                                         signing::DeviceSigner::Options{[] {}, {}, book.get()});
    }

    // A key sealed as the connection wizard seals it, through the registry's route.
    QString sealed(const QString& exchange, const QString& api_key)
    {
        finish(book->ensure(*api));
        const signing::Sealer seal = signing::make_sealer(
            lock, sealing, prompt, [] {}, book.get());
        // One key must give one envelope. A failed expectation does not stop the test, so the
        // return below falls back to an empty string.
        auto envelopes = finish(seal(nullptr, exchange, identity::ExchangeKey{api_key, QStringLiteral("s3cret"), {}}));
        EXPECT_TRUE(envelopes && envelopes->size() == 1);
        return envelopes ? envelopes->value(0) : QString();
    }

    // The key travels only inside the envelope: the plain key and secret fields stay unset.
    contracts::AccountView sealed_connection(const QString& label)
    {
        contracts::AccountCreateInput input;
        input.exchange = QStringLiteral("binance");
        input.label = label;
        input.envelope = sealed(input.exchange, QStringLiteral("good-key"));
        input.terms_accepted = true;
        input.terms_version = QStringLiteral("2");
        input.terms_locale = QStringLiteral("en");
        return finish(api->create_account(input));
    }

    const QString passcode = QStringLiteral("k7m2q9");
    standin::ServerOptions options;
    std::unique_ptr<standin::StandinServer> server;
    std::unique_ptr<api::CoreApiClient> api;
    identity::SessionStore store{identity::SecretFile(path("sessions.json")), session_cipher};
    identity::DeviceKeys device{identity::SecretFile(path("device.json")),
                                device_cipher,
                                nullptr,
                                QString(),
                                identity::derive_key,
                                identity::test::quick_params};
    identity::PasscodeLock lock{store, &device, identity::derive_key, identity::test::quick_params};
    std::shared_ptr<identity::KeySealing> sealing = std::make_shared<identity::KeySealing>(
        device, [this] { return signing::connection_envelope_keys(true, server->base_url()); });
    // A coroutine lambda keeps its capture in the closure, not in the coroutine frame, so the
    // closure must live until its task has finished.
    signing::PasscodePrompt prompt = [this](QObject*, QString) -> async::Task<signing::PromptOutcome> {
        co_return signing::PromptOutcome{passcode, false};
    };
    std::optional<identity::RegistryTrust> trust;
    std::unique_ptr<signing::RegistryBook> book;
    std::unique_ptr<signing::DeviceSigner> signer;
};

}  // namespace qv::standin_test
