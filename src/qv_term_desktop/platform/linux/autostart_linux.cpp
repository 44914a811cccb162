/*
 * Registers a program to start at logon by writing a desktop entry into the user's autostart
 * folder. The caller first builds a quoted command with autostart_command_line, then hands it to
 * write_autostart, which adds the second layer of escaping that the file format needs. Writing,
 * removing and reporting the location all derive the same path from the name, so a name must stay
 * the same between calls.
 */
#include "qv_term_desktop/platform/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace qv::platform {
namespace {

std::filesystem::path autostart_dir()
{
    // A relative XDG_CONFIG_HOME is ignored, as the base directory specification requires, and so
    // is an empty one.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / "autostart";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".config" / "autostart";
}

// One argument of an Exec line: double-quoted, with the characters that are special inside
// quotes escaped, and "%" doubled (field codes).
std::string exec_quote(const std::string& arg)
{
    std::string out = "\"";
    for (const char c : arg) {
        // A backslash is escaped here and again by entry_escape: a\b becomes a\\b in the quoted
        // argument and four backslashes in the file, which the two decoding steps undo.
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        if (c == '%') {
            out += '%';
        }
        out += c;
    }
    out += '"';
    return out;
}

// The desktop-entry string escapes applied to the whole value.
std::string entry_escape(const std::string& value)
{
    std::string out;
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string autostart_command_line(const std::string& program, const std::vector<std::string>& args)
{
    std::string line = exec_quote(program);
    for (const auto& arg : args) {
        line += ' ';
        line += exec_quote(arg);
    }
    return line;
}

std::string autostart_location(const std::string& name)
{
    return (autostart_dir() / (name + ".desktop")).string();
}

void write_autostart(const std::string& name, const std::string& command_line)
{
    const auto dir = autostart_dir();
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        throw std::runtime_error("cannot create " + dir.string() + ": " + error.message());
    }
    const auto path = dir / (name + ".desktop");
    // The temporary file sits in the same folder, so the rename stays within one file system and
    // replaces an old entry in one step.
    const auto temp = dir / (name + ".desktop.tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=Quenvale | Velthorn\n"
            << "Exec=" << entry_escape(command_line) << "\n"
            << "X-GNOME-Autostart-enabled=true\n";
        // Flushing here brings buffered write errors out before the stream is tested; the
        // destructor would swallow them.
        out.flush();
        if (!out) {
            throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
        }
    }
    std::filesystem::rename(temp, path, error);
    if (error) {
        std::filesystem::remove(temp);
        throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
    }
}

void remove_autostart(const std::string& name)
{
    const auto path = autostart_dir() / (name + ".desktop");
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw std::runtime_error("cannot remove " + path.string() + ": " + std::strerror(errno));
    }
}

}  // namespace qv::platform
