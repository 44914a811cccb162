#pragma once

// The sign-in, passcode and screen-lock dialogs as the gallery renders them.

#include <QWidget>

#include <memory>

namespace qv::gallery {

std::unique_ptr<QWidget> login_sheet();
std::unique_ptr<QWidget> passcode_create_sheet();
std::unique_ptr<QWidget> passcode_confirm_sheet();
std::unique_ptr<QWidget> screen_lock_sheet();

}  // namespace qv::gallery
