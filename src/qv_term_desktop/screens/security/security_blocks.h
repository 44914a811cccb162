#pragma once

// Two blocks of the account-security dialog: the signed-in sessions (end one, or all but this
// one) and the security journal, newest first, paged back in time. Each loads itself when built,
// runs one task at a time (a click while busy is dropped) and takes one client per request.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/screens/security/code_wizard.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace qv::screens::security {

inline constexpr int JOURNAL_H = 240;

// A label showing outside text as it is, never as rich text.
QLabel* plain_label(const QString& text, int px, const QString& role, bool bold, QWidget* parent);
// A push button with the pointing-hand cursor of the blocks' actions.
QPushButton* pointing_button(const QString& text, QWidget* parent);

// The frame both blocks share: title, status line with Retry, one task at a time.
class SecurityBlock : public QWidget {
    Q_OBJECT

public:
    // Starts the block's load as its task (dropped while one runs).
    void reload();
    bool busy() const { return busy_; }
    QLabel* status_line() const { return status_; }
    QPushButton* retry() const { return retry_; }

signals:
    // The visible content or the visibility changed; the dialog refits.
    void changed();

protected:
    SecurityBlock(ClientFactory api, const QString& title, QWidget* parent);

    // Runs the task unless one runs already.
    void run_task(std::function<async::Task<>()> task);
    // A new client, or none: then the block hides itself.
    std::unique_ptr<qv::account::SecurityApiClient> client();
    void set_status(const QString& text, bool retry = false);
    // The common rule of a failed load: a missing route hides the block, else the failure and Retry.
    void load_failed(const api::ApiError& error);
    // The same for a failed load's exception: a refusal or an unreadable answer; anything else
    // goes on up.
    void load_failed(const std::exception_ptr& failure);
    void hide_block();

    virtual async::Task<> load() = 0;

    QVBoxLayout* column_;
    QWidget* state_row_;

private:
    ClientFactory api_;
    bool busy_ = false;
    QLabel* status_;
    QPushButton* retry_;
};

class SessionsBlock : public SecurityBlock {
    Q_OBJECT

public:
    explicit SessionsBlock(ClientFactory api, QWidget* parent = nullptr);

    const QList<qv::account::LiveSession>& sessions() const { return sessions_; }
    QWidget* rows() const { return rows_; }
    QPushButton* end_others() const { return end_others_; }
    // The End button of a listed session, or null (the current session has none).
    QPushButton* end_button(const QString& id) const;
    // The first line of a listed session's row.
    QLabel* row_title(int index) const;

protected:
    async::Task<> load() override;

private:
    void show_list(const QList<qv::account::LiveSession>& sessions);
    void end_one(const qv::account::LiveSession& session);
    using Revoke = std::function<async::Task<QList<qv::account::LiveSession>>(qv::account::SecurityApiClient&)>;
    async::Task<> apply(Revoke request);

    QList<qv::account::LiveSession> sessions_;
    QWidget* rows_;
    QVBoxLayout* rows_layout_;
    QPushButton* end_others_;
};

class JournalBlock : public SecurityBlock {
    Q_OBJECT

public:
    explicit JournalBlock(ClientFactory api, QWidget* parent = nullptr);

    // One text per entry shown: the title, and the details on a second line.
    const QStringList& entries() const { return entries_; }
    QScrollArea* scroll() const { return scroll_; }
    QPushButton* more() const { return more_; }

protected:
    async::Task<> load() override;

private:
    async::Task<> fetch(std::optional<QString> cursor);
    void show_page(const qv::account::EventsPage& page);

    std::optional<QString> cursor_;
    QStringList entries_;
    QScrollArea* scroll_;
    QVBoxLayout* rows_layout_;
    QPushButton* more_;
};

}  // namespace qv::screens::security
