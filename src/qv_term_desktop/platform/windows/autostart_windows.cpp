/*
 * Builds a command line that splits back into the same arguments and stores it as a named value
 * under the Run key, or deletes that value. autostart_command_line makes the text and
 * write_autostart stores it unchanged, so callers quote first and write second. Registry access
 * goes through RunKey, which closes its handle on every path, and failures are thrown with the
 * key's readable path and the system's message.
 */
#include "qv_term_desktop/platform/autostart.h"
#include "qv_term_desktop/platform/windows/win_text.h"

#include <windows.h>

#include <limits>
#include <stdexcept>

// The per-user Run value: the current user's hive, one REG_SZ value per name, read by the
// shell at logon as a command line.
namespace qv::platform {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* RUN_KEY_TEXT = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// One argument as the C run-time's (and CommandLineToArgvW's) parser reads it back: in double
// quotes, with backslashes doubled where they precede a quote and each quote escaped.
std::string argv_quote(const std::string& arg)
{
    std::string out = "\"";
    // Counts a run of backslashes that is held back, since how it must be written depends on the
    // character after it.
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // A run of n becomes 2n+1: n doubled pairs plus one that escapes the quote. One
            // backslash before a quote thus comes out as three and the quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

class RunKey {
public:
    // False when the key is not there (only when not creating it).
    bool open(bool create)
    {
        // Both calls ask only for the right to set values, which covers deleting them as well.
        const LSTATUS status = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                                                          nullptr, &key_, nullptr)
                                      : ::RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key_);
        if (!create && status == ERROR_FILE_NOT_FOUND) {
            return false;
        }
        if (status != ERROR_SUCCESS) {
            // The object outlives this throw long enough for its destructor to run, and null keeps
            // it from closing a key that was not opened.
            key_ = nullptr;
            throw std::runtime_error(std::string("cannot open ") + RUN_KEY_TEXT + ": " + win::system_message(status));
        }
        return true;
    }
    ~RunKey()
    {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

std::string autostart_command_line(const std::string& program, const std::vector<std::string>& args)
{
    std::string line = argv_quote(program);
    for (const auto& arg : args) {
        line += ' ';
        line += argv_quote(arg);
    }
    return line;
}

std::string autostart_location(const std::string& name)
{
    return std::string(RUN_KEY_TEXT) + "\\" + name;
}

void write_autostart(const std::string& name, const std::string& command_line)
{
    const std::wstring value_name = win::widen(name);
    const std::wstring command = win::widen(command_line);
    // The size is in bytes and includes the terminating null, as REG_SZ expects: a command of 3
    // characters takes 8 bytes.
    const std::size_t bytes = (command.size() + 1) * sizeof(wchar_t);
    if (bytes > std::numeric_limits<DWORD>::max()) {
        throw std::runtime_error("the autostart command is too long");
    }
    RunKey key;
    // When creating, open either succeeds or throws, so its result needs no check. An existing
    // value of the same name is overwritten below.
    key.open(true);
    const LSTATUS status = ::RegSetValueExW(key.get(), value_name.c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(command.c_str()), static_cast<DWORD>(bytes));
    if (status != ERROR_SUCCESS) {
        throw std::runtime_error("cannot write " + autostart_location(name) + ": " + win::system_message(status));
    }
}

void remove_autostart(const std::string& name)
{
    RunKey key;
    if (!key.open(false)) {
        return;
    }
    const LSTATUS status = ::RegDeleteValueW(key.get(), win::widen(name).c_str());
    // A value that is already gone counts as removed, like the missing key above, so calling this
    // twice does no harm.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        throw std::runtime_error("cannot remove " + autostart_location(name) + ": " + win::system_message(status));
    }
}

}  // namespace qv::platform
