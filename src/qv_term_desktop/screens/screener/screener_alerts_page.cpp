// The alerts page: loading, drawing and the actions on alerts.

#include "qv_term_desktop/screens/screener/screener_alerts_page.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/common/delegates_legs.h"
#include "qv_term_desktop/screens/screener/screener_lists_model.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::screener {

namespace {

constexpr int ROW_GAP = 6;
constexpr int PAGE_GAP = 4;
// Also the size of the delete button, so both controls in a row match in height.
constexpr int TOGGLE_H = 24;

QMap<int, int> alert_floors()
{
    return {{AlertsModel::action, 110},    {AlertsModel::alert, 230},   {AlertsModel::current, 100},
            {AlertsModel::processor, 120}, {AlertsModel::binding, 200}, {AlertsModel::mode, 100},
            {AlertsModel::created, 90}};
}

QString count_text(qsizetype n)
{
    return t(u"screener.alerts.count", qint64(n));
}

}  // namespace

// The id is fixed for the widget's life; draw compares it with the row's alert to decide whether
// the widget can stay. The toggle has no text until set_active is called, which draw does right
// after creating the widget.
AlertActions::AlertActions(std::int64_t alert_id, QWidget* parent) : QWidget(parent), alert_id_(alert_id)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    toggle_ = new QPushButton(this);
    toggle_->setFixedHeight(TOGGLE_H);
    delete_ = new widgets::IconButton(QStringLiteral("trash-2"), t(u"common.delete"), TOGGLE_H, 13);
    delete_->setParent(this);
    row->addWidget(toggle_);
    row->addWidget(delete_);
    row->addStretch(1);
}

// The text names what a click will do, not the present state: an active alert reads "turn off".
void AlertActions::set_active(bool active)
{
    const QString text = active ? t(u"screener.alerts.turn_off") : t(u"screener.alerts.turn_on");
    if (toggle_->text() != text) toggle_->setText(text);
}

// The table is built on the model, and the selection signal can be connected just after that, as
// it belongs to the table's selection model. The final sync_buttons leaves both delete buttons
// disabled, because no alert is held or selected yet.
AlertsPage::AlertsPage(QWidget* parent) : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(PAGE_GAP);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(ROW_GAP);
    delete_selected_ = new QPushButton(t(u"screener.alerts.delete_selected"), this);
    delete_inactive_ = new QPushButton(t(u"screener.alerts.delete_inactive"), this);
    count_ = new QLabel(count_text(0), this);
    count_->setTextFormat(Qt::PlainText);
    bar->addWidget(delete_selected_);
    bar->addWidget(delete_inactive_);
    bar->addStretch(1);
    bar->addWidget(count_);
    root->addLayout(bar);

    model_ = new AlertsModel(this);
    table_ = widgets::build_view(model_,
                                 {.key = QString::fromLatin1(ALERTS_TABLE_KEY),
                                  .multi = true,
                                  .equal = true,
                                  .movable = true,
                                  .header_align = Qt::AlignTop | Qt::AlignHCenter,
                                  .floors = alert_floors()},
                                 this);
    widgets::wrap_cells(table_);
    common::leg_lines(table_, AlertsModel::binding);
    root->addWidget(table_, 1);

    connect(delete_selected_, &QPushButton::clicked, this,
            [this] { start([this]() -> async::Task<> { co_await delete_selected(); }); });
    connect(delete_inactive_, &QPushButton::clicked, this,
            [this] { start([this]() -> async::Task<> { co_await delete_inactive(); }); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { sync_buttons(); });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // This column holds the row's own buttons, so a double click there must not open the
        // editor as well.
        if (index.column() == AlertsModel::action) return;
        const auto id = model_->alert_id(index.row());
        // The row is turned into an id and looked up again, so a row without a held alert does
        // nothing.
        if (const Alert* alert = id ? held(*id) : nullptr) on_edit(*alert);
    });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = table_->indexAt(pos);
        if (!index.isValid()) return;
        if (QMenu* m = menu(index.row())) {
            // popup returns at once, so the menu cannot be deleted here; it deletes itself on
            // closing instead of piling up as a child of the page.
            m->setAttribute(Qt::WA_DeleteOnClose);
            m->popup(table_->viewport()->mapToGlobal(pos));
        }
    });
    // Redraws from the alerts already held, without asking the service.
    text::watch_timezone(this, [this] {
        if (loaded_) draw();
    });
    sync_buttons();
}

// The page owns each task started here, which ties the task's life to the page's.
void AlertsPage::start(std::function<async::Task<>()> work)
{
    async::spawn(this, std::move(work));
}

// The old rows stay on screen until the next load. Clearing loaded_ keeps upsert and a timezone
// change from redrawing them in the meantime.
void AlertsPage::set_client(std::shared_ptr<qv::screener::ScreenerApiClient> client)
{
    client_ = std::move(client);
    loaded_ = false;
}

// The pointer leads into alerts_ and is valid until that list changes, so it must not be kept
// across an await; keep the id and look it up again.
const Alert* AlertsPage::held(std::int64_t id) const
{
    const auto it = std::find_if(alerts_.begin(), alerts_.end(), [id](const Alert& a) { return a.id == id; });
    return it == alerts_.end() ? nullptr : &*it;
}

// A second call during a running load does nothing. A failed load just reports its message: the
// rows, alerts_ and loaded_ stay as they were.
async::Task<> AlertsPage::load()
{
    if (!client_ || busy_) co_return;
    busy_ = true;
    const BusyGuard<AlertsPage> done{QPointer<AlertsPage>(this)};
    // The copy keeps the client alive during the request and is compared with client_ afterwards
    // to detect a replacement.
    const std::shared_ptr<qv::screener::ScreenerApiClient> client = client_;
    qv::screener::AlertsResult result;
    try {
        result = co_await client->alerts();
    } catch (const async::Cancelled&) {
        throw;
    } catch (...) {
        on_flash(load_failure(std::current_exception(), "alerts"));
        co_return;
    }
    // A client replaced meanwhile asks again on the next load.
    if (client != client_) co_return;
    // The result's list is moved away here, so the count in the status below is taken from
    // alerts_.
    show_alerts(std::move(result.alerts));
    on_idle(t(u"screener.alerts.status", {{QStringLiteral("n"), qlonglong(alerts_.size())},
                                          {QStringLiteral("time"), clock_time(result.computed_at)}}));
}

void AlertsPage::show_alerts(QList<Alert> alerts)
{
    alerts_ = std::move(alerts);
    loaded_ = true;
    draw();
}

// A known alert is replaced in its place and a new one goes to the front: with ids 7, 5, an alert
// 9 gives 9, 7, 5, while an alert 5 keeps the order. Before the first load the change is held but
// not drawn, and that load then replaces the list.
void AlertsPage::upsert(const Alert& alert)
{
    const auto it = std::find_if(alerts_.begin(), alerts_.end(), [&](const Alert& a) { return a.id == alert.id; });
    if (it != alerts_.end()) {
        *it = alert;
    } else {
        alerts_.prepend(alert);
    }
    if (loaded_) draw();
}

// Null for a row outside the table as well as for one without a widget.
AlertActions* AlertsPage::actions(int row) const
{
    return row >= 0 && row < cells_.size() ? cells_[row].data() : nullptr;
}

// Brings the table in line with alerts_; code that changes the list calls this afterwards. The
// model goes first, because the button widgets are placed at its indexes and need the rows to
// exist.
void AlertsPage::draw()
{
    const widgets::RowsDelta delta = model_->show(alerts_, codes_, design::colors().profit);
    cells_.resize(alerts_.size());
    for (int r = 0; r < alerts_.size(); ++r) {
        const Alert& alert = alerts_[r];
        AlertActions* cell = cells_[r].data();
        // A widget is reused just while its row still shows the same alert. If 7 is deleted from
        // 7, 5, row 0 now holds alert 5 but has the widget of 7, so a new one is made; the surplus
        // entry went with the resize above.
        if (!cell || cell->alert_id() != alert.id) {
            cell = new AlertActions(alert.id);
            // The handlers capture the id and not the row, which may belong to another alert by
            // the time of a click.
            const std::int64_t id = alert.id;
            connect(cell->toggle_button(), &QPushButton::clicked, this,
                    [this, id] { start([this, id]() -> async::Task<> { co_await toggle(id); }); });
            connect(cell->delete_button(), &QPushButton::clicked, this,
                    [this, id] { start([this, id]() -> async::Task<> { co_await delete_one(id); }); });
            // The view takes ownership of the widget and drops the one it had at that index.
            table_->setIndexWidget(model_->index(r, AlertsModel::action), cell);
            cells_[r] = cell;
        }
        // Outside the branch, so a reused widget also follows a changed state.
        cell->set_active(alert.is_active);
    }
    widgets::resize_changed_rows(table_, delta);
    count_->setText(count_text(alerts_.size()));
    sync_buttons();
}

// The first button depends on the table's selection and the second on the held alerts, so this
// runs after a selection change and at the end of draw.
void AlertsPage::sync_buttons()
{
    delete_selected_->setEnabled(table_->selectionModel()->hasSelection());
    delete_inactive_->setEnabled(
        std::any_of(alerts_.begin(), alerts_.end(), [](const Alert& a) { return !a.is_active; }));
}

// The selection model gives no useful order, so the rows are sorted to return the ids from top to
// bottom. Ids stay valid while a question is open, whereas rows may shift.
QList<std::int64_t> AlertsPage::selected_ids() const
{
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QList<std::int64_t> ids;
    for (int row : rows) {
        if (const auto id = model_->alert_id(row)) ids.append(*id);
    }
    return ids;
}

// Ids no longer in the list are ignored, which matters when it was read again during the request.
// The selection is cleared so that it cannot pass to alerts moving up into the freed rows.
void AlertsPage::drop(const QList<std::int64_t>& ids)
{
    alerts_.removeIf([&ids](const Alert& a) { return ids.contains(a.id); });
    table_->clearSelection();
    draw();
}

// The new state is the opposite of the one held when the call starts, and the request changes
// nothing else.
async::Task<> AlertsPage::toggle(std::int64_t id)
{
    const Alert* alert = held(id);
    const std::shared_ptr<qv::screener::ScreenerApiClient> client = client_;
    if (!client || !alert) co_return;
    qv::screener::AlertChanges changes;
    changes.is_active = !alert->is_active;
    Alert changed;
    try {
        changed = co_await client->update_alert(id, changes);
    } catch (const async::Cancelled&) {
        throw;
    } catch (...) {
        on_flash(save_failure(std::current_exception(), "alert switch"));
        co_return;
    }
    // The list may have been read again or the alert deleted meanwhile.
    const auto it = std::find_if(alerts_.begin(), alerts_.end(), [id](const Alert& a) { return a.id == id; });
    // An alert that has gone is left out. upsert would not do here, because it would put the
    // deleted alert back at the front.
    if (it == alerts_.end()) co_return;
    *it = std::move(changed);
    draw();
}

async::Task<> AlertsPage::delete_one(std::int64_t id)
{
    if (!client_ || !held(id)) co_return;
    // (The texts are made before the await: g++ 12 cannot keep a literal's array across it.)
    const QString title = t(u"common.delete");
    const QString body = t(u"screener.alerts.delete_confirm", {{QStringLiteral("n"), 1}});
    const bool yes = co_await ask(title, body);
    // Read after the answer, since the client may have been replaced or removed while the question
    // was open.
    const std::shared_ptr<qv::screener::ScreenerApiClient> client = client_;
    if (!yes || !client) co_return;
    std::int64_t deleted = 0;
    try {
        deleted = co_await client->delete_alert(id);
    } catch (const async::Cancelled&) {
        throw;
    } catch (...) {
        on_flash(save_failure(std::current_exception(), "alert delete"));
        co_return;
    }
    // The row goes just after the service has confirmed; a failure above leaves the list
    // untouched. The message gives the number the service returned.
    drop({id});
    on_flash(t(u"screener.alerts.deleted", {{QStringLiteral("n"), qlonglong(deleted)}}));
}

async::Task<> AlertsPage::delete_selected()
{
    // Taken before the question, so the alerts deleted are the ones counted in it, whatever is
    // selected by the time the user answers.
    const QList<std::int64_t> ids = selected_ids();
    if (!client_ || ids.isEmpty()) co_return;
    QString question = t(u"screener.alerts.delete_confirm", {{QStringLiteral("n"), qlonglong(ids.size())}});
    co_await delete_asked(ids, std::move(question), "alerts delete");
}

async::Task<> AlertsPage::delete_inactive()
{
    QList<std::int64_t> ids;
    for (const Alert& alert : alerts_) {
        if (!alert.is_active) ids.append(alert.id);
    }
    if (!client_ || ids.isEmpty()) co_return;
    // Only the alerts the user was asked about go: an alert switched off elsewhere since the
    // list was read stays until it is listed and asked about too.
    QString question = t(u"screener.alerts.delete_inactive_confirm", {{QStringLiteral("n"), qlonglong(ids.size())}});
    co_await delete_asked(std::move(ids), std::move(question), "inactive alerts delete");
}

// Shared end of both bulk deletions: ask, send, then remove the rows. The list and the question
// are taken by value, so the coroutine owns them while it waits; the last argument is a bare
// pointer and must outlive the call, as the literals passed here do.
async::Task<> AlertsPage::delete_asked(QList<std::int64_t> ids, QString question, const char* what)
{
    const QString title = t(u"common.delete");
    const bool yes = co_await ask(title, question);
    const std::shared_ptr<qv::screener::ScreenerApiClient> client = client_;
    if (!yes || !client) co_return;
    std::int64_t deleted = 0;
    try {
        deleted = co_await client->delete_alerts(ids);
    } catch (const async::Cancelled&) {
        throw;
    } catch (...) {
        on_flash(save_failure(std::current_exception(), what));
        co_return;
    }
    drop(ids);
    on_flash(t(u"screener.alerts.deleted", {{QStringLiteral("n"), qlonglong(deleted)}}));
}

// Null when the row has no held alert, and the caller then shows nothing. Otherwise the caller
// must see to the menu's deletion, or it lives as long as the page.
QMenu* AlertsPage::menu(int row)
{
    const auto id = model_->alert_id(row);
    const Alert* alert = id ? held(*id) : nullptr;
    if (!alert) return nullptr;
    // The actions run after this method has returned, when a pointer into alerts_ could be stale.
    // Editing gets this copy, while switching and deleting take just the id and look the alert up
    // again.
    const Alert copy = *alert;
    auto* menu = new QMenu(this);
    menu->addAction(t(u"screener.alerts.edit"), this, [this, copy] { on_edit(copy); });
    menu->addAction(copy.is_active ? t(u"screener.alerts.turn_off") : t(u"screener.alerts.turn_on"), this,
                    [this, id = copy.id] { start([this, id]() -> async::Task<> { co_await toggle(id); }); });
    menu->addAction(t(u"common.delete"), this,
                    [this, id = copy.id] { start([this, id]() -> async::Task<> { co_await delete_one(id); }); });
    return menu;
}

}  // namespace qv::screens::screener
