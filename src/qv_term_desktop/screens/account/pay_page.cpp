/*
 * Assembles the pieces of an invoice dialog and returns them as structs of pointers to the widgets
 * that change later. The set-up fields expose their inner layouts so that chips can be replaced in
 * place, while the pay page and the footer are updated through methods on their structs. Those
 * structs own nothing: Qt parents do, so a struct is usable only while its widgets live. The first
 * load is put off to the event loop and guarded by a flag of the caller's.
 */
#include "qv_term_desktop/screens/account/pay_page.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/account/account_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::screens::account {

namespace parts = qv::dialogs;
using design::METRICS;

ChipRow currency_field(const QString& caption)
{
    QWidget* currencies = dialogs::pane();
    auto* row = new QHBoxLayout(currencies);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(METRICS.gap_sm);
    // The stretch goes in while the row is empty; chips are later inserted in front of it, which
    // keeps them packed to the left.
    row->addStretch(1);
    return {dialogs::field(caption, currencies).pane, row};
}

ChipGrid network_field(const QString& caption)
{
    QWidget* networks = dialogs::pane();
    auto* grid = new QGridLayout(networks);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(METRICS.gap_sm);
    return {dialogs::field(caption, networks).pane, grid};
}

// `chips` must list exactly the chips now in the row. Dropping those leaves the stretch at index
// 0, so inserting chip i at index i puts the codes in order before it.
void refill_currency_chips(QHBoxLayout* row, CurrencyChips& chips, const QStringList& codes, const QString& current,
                           const std::function<void(const QString&)>& choose)
{
    for (const auto& chip : chips) drop_widget(chip.first);
    chips.clear();
    for (int i = 0; i < codes.size(); ++i) {
        const QString code = codes[i];
        QPushButton* chip = dialogs::chip(code, code == current, row->parentWidget());
        // Both captures are copies because the click comes after this call has returned. If
        // `choose` refills the row, the clicked chip is dropped during its own signal, which works
        // since drop_widget() defers the deletion.
        QObject::connect(chip, &QPushButton::clicked, chip, [choose, code] { choose(code); });
        row->insertWidget(i, chip);
        chips.append({chip, code});
    }
}

PayPage build_pay_page(const PayPageTexts& texts, QWidget* parent)
{
    PayPage out;
    out.page = dialogs::pane(parent);
    auto* column = dialogs::column(out.page, METRICS.gap_md);
    auto* row = new QHBoxLayout();
    row->setSpacing(METRICS.gap_lg);
    out.qr = dialogs::qr_label(out.page);
    // Top alignment keeps the QR label at its own height when the column of facts beside it is
    // taller.
    row->addWidget(out.qr, 0, Qt::AlignTop);
    auto* facts = new QVBoxLayout();
    facts->setSpacing(METRICS.gap_sm);
    for (qsizetype i = 0; i < texts.facts.size(); ++i) {
        const bool amount = i == 0;
        QLabel* value = fact_value(amount ? 14 : 13, amount, out.page);
        out.facts.append(value);
        facts->addLayout(fact_row(texts.facts[i], value));
    }
    // The same placeholder that show_time_left() uses without an invoice, so the page reads alike
    // before the first update.
    out.countdown = dialogs::label(QStringLiteral("--:--"), 16, QStringLiteral("warn"), true);
    out.countdown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    facts->addLayout(fact_row(texts.expires, out.countdown));
    facts->addStretch(1);
    row->addLayout(facts, 1);
    column->addLayout(row);
    out.address = new AddressBox(texts.address, texts.copy, out.page);
    column->addWidget(out.address);
    auto* notice = new QHBoxLayout();
    notice->addWidget(info_glyph(out.page), 0, Qt::AlignTop);
    out.notice = dialogs::label(texts.notice, 12, QStringLiteral("text_muted"), false, true, out.page);
    notice->addWidget(out.notice, 1);
    column->addLayout(notice);
    column->addStretch(1);
    return out;
}

void PayPage::show_address(const QString& text, const QString& contract) const
{
    address->set_address(text);
    address->set_contract(contract);
    // An empty address sets a null pixmap, which clears the label; otherwise the code of the
    // previous invoice would stay beside an empty address.
    qr->setPixmap(text.isEmpty() ? QPixmap() : dialogs::qr_pixmap(text, dialogs::QR_SIDE));
}

void PayPage::show_time_left(bool invoice_shown, const std::optional<QDateTime>& expiry) const
{
    // The expiry is looked at only while an invoice is shown, so a leftover value cannot bring the
    // countdown back.
    countdown->setText(invoice_shown ? remaining_text(expiry) : QStringLiteral("--:--"));
}

QString contract_line(QStringView key, const QString& code, const QString& chain,
                      const std::optional<QString>& contract)
{
    // A missing contract and an empty one count the same. The empty result can go straight to
    // show_address().
    if (!contract || contract->isEmpty()) return {};
    // right() returns the whole contract when it is shorter than CONTRACT_TAIL, so short values
    // need no case of their own.
    return t(key, {{"code", code}, {"chain", chain}, {"tail", contract->right(CONTRACT_TAIL)}});
}

void DialogFooter::show_support(bool shown) const
{
    support_glyph->setVisible(shown);
    support->setVisible(shown);
}

DialogFooter build_footer(const QString& support, const QString& back, const QString& next, QWidget* parent)
{
    DialogFooter out;
    out.pane = dialogs::pane(parent);
    auto* row = new QHBoxLayout(out.pane);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(METRICS.gap_sm);
    out.support_glyph = info_glyph(out.pane);
    out.support = new QPushButton(support, out.pane);
    out.support->setFlat(true);
    out.support->setCursor(Qt::PointingHandCursor);
    const design::Palette& c = design::colors();
    out.support->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }"
                                              "QPushButton:hover { color: %2; }")
                                   .arg(c.info, c.text));
    row->addWidget(out.support_glyph);
    row->addWidget(out.support);
    row->addStretch(1);
    out.back = new QPushButton(back, out.pane);
    out.back->setMinimumHeight(32);
    out.next = dialogs::primary_button(next, 32, out.pane);
    row->addWidget(out.back);
    row->addWidget(out.next);
    return out;
}

// `started` is held by reference and must live as long as `owner`, for instance as its member. If
// `owner` is destroyed before the loop turns, Qt drops the callback.
void load_once(QObject* owner, const QString& base_url, bool& started, std::function<async::Task<>()> load)
{
    // Returns without touching `started`, so a later call that has an address can still load.
    if (base_url.isEmpty()) return;
    QTimer::singleShot(0, owner, [owner, &started, load = std::move(load)] {
        // Tested when the timer fires, not when it is set: if two calls are queued in one turn,
        // the first callback sets the flag and the second returns, giving one load.
        if (started) return;
        started = true;
        async::spawn(owner, load);
    });
}

}  // namespace qv::screens::account
