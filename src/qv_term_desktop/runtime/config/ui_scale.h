#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qv::config {

// The interface scales offered, in percent.
inline constexpr std::array<int, 9> SCALE_STEPS = {70, 80, 90, 100, 110, 120, 130, 140, 150};

// Hands the scale to Qt through "QT_SCALE_FACTOR" (marked as ours by "QV_TERM_UI_SCALE"), before
// the application object exists. A factor set from outside always wins. Returns whether a
// factor was set.
bool apply_ui_scale(int percent);

// The value name of the autostart registration.
inline constexpr const char* AUTOSTART_NAME = "qv-term-vemo";

// The command that starts this terminal, quoted for the platform's autostart.
QString autostart_command();

// Registers or removes the autostart; `command` replaces the built one. Failures throw
// std::runtime_error, which the settings tab shows.
void apply_autostart(bool enabled, const std::optional<QString>& command = std::nullopt);

}  // namespace qv::config
