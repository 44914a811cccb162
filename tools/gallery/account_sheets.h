#pragma once

// The referral balance dialog's pages, the referral terms, the reports dialog and its calendar
// as the gallery renders them.

#include <QWidget>

#include <memory>

namespace qv::gallery {

std::unique_ptr<QWidget> referral_home_sheet();
std::unique_ptr<QWidget> referral_address_sheet();
std::unique_ptr<QWidget> referral_amount_sheet();
std::unique_ptr<QWidget> referral_confirm_sheet();
std::unique_ptr<QWidget> referral_code_sheet();
std::unique_ptr<QWidget> referral_done_sheet();
std::unique_ptr<QWidget> referral_terms_sheet();
std::unique_ptr<QWidget> reports_sheet();
std::unique_ptr<QWidget> calendar_sheet();

}  // namespace qv::gallery
