#pragma once

#include <string>
#include <vector>

namespace qv::platform {

// Starting the terminal when the user logs on. Windows keeps a per-user Run registry value;
// the Linux desktop an XDG autostart entry "<name>.desktop" in the user's autostart folder.
// Failures throw std::runtime_error with the system's reason.

// The command line that starts `program` with `args`, quoted the way this platform's autostart
// reads it.
std::string autostart_command_line(const std::string& program, const std::vector<std::string>& args);

// Registers (or replaces) the command under `name`.
void write_autostart(const std::string& name, const std::string& command_line);

// Removes the registration; one that does not exist is not an error.
void remove_autostart(const std::string& name);

// Where the registration of `name` lives (for tests and messages).
std::string autostart_location(const std::string& name);

}  // namespace qv::platform
