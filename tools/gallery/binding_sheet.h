#pragma once

// One binding's whole screen as the gallery renders it: both charts, the round-trip strip, the
// trading column with levels, and a held position.

#include <QWidget>

#include <memory>

namespace qv::gallery {

std::unique_ptr<QWidget> binding_screen_sheet();

}  // namespace qv::gallery
