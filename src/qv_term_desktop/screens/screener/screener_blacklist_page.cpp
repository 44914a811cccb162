// The blacklist page: loading, drawing and removing instruments.

#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/screener/screener_alerts_page.h"
#include "qv_term_desktop/screens/screener/screener_lists_model.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::screener {

namespace {

QString count_text(qsizetype n)
{
    return t(u"screener.blacklist.count", qint64(n));
}

}  // namespace

// Builds the bar and the table, then wires them. The order matters: the model must exist before
// build_view takes it, and the selection model connected below belongs to the finished table. A
// later setModel on the view would bring a new selection model and leave that connection behind.
BlacklistPage::BlacklistPage(QWidget* parent) : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(4);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(6);
    remove_ = new QPushButton(t(u"screener.blacklist.remove"), this);
    QLabel* hint = dialogs::label(t(u"screener.blacklist.hint"), 11, QStringLiteral("text_muted"), false, true, this);
    hint->setMinimumWidth(80);
    count_ = new QLabel(count_text(0), this);
    count_->setTextFormat(Qt::PlainText);
    bar->addWidget(remove_);
    bar->addWidget(hint, 1);
    bar->addWidget(count_);
    root->addLayout(bar);

    model_ = new BlacklistModel(this);
    table_ = widgets::build_view(model_,
                                 {.key = QString::fromLatin1(BLACKLIST_TABLE_KEY),
                                  .multi = true,
                                  .equal = true,
                                  .movable = true,
                                  .header_align = Qt::AlignTop | Qt::AlignHCenter,
                                  .floors = QMap<int, int>{{BlacklistModel::market, 80},
                                                           {BlacklistModel::instrument, 220},
                                                           {BlacklistModel::added, 110}}},
                                 this);
    widgets::wrap_cells(table_);
    root->addWidget(table_, 1);

    connect(remove_, &QPushButton::clicked, this,
            [this] { async::spawn(this, [this]() -> async::Task<> { co_await remove_selected(); }); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { remove_->setEnabled(table_->selectionModel()->hasSelection()); });
    // Redraws from the items already held, without asking the client again; before the first load
    // there is nothing to redraw.
    text::watch_timezone(this, [this] {
        if (loaded_) draw();
    });
    remove_->setEnabled(false);
}

// Leaves the old items on screen until the next load replaces them. A load still waiting for the
// previous client notices the change when it resumes and drops its answer.
void BlacklistPage::set_client(std::shared_ptr<qv::screener::ScreenerApiClient> client)
{
    client_ = std::move(client);
    loaded_ = false;
}

async::Task<> BlacklistPage::load()
{
    // A call made while a load is running returns at once; it neither waits for that load nor
    // queues another.
    if (!client_ || busy_) co_return;
    busy_ = true;
    // Lives in the coroutine frame, so it ends on each way out, exceptions included. It holds the
    // page through a QPointer, which turns null if the page is deleted during the await.
    const BusyGuard<BlacklistPage> done{QPointer<BlacklistPage>(this)};
    // The copy keeps the client alive across the await and records which one was asked, for the
    // comparison after it.
    const std::shared_ptr<qv::screener::ScreenerApiClient> client = client_;
    qv::screener::BlacklistResult result;
    try {
        result = co_await client->blacklist();
    } catch (const async::Cancelled&) {
        // Must come before the catch-all, or a cancelled load would be flashed to the user as a
        // failure.
        throw;
    } catch (...) {
        on_flash(load_failure(std::current_exception(), "blacklist"));
        co_return;
    }
    // The client was replaced during the await: these items belong to the old one, and loaded_
    // stays false so that the new one is still asked.
    if (client != client_) co_return;
    show_items(std::move(result.items));
    on_idle(t(u"screener.blacklist.status", qint64(items_.size())));
}

void BlacklistPage::show_items(QList<qv::screener::BlacklistItem> items)
{
    items_ = std::move(items);
    loaded_ = true;
    draw();
}

void BlacklistPage::draw()
{
    widgets::resize_changed_rows(table_, model_->show(items_));
    count_->setText(count_text(items_.size()));
    // Set here as well as on selectionChanged, because a model reset clears the selection without
    // sending that signal.
    remove_->setEnabled(table_->selectionModel()->hasSelection());
}

QList<qv::screener::BlacklistRef> BlacklistPage::selected() const
{
    QList<int> rows;
    // Qt gives the selected rows in no promised order, so they are sorted before they become
    // references.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QList<qv::screener::BlacklistRef> refs;
    for (int row : rows) {
        if (row < items_.size()) refs.append({items_[row].market_kind, items_[row].id});
    }
    return refs;
}

async::Task<> BlacklistPage::remove_selected()
{
    // Taken before the question, so that a selection changed while the dialog is open does not
    // alter what gets removed.
    const QList<qv::screener::BlacklistRef> refs = selected();
    if (!client_ || refs.isEmpty()) co_return;
    // (The texts are made before the await: g++ 12 cannot keep a literal's array across it.)
    const QString title = t(u"screener.blacklist.remove");
    const QString body = t(u"screener.blacklist.remove_confirm", {{QStringLiteral("n"), qlonglong(refs.size())}});
    const bool yes = co_await ask(title, body);
    const std::shared_ptr<qv::screener::ScreenerApiClient> client = client_;
    if (!yes || !client) co_return;
    std::int64_t removed = 0;
    try {
        removed = co_await client->remove_blacklist(refs);
    } catch (const async::Cancelled&) {
        throw;
    } catch (...) {
        on_flash(save_failure(std::current_exception(), "blacklist removal"));
        co_return;
    }
    // Drops the rows locally instead of loading again. Both fields must match, since a reference
    // is the pair of market kind and id.
    items_.removeIf([&refs](const qv::screener::BlacklistItem& item) {
        return std::any_of(refs.begin(), refs.end(), [&item](const qv::screener::BlacklistRef& ref) {
            return ref.id == item.id && ref.market_kind == item.market_kind;
        });
    });
    // Cleared before drawing; otherwise the selection could rest on rows that now show other
    // instruments, and draw would leave the remove button enabled for them.
    table_->clearSelection();
    draw();
    on_flash(t(u"screener.blacklist.removed", {{QStringLiteral("n"), qlonglong(removed)}}));
    on_changed();
}

}  // namespace qv::screens::screener
