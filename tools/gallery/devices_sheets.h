#pragma once

// The computer-group block (a group with partly carried-out orders, a computer without a key, a
// disconnected computer) and the pairing dialog as the gallery renders them.

#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace qv::gallery {

// Name and builder of every computer-group sheet.
std::vector<std::pair<const char*, std::unique_ptr<QWidget> (*)()>> devices_sheets();

}  // namespace qv::gallery
