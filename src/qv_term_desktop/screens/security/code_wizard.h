#pragma once

// The frame every account-security code wizard shares: a frameless dialog over the security
// dialog that asks for a confirmation challenge, takes a six-digit code, sends the change and
// hands back the new security summary. It runs one request step at a time and never a nested
// event loop; `run` resolves once the wizard is closed in any way, with the new summary after a
// change or nothing. A reply that arrives after the wizard was closed or destroyed changes
// nothing: closing cancels the running step.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/account/security_records.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace qv::screens::common {
class Countdown;
}

namespace qv::screens::security {

// A new account-security client for the signed-in account, or null without a live session.
using ClientFactory = std::function<std::unique_ptr<qv::account::SecurityApiClient>()>;

inline constexpr int WIZARD_W = 440;
inline constexpr int DONE_MARK = 64;

// Whether the field holds a whole confirmation code (spaces aside).
bool six_digits(const QLineEdit* field);
// Where a code went: the text of `key` with the address, or that the mail could not be sent.
QString sent_text(bool mail_failed, const std::optional<QString>& email, QStringView key);

class CodeWizard : public chrome::ChromeDialog {
    Q_OBJECT

public:
    ~CodeWizard() override;

    // Shows the wizard, runs the start step and resolves when the wizard closes: the new summary
    // after a successful change, else nothing. The caller deletes the wizard afterwards.
    async::Task<std::optional<qv::account::SecuritySummary>> run();
    int page() const;
    // The one way the wizard closes: settles `run` with the held result.
    void reject() override;

    bool busy() const { return step_ != nullptr; }
    bool stuck() const { return final_ || !restart_label_.isEmpty(); }

    QStackedWidget* pages() const { return pages_; }
    QLabel* status() const { return status_; }
    QPushButton* resend_link() const { return resend_; }
    QPushButton* primary() const { return primary_; }
    QHBoxLayout* foot() const { return foot_; }
    QLabel* done_text() const { return done_text_; }
    common::Countdown* countdown() const { return countdown_; }
    const std::optional<qv::account::Challenge>& challenge() const { return challenge_; }
    // The code step: where the code went, and its field.
    QLabel* code_text() const { return code_text_; }
    QLineEdit* code_field() const { return code_field_; }

protected:
    CodeWizard(ClientFactory api, const QString& title, QWidget* parent);

    using Step = std::function<async::Task<>()>;

    // The step becomes the wizard's one task; dropped while another runs.
    void spawn_step(Step step);
    // The run's client, made on first need; null when the factory gives none.
    qv::account::SecurityApiClient* client();

    // The code step every wizard opens with, added to the page: the explanation of where the
    // code went and the six-digit field with the placeholder.
    void add_code_step(QVBoxLayout* page, const QString& placeholder);
    // The start step of every wizard: a fresh challenge for `purpose` explained on the code
    // step, the code fields emptied by clear_codes() and the first page shown.
    async::Task<> start(std::string_view purpose);
    // Whether a challenge is held and the code step's field holds a whole code.
    bool code_ready() const;
    using SummaryCall = std::function<async::Task<qv::account::SecuritySummary>(qv::account::SecurityApiClient&)>;
    // The step that makes the change: sends it with the run's client and holds the new summary
    // as the result. True when it was made; a refusal goes to `refused`.
    async::Task<bool> change_step(SummaryCall send, std::function<void(const api::ApiError&)> refused);
    void set_primary(const QString& text, bool enabled);
    // The primary button of a stuck wizard: Close once final, the restart label while a
    // restart is asked for. False when the wizard is not stuck.
    bool primary_when_stuck();
    // A refused code: the field emptied, the failure shown, the code field focused.
    void code_refused(const api::ApiError& error, QLineEdit* field);
    // Shows the failure's text and applies the final, restart and rate-limit rules. `before` is
    // true when the first challenge failed, so nothing is in hand.
    void fail(const api::ApiError& error, bool before = false);
    void restart_with(const QString& label);
    // Starts the resend countdown at the challenge's or change's wait (0 when none).
    void start_countdown(const std::optional<std::int64_t>& seconds);

    void show_error(const QString& text);
    void show_note(const QString& text);
    void clear_status();

    // A wizard page with its 15 px bold heading (none for an empty heading).
    QVBoxLayout* add_page(const QString& heading);
    // The done page: the check disc and the done text, which set_done_text changes.
    void add_done_page();
    void set_done_text(const QString& text);
    QLabel* muted(const QString& text, int px, QWidget* parent);
    // Enter in the field acts as the primary button; every edit re-evaluates.
    void watch_field(QLineEdit* field);
    void go_to(int index);
    // Sets the height the layout wants for the width, unless the user has resized by hand.
    void refit();

    // What each wizard decides.
    virtual async::Task<> start_step() = 0;
    virtual void evaluate() = 0;
    virtual void press() = 0;
    // Forgets the challenge and any other id the wizard holds.
    virtual void forget();
    virtual void clear_codes() = 0;
    virtual void focus_code() = 0;
    // Whether the resend link may send now (besides the countdown).
    virtual bool resend_allowed() const;
    virtual async::Task<> resend_step();
    // The explanation of a challenge, and what a fresh one after a resend changes (by default
    // the code step's explanation).
    virtual QString explain(const qv::account::Challenge& challenge) const = 0;
    virtual void resent(const qv::account::Challenge& challenge);

    ClientFactory api_;
    std::optional<qv::account::Challenge> challenge_;
    std::optional<qv::account::SecuritySummary> result_;
    QString restart_label_;
    bool final_ = false;

private:
    struct Run;

    void spawn_start();
    void press_resend();
    void settle();
    void cancel_step();

    std::shared_ptr<Run> run_;
    QPointer<QObject> step_;
    QVBoxLayout* layout_ = nullptr;
    QHBoxLayout* foot_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* primary_ = nullptr;
    QLabel* done_text_ = nullptr;
    common::Countdown* countdown_ = nullptr;
    QLabel* code_text_ = nullptr;
    QLineEdit* code_field_ = nullptr;
};

}  // namespace qv::screens::security
