#pragma once

// The screener's filter curtain and its two pickers as the gallery renders them.

#include <QWidget>

#include <memory>

namespace qv::gallery {

// The curtain on its global page, then on the price-spread page.
std::unique_ptr<QWidget> screener_curtain_global_sheet();
std::unique_ptr<QWidget> screener_curtain_price_sheet();
// The markets-compared picker and the template picker, each with its list open below it.
std::unique_ptr<QWidget> screener_pickers_sheet();

}  // namespace qv::gallery
