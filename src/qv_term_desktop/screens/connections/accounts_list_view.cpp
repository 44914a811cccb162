/*
 * Loads the user's connections into a table and runs edits and deletions on the selected rows,
 * with requests made in coroutines. Every load that succeeds goes through fill(), which replaces
 * rows_, ids_ and the model together, so a table row number is an index into rows_. The status
 * line shows one text at a time: say() replaces it and drops a pinned note, while refresh() keeps
 * the note as long as the set of ids is unchanged. Edits and deletions report first and then call
 * reload(), which writes to the status line only on failure.
 */
#include "qv_term_desktop/screens/connections/accounts_list_view.h"

#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/chrome/dialog_run.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/signing/device_group.h"
#include "qv_term_desktop/runtime/signing/signing_texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/connections/account_edit_dialog.h"
#include "qv_term_desktop/screens/connections/deletion_texts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

namespace qv::screens::connections {

using i18n::t;

namespace {

constexpr int BAR_GAP = 10;
constexpr int ADD_FONT = 13;

}  // namespace

// The api reference and the signer pointer are kept, not owned, so both must outlive this view.
AccountsListView::AccountsListView(api::CoreApiClient& api, signing::Signer* signer, QWidget* parent)
    : common::AccountsScreen(parent), api_(api), signer_(signer)
{
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    auto* reload_button = widgets::refresh_button(this);
    bar->addWidget(reload_button);
    bar->addSpacing(BAR_GAP);
    add_ = new widgets::TightButton(t(u"accounts.add_btn"), 0.8, 18, ADD_HEIGHT, this);
    add_->setFixedHeight(ADD_HEIGHT);
    QFont font = add_->font();
    font.setPixelSize(ADD_FONT);
    font.setBold(true);
    add_->setFont(font);
    bar->addWidget(add_);
    bar->addStretch(1);
    column->addLayout(bar);

    model_ = new AccountsModel(this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    widgets::brand_lines(table_, AccountsModel::EXCHANGE);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->verticalHeader()->setVisible(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setStyleSheet(widgets::table_qss());
    widgets::enable_horizontal_wheel(table_);
    table_->resizeColumnsToContents();
    column->addWidget(table_, 1);

    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    column->addWidget(status_);

    connect(reload_button, &QPushButton::clicked, this,
            [this] { async::spawn(this, [this]() -> async::Task<> { co_await refresh(); }); });
    connect(add_, &QPushButton::clicked, this, [this] {
        if (on_add) {
            on_add();
        }
    });
    // The clicked index is ignored: edit_selected() works from the selection and takes its topmost
    // row.
    connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { edit_selected(); });
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Below the last row rowAt() gives -1, which leaves the selection alone, so the menu then
        // acts on whatever was already selected. The point is in viewport coordinates, hence the
        // mapping through the viewport.
        if (QMenu* menu = context_menu(table_->rowAt(at.y()))) {
            menu->popup(table_->viewport()->mapToGlobal(at));
        }
    });
    state::watch_freeze(this, [this] { apply_freeze(); });
}

// Only the Add button is switched here; editing checks the freeze at the moment of use.
void AccountsListView::apply_freeze()
{
    const std::optional<QString> hint = state::frozen_hint();
    add_->setEnabled(!hint);
    add_->setToolTip(hint.value_or(QString()));
}

void AccountsListView::say(const QString& text)
{
    // An ordinary message ends the pinning. Were note_ kept, the next refresh() could bring the
    // old note back over it.
    note_.reset();
    note_ids_.reset();
    status_->setStyleSheet(QString());
    status_->setText(text);
}

// Needs note_ to be set, as it is dereferenced without a test.
void AccountsListView::show_pinned()
{
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(design::colors().warn));
    status_->setText(*note_);
}

void AccountsListView::show_note(const QString& text)
{
    note_ = text;
    // Before the first load there is no set of connections to tie the note to, so it stays open
    // and refresh() fills it in once rows have arrived.
    note_ids_ = loaded_ ? std::optional<QSet<QUuid>>(current_ids()) : std::nullopt;
    show_pinned();
}

// As sets, two lists with the same ids compare equal whatever their order.
QSet<QUuid> AccountsListView::current_ids() const
{
    return QSet<QUuid>(ids_.begin(), ids_.end());
}

async::Task<> AccountsListView::refresh()
{
    QList<contracts::AccountView> accounts;
    try {
        accounts = co_await api_.accounts();
    } catch (const api::ApiError& e) {
        // A failed load keeps the old rows in the table, but its message replaces a pinned note.
        say(t(u"accounts.err.load", {{QStringLiteral("exc"), e.detail()}}));
        co_return;
    }
    fill(accounts);
    // A note pinned on connections {A, B} survives a reply of {B, A}; a reply of {A, B, C} or {A}
    // drops it and the count is shown instead.
    if (note_) {
        if (!note_ids_) {
            note_ids_ = current_ids();
        }
        if (*note_ids_ == current_ids()) {
            show_pinned();
            co_return;
        }
    }
    say(t(u"accounts.count", {{QStringLiteral("n"), int(rows_.size())}}));
}

// Says nothing on success, so that the "saved" or deletion message written just before stays
// readable. Calling refresh() there would overwrite it with the count.
async::Task<> AccountsListView::reload()
{
    try {
        fill(co_await api_.accounts());
    } catch (const api::ApiError& e) {
        say(t(u"accounts.err.load", {{QStringLiteral("exc"), e.detail()}}));
    }
}

void AccountsListView::fill(const QList<contracts::AccountView>& accounts)
{
    rows_ = accounts;
    ids_.clear();
    for (const contracts::AccountView& a : accounts) {
        ids_.append(a.id);
    }
    model_->show(accounts);
    loaded_ = true;
    // Columns are fitted once, to the first list that has rows, so later loads keep widths the
    // user has dragged. An empty first list does not use up that one fitting.
    if (!sized_ && !accounts.isEmpty()) {
        table_->resizeColumnsToContents();
        sized_ = true;
    }
}

QList<int> AccountsListView::selected_rows() const
{
    // The selection lists cells, not rows: two full rows of five columns give ten indexes. The set
    // folds them to two row numbers, and since it has no order they are sorted afterwards. The
    // range test keeps rows_[row] valid for the callers.
    QSet<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes()) {
        if (index.row() >= 0 && index.row() < rows_.size()) {
            rows.insert(index.row());
        }
    }
    QList<int> out(rows.begin(), rows.end());
    std::sort(out.begin(), out.end());
    return out;
}

QMenu* AccountsListView::context_menu(int row)
{
    // A right click outside the selection moves the selection to that row; inside it, the whole
    // selection is kept so that several connections can be deleted at once.
    if (row >= 0 && row < rows_.size() && !selected_rows().contains(row)) {
        table_->clearSelection();
        table_->selectRow(row);
    }
    const QList<int> rows = selected_rows();
    if (rows.isEmpty()) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    // The view is the menu's parent, so without this each closed menu would stay in memory until
    // the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Qt menus hide action tooltips by default, and the freeze hint below would not be seen.
    menu->setToolTipsVisible(true);
    QAction* edit = menu->addAction(t(u"common.edit"), this, [this] { edit_selected(); });
    if (const auto hint = state::frozen_hint()) {
        edit->setEnabled(false);
        edit->setToolTip(*hint);
    }
    // With three rows selected the entry ends in " (3)"; for one row no count is added.
    const QString remove =
        rows.size() > 1 ? t(u"common.delete") + QStringLiteral(" (%1)").arg(rows.size()) : t(u"common.delete");
    menu->addAction(remove, this,
                    [this] { async::spawn(this, [this]() -> async::Task<> { co_await delete_selected(); }); });
    return menu;
}

void AccountsListView::edit_selected()
{
    const QList<int> rows = selected_rows();
    if (rows.isEmpty()) {
        say(t(u"accounts.select"));
        return;
    }
    // A double click gets here without passing the menu's disabled entry, so the freeze is tested
    // again.
    if (const auto hint = state::frozen_hint()) {
        say(*hint);
        return;
    }
    // A copy, because a refresh while the dialog is open can replace rows_ and leave the row
    // number pointing at another connection.
    const contracts::AccountView account = rows_[rows.first()];
    async::spawn(this, [this, account]() -> async::Task<> {
        auto* dialog = new AccountEditDialog(account, this);
        bool accepted = false;
        std::optional<contracts::AccountUpdateInput> input;
        {
            // The input is copied out inside this scope, while the dialog is still held, and the
            // request starts only after the scope has ended. If get() gives null after the wait,
            // there is no input and nothing is sent.
            const chrome::DialogRelease release(dialog);
            accepted = co_await chrome::answer(dialog);
            if (release.get()) {
                input = release.get()->result_input();
            }
        }
        if (accepted && input) {
            co_await send_update(account.id, *input);
        }
    });
}

// Both arguments are taken by value, so the coroutine owns them across its waits.
async::Task<> AccountsListView::send_update(QUuid id, contracts::AccountUpdateInput input)
{
    contracts::AccountView saved;
    try {
        saved = co_await api_.update_account(id, std::move(input));
    } catch (const api::ApiError& e) {
        say(t(u"accounts.err.save", {{QStringLiteral("exc"), e.detail()}}));
        co_return;
    }
    say(t(u"accounts.saved", {{QStringLiteral("label"), saved.label}}));
    co_await reload();
}

async::Task<> AccountsListView::delete_selected()
{
    if (busy_) {
        co_return;
    }
    const QList<int> rows = selected_rows();
    if (rows.isEmpty()) {
        say(t(u"accounts.select"));
        co_return;
    }
    // The connections are copied before the question is asked, so the ones deleted are those the
    // user confirmed, even if the table is reloaded meanwhile.
    QList<contracts::AccountView> chosen;
    for (int row : rows) {
        chosen.append(rows_[row]);
    }
    const QString title = t(u"accounts.del_title");
    const QString body = chosen.size() == 1 ? t(u"accounts.del_body")
                                            : t(u"accounts.del_body_many", {{QStringLiteral("n"), int(chosen.size())}});
    const QString yes_label = t(u"common.yes");
    // Set before the first wait, so a second call made while the question or the requests are
    // pending returns at once. The early returns below must clear it again, or deletion would stay
    // blocked.
    busy_ = true;
    const bool yes = co_await chrome::ask(this, title, body, yes_label);
    if (!yes) {
        busy_ = false;
        co_return;
    }
    signing::KeyDeletes deletes;
    if (signer_) {
        std::optional<QString> failure;
        std::optional<signing::KeyDeletes> prepared;
        try {
            // The orders for all chosen connections are obtained before the first delete_account()
            // call, so a failure or a cancelled prompt at this stage ends the run with no such
            // call made.
            prepared =
                co_await signing::key_delete_orders(api_, *signer_, this, t(u"passcode.confirm.delete_key"), chosen);
        } catch (const async::Cancelled&) {
            // Cancellation is passed on; this handler has to precede the general one, which could
            // otherwise report it as a failed deletion.
            throw;
        } catch (const std::exception& e) {
            failure = signing::failure_text(e);
        }
        if (failure) {
            busy_ = false;
            say(t(u"accounts.err.delete", {{QStringLiteral("exc"), *failure}}));
            co_return;
        }
        if (!prepared) {
            busy_ = false;
            say(t(u"accounts.del_cancelled"));
            co_return;
        }
        deletes = std::move(*prepared);
    }
    int deleted = 0;
    QStringList errors;
    // A refused deletion does not stop the others: if the second of three fails, deleted is 2 and
    // errors holds one text.
    for (const auto& account : chosen) {
        try {
            co_await signing::delete_account(api_, account.id, deletes.order(account.id));
            ++deleted;
        } catch (const api::ApiError& e) {
            errors.append(delete_error_text(e, deletes.unowned.contains(account.id)));
        }
    }
    // Cleared before the reload, so a new deletion need not wait for the list.
    busy_ = false;
    say(delete_result_text(deleted, errors));
    co_await reload();
}

}  // namespace qv::screens::connections
