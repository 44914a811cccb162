#pragma once

// The screener tab with a page of results and an open related block, as the gallery renders it.

#include <QWidget>

#include <memory>

namespace qv::gallery {

std::unique_ptr<QWidget> screener_tab_sheet();

}  // namespace qv::gallery
