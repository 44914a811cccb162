/*
 * Drives code wizards through their own widgets while a loopback HTTP server answers for the
 * account-security service. The free functions build JSON replies for a test to script. The wizard
 * gets its clients from factory(), start() sets its run going, press() clicks the primary button,
 * settled() waits for the step to finish, and body_of() reads back what was sent. The fixture owns
 * the running task and shares the outcome object with the test.
 */
#pragma once

// The code wizards against a loopback account-security service whose replies a test scripts:
// a client factory on that service, running a wizard's `run` while the test drives its widgets,
// and small builders of the service's answers.

#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/screens/security/code_wizard.h"
#include "support/service_fixture.h"
#include "support/task_runner.h"
#include "support/testkit.h"

#include <QPushButton>

#include <memory>
#include <optional>

namespace qv::security_test {

using service_test::Json;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;
using Outcome = task_test::TaskOutcome<std::optional<qv::account::SecuritySummary>>;

inline HttpResponse refusal(const char* code, Json params = Json::object(), int status = 400)
{
    Json body = {{"code", code}, {"params", std::move(params)}};
    return HttpResponse::json(QByteArray::fromStdString(body.dump()), status);
}

inline HttpResponse challenge(const char* method = "email", std::optional<int> resend_after = std::nullopt,
                              bool totp_required = false, const char* id = "ch-1")
{
    Json body = {{"challenge", id},  {"purpose", "x"},    {"method", method},
                 {"email", "a@b.c"}, {"code_sent", true}, {"totp_required", totp_required}};
    // The key is present either way: without a delay it carries an explicit null, not a missing
    // field.
    body["resend_after_s"] = resend_after ? Json(*resend_after) : Json(nullptr);
    return HttpResponse::json(QByteArray::fromStdString(body.dump()));
}

inline HttpResponse summary(const char* email = "a@b.c", bool totp = false)
{
    Json body = {{"email", email}, {"totp", {{"enabled", totp}}}, {"pending", Json::array()}, {"antiphishing", "owls"}};
    return HttpResponse::json(QByteArray::fromStdString(body.dump()));
}

class WizardTest : public service_test::ServiceTest {
protected:
    screens::security::ClientFactory factory()
    {
        // The factory captures the fixture, so it must not outlive it. Each call is counted before
        // its client is built.
        return [this]() -> std::unique_ptr<qv::account::SecurityApiClient> {
            ++clients_made;
            return std::make_unique<qv::account::SecurityApiClient>(
                qv::account::SecurityApiOptions{base(), QStringLiteral("tok"), std::chrono::milliseconds(15000)});
        };
    }
    static screens::security::ClientFactory no_client()
    {
        // Yields a null client, for the path where none can be had; clients_made stays as it was.
        return [] { return std::unique_ptr<qv::account::SecurityApiClient>(); };
    }

    // Starts the wizard's run; the outcome fills in once it resolves.
    std::shared_ptr<Outcome> start(screens::security::CodeWizard& wizard)
    {
        auto out = std::make_shared<Outcome>();
        // Calling start() again replaces this task and destroys the earlier one.
        runner_ = std::make_unique<async::Task<>>(task_test::collect(wizard.run(), out));
        return out;
    }
    // Waits until the wizard has no step in flight.
    static bool settled(const screens::security::CodeWizard& wizard)
    {
        return testkit::wait_until([&] { return !wizard.busy(); });
    }
    static void press(screens::security::CodeWizard& wizard)
    {
        // A failed ASSERT leaves only this helper: the button is not clicked, but the calling test
        // runs on.
        ASSERT_TRUE(wizard.primary()->isEnabled()) << wizard.primary()->text().toStdString();
        wizard.primary()->click();
    }
    Json body_of(const QString& path, int index = -1) const
    {
        const auto sent = server.requests_to(path);
        if (sent.isEmpty()) {
            return Json();
        }
        // A negative index takes the latest request, others count from the first and must be below
        // the number sent.
        return service_test::body_json(sent[index < 0 ? sent.size() - 1 : index]);
    }

    int clients_made = 0;

private:
    std::unique_ptr<async::Task<>> runner_;
};

}  // namespace qv::security_test
