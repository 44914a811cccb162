#pragma once

// The account-security dialog, the freeze confirmation, the sessions, journal and computer-group
// blocks, the pairing dialog and every step of the code wizards as the gallery renders them.

#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace qv::gallery {

using SheetBuilder = std::unique_ptr<QWidget> (*)();

// Name and builder of every security sheet.
std::vector<std::pair<const char*, SheetBuilder>> security_sheets();

}  // namespace qv::gallery
