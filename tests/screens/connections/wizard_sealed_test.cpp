/*
 * Runs the connection wizard with a sealer and checks which envelopes its test and its save send.
 * The constructor takes the wizard to a filled key step with the consent ticked, so each test
 * starts at run_test(). The server accepts an envelope that the built-in signer can open, and
 * notes whether a key ever came in plain. A save is expected to reuse the envelope of the last
 * test, and to seal a new one only when the service calls it stale.
 */
#include "qv_term_desktop/screens/connections/connection_wizard.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "runtime/signing/flows_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace qv::screens::connections {
namespace {

using signing::test::FlowsTest;
using signing::test::refusal;
using testkit::HttpResponse;
using testkit::RecordedRequest;

// The wizard with a sealer: the service opens each envelope as the built-in signer would.
class SealedWizardTest : public FlowsTest {
protected:
    SealedWizardTest()
    {
        i18n::set_language(QStringLiteral("en"));
        server.route("GET", QStringLiteral("/exchanges"),
                     HttpResponse::json(R"([{"code": "bybit", "name": "Bybit", "enabled": true, "perp": true,
                         "spot": true, "account_fields": [{"name": "api_key", "label": "API key", "secret": false},
                         {"name": "api_secret", "label": "API secret", "secret": true}]}])"));
        server.route("GET", QStringLiteral("/egress-ips"), HttpResponse::json(R"({"ips": []})"));
        // An empty answer: the registry has no routes to offer here.
        server.route("GET", QStringLiteral("/signers/registry"), HttpResponse::with_status(204));
        server.route("POST", QStringLiteral("/accounts/test"), [this](const RecordedRequest& r) {
            return opens(r) ? HttpResponse::json(R"({"ok": true, "detail": "fine",
                                  "permissions": {"perp_trade": "granted", "spot_trade": "granted"}})")
                            : refusal(400, "envelope_refused", "unknown_key");
        });
        server.route("POST", QStringLiteral("/accounts"), [this](const RecordedRequest& r) {
            // Refuses one save and clears itself, so the repeated save in the same run reaches the
            // signer.
            if (stale_once) {
                stale_once = false;
                return refusal(400, "envelope_refused", "stale");
            }
            return opens(r) ? HttpResponse::json(R"({"id": "00000000-0000-4000-8000-000000000001",
                                  "exchange": "bybit", "uid": "1", "label": "Main", "has_credential": true})")
                            : refusal(400, "envelope_refused", "unknown_key");
        });
        signing::PasscodePrompt prompt = [this](QObject*, QString) -> async::Task<signing::PromptOutcome> {
            ++prompted;
            co_return signing::PromptOutcome{passcode, false};
        };
        host.resize(1000, 800);
        // The host owns the wizard as its Qt parent, so nothing here deletes it. The sealer gets
        // no route book.
        wizard = new ConnectionWizard(api, &host,
                                      signing::make_sealer(
                                          lock, sealing, std::move(prompt), [] {}, nullptr));
        // The chooser is filled from /exchanges, so the load must finish before index 0, bybit,
        // can be picked.
        task_test::finish(wizard->refresh());
        wizard->chooser()->setCurrentIndex(0);
        wizard->name_edit()->setText(QStringLiteral("Main"));
        // The exchange and the name come before this call, as the first step asks for both.
        wizard->go_next();
        wizard->key_editor(QStringLiteral("api_key"))->setText(QStringLiteral("k"));
        wizard->key_editor(QStringLiteral("api_secret"))->setText(QStringLiteral("s"));
        wizard->consent()->setChecked(true);
    }

    bool opens(const RecordedRequest& r) const
    {
        // body is const, so operator[] adds no missing key: api_key and envelope must both be
        // present in the request, as null when unused.
        const auto body = signing::test::body_of(r);
        // Stays true once set, so a single plain key in any request seen here fails the final
        // check.
        sent_plain = sent_plain || !body["api_key"].is_null();
        return body["envelope"].is_string() && builtin.open(QString::fromStdString(body["envelope"]));
    }

    // For sealed requests only: get<std::string>() throws when the envelope is null.
    QList<QString> envelopes_sent(const QString& path) const
    {
        QList<QString> out;
        for (const auto& r : requests("POST", path)) {
            out.append(QString::fromStdString(signing::test::body_of(r)["envelope"].get<std::string>()));
        }
        return out;
    }

    // As members of the derived class, the host and its wizard are destroyed before the base
    // fixture's members that the wizard was built with.
    QWidget host;
    QPointer<ConnectionWizard> wizard;
    int prompted = 0;
    bool stale_once = false;
    // Mutable because opens() is const and still has to note what it saw.
    mutable bool sent_plain = false;
};

TEST_F(SealedWizardTest, TheSaveSendsTheTestsEnvelopeWithoutAskingAgain)
{
    task_test::finish(wizard->run_test());
    ASSERT_TRUE(wizard->test_envelope());
    EXPECT_EQ(prompted, 1);
    task_test::finish(wizard->run_save());
    // Still the one prompt from the test: the save did not ask.
    EXPECT_EQ(prompted, 1);
    EXPECT_EQ(envelopes_sent(QStringLiteral("/accounts")), envelopes_sent(QStringLiteral("/accounts/test")));
    EXPECT_FALSE(sent_plain);
}

TEST_F(SealedWizardTest, AStaleTestEnvelopeIsSealedAfresh)
{
    task_test::finish(wizard->run_test());
    stale_once = true;
    task_test::finish(wizard->run_save());
    // One prompt for the test and one for the new sealing after the stale refusal.
    EXPECT_EQ(prompted, 2);
    const auto sent = envelopes_sent(QStringLiteral("/accounts"));
    ASSERT_EQ(sent.size(), 2);
    // The save tries the test's envelope first, and only its refusal brings a different one.
    EXPECT_EQ(sent[0], envelopes_sent(QStringLiteral("/accounts/test")).first());
    EXPECT_NE(sent[1], sent[0]);
    EXPECT_FALSE(sent_plain);
}

}  // namespace
}  // namespace qv::screens::connections
