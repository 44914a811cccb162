/*
 * Fills the session list and the event journal from the security service and carries out the
 * ending of sessions. Every action goes through run_task, whose busy_ flag keeps a reload, a page
 * request and a confirmation question of one block from overlapping. Inside the task a client is
 * made, awaited and closed, and the answer goes to show_list or show_page, which rebuild or extend
 * the rows and end in set_status. That call, like hide_block, emits changed so that the owner can
 * refit. Failed loads meet in load_failed, which either hides the block or offers Retry.
 */
#include "qv_term_desktop/screens/security/security_blocks.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/security/security_texts.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantMap>

namespace qv::screens::security {

namespace {

const qv::log::Module logger("qv_term_desktop.security.blocks");

// A reply of a shape the service never sends counts as a fault on its side.
api::ApiError unreadable(const wire::ValidationError& error)
{
    logger()->warn("ответ сервиса безопасности не прочитан: {}", error.what());
    // Any status but 404 makes load_failed keep the block visible with Retry, so an unreadable
    // answer is not taken for a missing route.
    return api::ApiError(500, QString());
}

}  // namespace

QLabel* plain_label(const QString& text, int px, const QString& role, bool bold, QWidget* parent)
{
    QLabel* label = dialogs::label(text, px, role, bold, true, parent);
    // QLabel guesses the format by default and would show a text such as <b>x</b> in bold; here it
    // appears with its tags.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* pointing_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Builds the shared parts but does not place state_row_: each subclass adds it to column_ where it
// wants the status line. Nor does it load, since load() is still pure virtual while this
// constructor runs; the subclass constructors call reload() as their last step.
SecurityBlock::SecurityBlock(ClientFactory api, const QString& title, QWidget* parent)
    : QWidget(parent), api_(std::move(api))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(design::METRICS.gap_sm);
    column_->addWidget(dialogs::label(title, 14, QStringLiteral("text"), true, false, this));
    state_row_ = new QWidget(this);
    auto* row = new QHBoxLayout(state_row_);
    row->setContentsMargins(0, 0, 0, 0);
    status_ = plain_label(t(u"security.loading"), 12, QStringLiteral("text_muted"), false, state_row_);
    row->addWidget(status_, 1);
    retry_ = pointing_button(t(u"security.retry"), state_row_);
    retry_->hide();
    row->addWidget(retry_, 0, Qt::AlignTop);
    connect(retry_, &QPushButton::clicked, this, &SecurityBlock::reload);
}

void SecurityBlock::reload()
{
    run_task([this]() -> async::Task<> { co_await load(); });
}

// A task that comes while another runs is dropped, not queued, so callers must not count on it
// having started. The flag is set before the spawn, which closes the gap in which a second click
// could slip through.
void SecurityBlock::run_task(std::function<async::Task<>()> task)
{
    if (busy_) {
        return;
    }
    busy_ = true;
    QPointer<SecurityBlock> self(this);
    async::spawn(this, [this, self, task = std::move(task)]() -> async::Task<> {
        // Clears the flag from a destructor, so it also happens when the task throws or leaves
        // early; otherwise the block would ignore every later click. The guarded pointer covers a
        // block deleted while its task was waiting.
        struct Idle {
            QPointer<SecurityBlock> block;
            ~Idle()
            {
                if (block) {
                    block->busy_ = false;
                }
            }
        } idle{self};
        co_await task();
    });
}

// Callers must test the result and stop on null. By then the block is already hidden, so they have
// nothing to report themselves.
std::unique_ptr<qv::account::SecurityApiClient> SecurityBlock::client()
{
    auto made = api_ ? api_() : nullptr;
    if (!made) {
        hide_block();
    }
    return made;
}

// An empty text hides the line, and Retry follows the flag alone, so set_status(QString()) removes
// both a loading note and an earlier failure. The signal goes out even if nothing changed.
void SecurityBlock::set_status(const QString& text, bool retry)
{
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
    retry_->setVisible(retry);
    emit changed();
}

void SecurityBlock::hide_block()
{
    hide();
    emit changed();
}

void SecurityBlock::load_failed(const api::ApiError& error)
{
    // A 404 is ambiguous: with the code session_not_found the route exists and has refused, so the
    // failure is shown. A 404 with another code hides the block, while a 503, for example, shows
    // its text with Retry.
    if (error.status() == 404 && refusal_code(error) != QLatin1String("session_not_found")) {
        hide_block();
        return;
    }
    set_status(t(u"security.load_failed", QVariantMap{{QStringLiteral("error"), refusal_text(error)}}), true);
}

void SecurityBlock::load_failed(const std::exception_ptr& failure)
{
    // Rethrowing sorts the stored exception by type, which lets the loads use one catch-all and
    // share this rule. The pointer must hold an exception.
    try {
        std::rethrow_exception(failure);
    } catch (const api::ApiError& error) {
        load_failed(error);
    } catch (const wire::ValidationError& error) {
        load_failed(unreadable(error));
    }
}

// ---- sessions ----

SessionsBlock::SessionsBlock(ClientFactory api, QWidget* parent)
    : SecurityBlock(std::move(api), t(u"security.sessions.title"), parent)
{
    column_->addWidget(plain_label(t(u"security.sessions.hint"), 12, QStringLiteral("text_muted"), false, this));
    column_->addWidget(state_row_);
    rows_ = new QWidget(this);
    rows_layout_ = new QVBoxLayout(rows_);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(design::METRICS.gap_sm);
    column_->addWidget(rows_);
    end_others_ = pointing_button(t(u"security.sessions.end_others"), this);
    end_others_->hide();
    column_->addWidget(end_others_, 0, Qt::AlignLeft);
    connect(end_others_, &QPushButton::clicked, this, [this] {
        // The question is asked inside the task, so the block stays busy while it is open and a
        // reload or a second End click is dropped until it is answered.
        run_task([this]() -> async::Task<> {
            // The block may be deleted while the question is open. The guard is tested after the
            // wait, before any member is used again.
            QPointer<SessionsBlock> self(this);
            const bool yes = co_await chrome::ask(this, t(u"security.sessions.end_others.title"),
                                                  t(u"security.sessions.end_others.body"), t(u"security.sessions.end"));
            if (!yes || !self) {
                co_return;
            }
            Revoke revoke = [](qv::account::SecurityApiClient& api) { return api.revoke_others(); };
            co_await apply(std::move(revoke));
        });
    });
    // Comes last because the load ends in show_list, which needs rows_, rows_layout_ and
    // end_others_ to exist.
    reload();
}

async::Task<> SessionsBlock::load()
{
    auto api = client();
    if (!api) {
        co_return;
    }
    QList<qv::account::LiveSession> sessions;
    try {
        sessions = co_await api->sessions();
    } catch (...) {
        load_failed(std::current_exception());
        co_return;
    }
    api->aclose();
    show_list(sessions);
}

// Replaces the whole list instead of merging, so it serves a first load, a reload and the list
// left after a revocation alike. It also clears the status line; a message meant to stay must be
// set after this call.
void SessionsBlock::show_list(const QList<qv::account::LiveSession>& sessions)
{
    sessions_ = sessions;
    dialogs::clear_layout(rows_layout_);
    bool others = false;
    for (const qv::account::LiveSession& session : sessions_) {
        auto* row = new QWidget(rows_);
        // The id in the object name is what end_button() searches for, so both places must build
        // the name in the same way.
        row->setObjectName(QStringLiteral("session:") + QString(session.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = new QVBoxLayout();
        text->setSpacing(2);
        QString title = device_text(session);
        if (session.current) {
            title += QStringLiteral(" — ") + t(u"security.sessions.this");
        }
        QLabel* first = plain_label(title, 13, QStringLiteral("text"), session.current, row);
        first->setObjectName(QStringLiteral("sessionTitle"));
        text->addWidget(first);
        text->addWidget(plain_label(session_details(session), 12, QStringLiteral("text_muted"), false, row));
        line->addLayout(text, 1);
        if (!session.current) {
            others = true;
            QPushButton* end = pointing_button(t(u"security.sessions.end"), row);
            end->setObjectName(QStringLiteral("end"));
            line->addWidget(end, 0, Qt::AlignTop);
            // The session is captured by value, as sessions_ is replaced by the next show_list
            // while this handler may still be needed.
            connect(end, &QPushButton::clicked, this, [this, session] { end_one(session); });
        }
        rows_layout_->addWidget(row);
    }
    // With the current session alone in the list there is nothing else to end and the button stays
    // hidden; one further session brings it up.
    end_others_->setVisible(others);
    set_status(QString());
}

QPushButton* SessionsBlock::end_button(const QString& id) const
{
    auto* row = rows_->findChild<QWidget*>(QStringLiteral("session:") + id, Qt::FindDirectChildrenOnly);
    return row ? row->findChild<QPushButton*>(QStringLiteral("end")) : nullptr;
}

QLabel* SessionsBlock::row_title(int index) const
{
    // Each session adds exactly one widget to the layout, so the layout index equals the index in
    // sessions_. An index out of range gives a null item and thus a null label.
    QLayoutItem* item = rows_layout_->itemAt(index);
    return item && item->widget() ? item->widget()->findChild<QLabel*>(QStringLiteral("sessionTitle")) : nullptr;
}

void SessionsBlock::end_one(const qv::account::LiveSession& session)
{
    run_task([this, session]() -> async::Task<> {
        QPointer<SessionsBlock> self(this);
        const QVariantMap device{{QStringLiteral("device"), device_text(session)}};
        const QString body = t(u"security.sessions.end_one.body", device);
        const bool yes =
            co_await chrome::ask(this, t(u"security.sessions.end_one.title"), body, t(u"security.sessions.end"));
        if (!yes || !self) {
            co_return;
        }
        const QString id = session.id;
        Revoke revoke = [id](qv::account::SecurityApiClient& api) { return api.revoke_session(id); };
        co_await apply(std::move(revoke));
    });
}

// Shared by ending one session and ending all others. The service answers a revocation with the
// sessions that are left, so success needs no second load.
async::Task<> SessionsBlock::apply(Revoke request)
{
    auto api = client();
    if (!api) {
        co_return;
    }
    // The refusal is carried out of the handlers in these two strings because C++ does not allow
    // co_await inside a catch block, and the refetch below has to wait.
    QString text;
    QString code;
    try {
        QList<qv::account::LiveSession> left = co_await request(*api);
        logger()->info("сеанс завершён, осталось {}", left.size());
        api->aclose();
        show_list(left);
        co_return;
    } catch (const api::ApiError& error) {
        text = refusal_text(error);
        code = refusal_code(error);
    } catch (const wire::ValidationError& error) {
        text = refusal_text(unreadable(error));
    }
    if (code == QLatin1String("session_not_found")) {
        // Already ended elsewhere: the list as it is now, then the refusal.
        try {
            // Uses the same client, which is why it is closed only afterwards. If this request
            // fails too, the old rows stay and the first refusal is still the one reported.
            QList<qv::account::LiveSession> now = co_await api->sessions();
            show_list(now);
        } catch (const api::ApiError&) {
        } catch (const wire::ValidationError&) {}
    }
    api->aclose();
    // Set after show_list, which would have wiped it. There is no Retry here, since that button
    // repeats the load and not the revocation.
    set_status(text);
}

// ---- journal ----

JournalBlock::JournalBlock(ClientFactory api, QWidget* parent)
    : SecurityBlock(std::move(api), t(u"security.journal.title"), parent)
{
    column_->addWidget(state_row_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFixedHeight(JOURNAL_H);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* rows = new QWidget(scroll_);
    rows->setStyleSheet(QStringLiteral("background: transparent;"));
    rows_layout_ = new QVBoxLayout(rows);
    rows_layout_->setContentsMargins(0, 0, design::METRICS.gap_sm, 0);
    rows_layout_->setSpacing(design::METRICS.gap_sm);
    // The stretch stays the last item and pushes the rows to the top. load() and show_page() both
    // rely on it being there.
    rows_layout_->addStretch(1);
    scroll_->setWidget(rows);
    scroll_->hide();
    column_->addWidget(scroll_);
    more_ = pointing_button(t(u"security.journal.more"), this);
    more_->hide();
    column_->addWidget(more_, 0, Qt::AlignLeft);
    connect(more_, &QPushButton::clicked, this, [this] {
        run_task([this]() -> async::Task<> {
            // The position is read when the task runs, and without one there is no older page:
            // fetching with an empty cursor would add the first page again.
            if (cursor_) {
                co_await fetch(cursor_);
            }
        });
    });
    reload();
}

async::Task<> JournalBlock::load()
{
    // Stops at one item, the trailing stretch. An item taken from a layout belongs to the caller,
    // and deleting it does not delete its widget, hence the two separate deletions.
    while (rows_layout_->count() > 1) {
        QLayoutItem* item = rows_layout_->takeAt(0);
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    entries_.clear();
    // Cleared along with the rows, so the fetch below starts again from the newest page and its
    // entries are not appended to old ones.
    cursor_.reset();
    co_await fetch(std::nullopt);
}

async::Task<> JournalBlock::fetch(std::optional<QString> cursor)
{
    auto api = client();
    if (!api) {
        co_return;
    }
    qv::account::EventsPage page;
    try {
        page = co_await api->events(cursor);
    } catch (...) {
        load_failed(std::current_exception());
        co_return;
    }
    api->aclose();
    show_page(page);
}

// Appends to what is shown, so pages must arrive in order, each fetched with the cursor left by
// the one before.
void JournalBlock::show_page(const qv::account::EventsPage& page)
{
    QWidget* rows = scroll_->widget();
    for (const qv::account::SecurityEvent& event : visible_events(page.events)) {
        auto* row = new QWidget(rows);
        auto* text = new QVBoxLayout(row);
        text->setContentsMargins(0, 0, 0, 0);
        text->setSpacing(2);
        const QString title = moment_text(event.at) + QStringLiteral(" — ") + event_title(event);
        text->addWidget(plain_label(title, 13, QStringLiteral("text"), false, row));
        const QString details = event_details(event);
        if (!details.isEmpty()) {
            text->addWidget(plain_label(details, 12, QStringLiteral("text_muted"), false, row));
        }
        // Inserts just before the stretch: with three rows the count is 4, so the new row goes in
        // at index 3 and the stretch moves to 4.
        rows_layout_->insertWidget(rows_layout_->count() - 1, row);
        entries_.append(details.isEmpty() ? title : title + QLatin1Char('\n') + details);
    }
    // An empty position counts like an absent one and means the end of the journal, which hides
    // the More button.
    if (page.next_before && !page.next_before->isEmpty()) {
        cursor_ = QString(*page.next_before);
    } else {
        cursor_.reset();
    }
    more_->setVisible(cursor_.has_value());
    scroll_->setVisible(!entries_.isEmpty());
    // Judged by all entries so far and not by this page, so an empty later page does not claim
    // that the journal is empty.
    set_status(entries_.isEmpty() ? t(u"security.journal.empty") : QString());
}

}  // namespace qv::screens::security
