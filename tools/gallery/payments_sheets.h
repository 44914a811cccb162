#pragma once

// The pages of the purchase, gift and top-up dialogs and the notice of a paid gift as the gallery
// renders them.

#include <QWidget>

#include <memory>

namespace qv::gallery {

std::unique_ptr<QWidget> purchase_plan_sheet();
std::unique_ptr<QWidget> purchase_method_sheet();
std::unique_ptr<QWidget> purchase_setup_sheet();
std::unique_ptr<QWidget> purchase_pay_sheet();
std::unique_ptr<QWidget> purchase_confirm_sheet();
std::unique_ptr<QWidget> gift_recipient_sheet();
std::unique_ptr<QWidget> gift_ready_sheet();
std::unique_ptr<QWidget> topup_setup_sheet();
std::unique_ptr<QWidget> topup_pay_sheet();

}  // namespace qv::gallery
