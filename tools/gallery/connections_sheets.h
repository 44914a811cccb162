#pragma once

// The Connections tab, its edit dialog and the connection wizard's steps as the gallery renders
// them.

#include <QWidget>

#include <memory>

namespace qv::gallery {

std::unique_ptr<QWidget> connections_tab_sheet();
std::unique_ptr<QWidget> connection_edit_sheet();
std::unique_ptr<QWidget> wizard_exchange_sheet();
std::unique_ptr<QWidget> wizard_key_sheet();

}  // namespace qv::gallery
