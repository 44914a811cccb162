#pragma once

// The selectable cards of the account dialogs: a plain card, the tile of one plan period and the
// card of one plan, and the scroll area that holds a plan page.

#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/screens/account/card.h"

#include <QFrame>
#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace qv::screens::payments {

namespace rules = ::qv::account;

using account::Card;

// One period of a plan: its title, the monthly (or whole) price, the total, the savings and the
// "best value" chip.
class PeriodTile : public Card {
    Q_OBJECT

public:
    explicit PeriodTile(rules::PeriodTile tile, QWidget* parent = nullptr);
    const rules::PeriodTile& tile() const { return tile_; }
    QLabel* headline() const { return headline_; }

private:
    rules::PeriodTile tile_;
    QLabel* headline_;
};

// The plan's badge image at that height, or its title in bold when there is no badge.
QLabel* plan_header(const rules::Plan& plan, int height, double ratio, QWidget* parent = nullptr);

// One plan with its permissions; a plan that cannot be bought is locked.
class PlanCard : public Card {
    Q_OBJECT

public:
    explicit PlanCard(rules::Plan plan, QWidget* parent = nullptr);
    const rules::Plan& plan() const { return plan_; }

private:
    rules::Plan plan_;
};

// A frameless vertical scroll area as tall as its content would like to be.
class PlanScroll : public QScrollArea {
    Q_OBJECT

public:
    explicit PlanScroll(QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

}  // namespace qv::screens::payments
