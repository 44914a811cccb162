/*
 * Shows funding episodes in a dialog with one column per leg. The constructor builds each column
 * with a loading note and an empty table, and load() then starts one request per leg. Each
 * load_leg either puts the failure in its note or passes the answer to show_history, which formats
 * it through history_rows and fills the table's model. Legs, columns and requests share one index,
 * so columns_ must keep the order of legs_. The dialog deletes itself on close, so code that
 * resumes after a request has to check that it still exists.
 */
#include "qv_term_desktop/screens/common/funding_history.h"

#include "qv_term_desktop/kit/widgets/rows_model.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/common/deal_cells.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace qv::screens::common {

using i18n::t;

namespace {

const QString DASH = QStringLiteral("—");

// Gives the rate an explicit sign: "0.0125" becomes "+0.0125", while a text that already starts
// with a minus stays as it is. A zero without a minus also gets the plus.
QString rate_text(const std::optional<wire::Decimal>& rate)
{
    if (!rate) {
        return DASH;
    }
    const QString text = common::fixed_text(rate, 4);
    return text.startsWith(QLatin1Char('-')) ? text : QLatin1Char('+') + text;
}

QString period_text(const std::optional<wire::Decimal>& hours)
{
    if (!hours) {
        return DASH;
    }
    return QString::fromStdString(hours->normalize().to_plain_string());
}

}  // namespace

QList<std::array<QString, 3>> history_rows(const screener::HistoryResult& result)
{
    QList<std::array<QString, 3>> rows;
    for (const screener::HistoryEpisode& e : result.episodes) {
        QString at = e.funding_next ? text::to_user_tz(*e.funding_next).toString(QStringLiteral("dd.MM HH:mm")) : DASH;
        // The list is empty only for the first episode, so the mark goes by position, not by time.
        // A first episode without a time still gets it, after the dash.
        if (rows.isEmpty()) {
            at += QStringLiteral(" · ") + t(u"screener.history.current");
        }
        rows.append({at, rate_text(e.funding_rate), period_text(e.period_hours)});
    }
    return rows;
}

QString history_leg_label(const screener::ScreenerLeg& leg)
{
    return leg.exchange + QLatin1Char(':') + leg.ticker;
}

FundingHistoryDialog::FundingHistoryDialog(std::shared_ptr<screener::ScreenerApiClient> client,
                                           QList<screener::ScreenerLeg> legs, QWidget* parent)
    : chrome::ChromeDialog(QString(), parent), client_(std::move(client)), legs_(std::move(legs))
{
    SCROLLS = true;
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    QStringList labels;
    for (const screener::ScreenerLeg& leg : legs_) {
        labels.append(history_leg_label(leg));
    }
    const QString title =
        t(u"screener.history.title", QVariantMap{{QStringLiteral("leg"), labels.join(QStringLiteral(" / "))}});
    setWindowTitle(title);
    title_label()->setText(title);

    auto* outer = new QVBoxLayout(body());
    outer->setContentsMargins(chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD);
    auto* scroll = new QScrollArea(body());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(HISTORY_GAP);
    for (const QString& label : labels) {
        auto* column = new QVBoxLayout();
        auto* caption = new QLabel(label, content);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        column->addWidget(caption);
        auto* note = new QLabel(t(u"screener.status.loading"), content);
        note->setWordWrap(true);
        column->addWidget(note);
        // The dialog owns the model, while the table belongs to the scrolled content.
        auto* model = new widgets::RowsModel(
            {t(u"screener.history.col.at"), t(u"screener.history.col.rate"), t(u"screener.history.col.period")}, this);
        QTableView* table = widgets::build_view(model, {}, content);
        table->verticalHeader()->setVisible(false);
        QHeaderView* header = table->horizontalHeader();
        // The time column takes the free width. Stretching the last section is turned off so that
        // the period column keeps its fixed size.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        header->setSectionResizeMode(1, QHeaderView::Fixed);
        header->setSectionResizeMode(2, QHeaderView::Fixed);
        header->resizeSection(1, 92);
        header->resizeSection(2, 84);
        column->addWidget(table, 1);
        row->addLayout(column, 1);
        columns_.append({note, table, model});
    }
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Two legs give 2 * 480 + 24 = 984 px plus the padding on both sides. An empty list is sized
    // as one column.
    const int n = std::max<int>(1, int(legs_.size()));
    const int width = n * HISTORY_COL_W + (n - 1) * HISTORY_GAP + 2 * chrome::BODY_PAD;
    setMinimumHeight(HISTORY_MIN_H);
    // The height follows the parent's window but never drops below the minimum: a 400 px window
    // still gives 440.
    const int tall =
        parent ? std::max(HISTORY_MIN_H, parent->window()->height() - 2 * chrome::BODY_PAD) : HISTORY_MIN_H;
    resize(width, tall);
}

async::Task<> FundingHistoryDialog::load()
{
    // The legs' requests run side by side: each task starts when it is made.
    std::vector<async::Task<>> tasks;
    for (int i = 0; i < int(legs_.size()); ++i) {
        tasks.push_back(load_leg(i));
    }
    // Waiting in order does not delay a faster leg, since each task fills its own column. This
    // loop touches only the local vector, as the dialog may be gone by the time it resumes.
    for (async::Task<>& task : tasks) {
        co_await std::move(task);
    }
}

async::Task<> FundingHistoryDialog::load_leg(int index)
{
    // What is needed across the wait is copied into the coroutine first: the shared pointer keeps
    // the client alive and the leg stays readable even if the dialog is deleted.
    const QPointer<FundingHistoryDialog> alive(this);
    const std::shared_ptr<screener::ScreenerApiClient> client = client_;
    const screener::ScreenerLeg leg = legs_[index];
    screener::HistoryResult result;
    QString failure;
    try {
        async::Task<screener::HistoryResult> ask = client->history(leg.exchange_id, leg.ticker);
        result = co_await std::move(ask);
    } catch (const async::Cancelled&) {
        // Cancellation is passed on, ahead of the general handler, so that it is not shown as a
        // load failure.
        throw;
    } catch (const api::ApiError& e) {
        failure = e.detail();
    } catch (const std::exception& e) {
        // An answer that does not read as a history.
        failure = QString::fromUtf8(e.what());
    }
    // This check has to come before any use of columns_, which goes away with the dialog.
    if (!alive) {
        co_return;  // closed meanwhile: the answer is dropped
    }
    // A null string means success; an empty but non-null message still counts as a failure.
    if (!failure.isNull()) {
        columns_[index].note->setText(t(u"screener.err.load", QVariantMap{{QStringLiteral("exc"), failure}}));
        co_return;
    }
    show_history(index, result);
}

void FundingHistoryDialog::show_history(int index, const screener::HistoryResult& result)
{
    // The index must be that of an existing leg; it is not checked here.
    const Column& column = columns_[index];
    const QList<std::array<QString, 3>> rows = history_rows(result);
    if (rows.isEmpty()) {
        column.note->setText(t(u"screener.history.empty"));
        return;
    }
    column.note->hide();
    QList<widgets::CellRow> cells;
    for (const auto& r : rows) {
        cells.append(widgets::cell_row({r[0], r[1], r[2]}));
    }
    // The result of set_rows is handed on so that row heights are refitted for what changed.
    widgets::resize_changed_rows(column.table, column.model->set_rows(std::move(cells)));
}

}  // namespace qv::screens::common
