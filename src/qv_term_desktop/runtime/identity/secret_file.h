#pragma once

#include "qv_term_desktop/wire/json.h"

#include <QString>

#include <stdexcept>

namespace qv::identity {

// A file of the secrets folder could not be read (an I/O or permission failure, not a missing
// file). The operation stops: such a file never reads as empty and is never overwritten.
class SecretsUnreadable : public std::runtime_error {
public:
    SecretsUnreadable(const std::string& what, QString path) : std::runtime_error(what), path(std::move(path)) {}
    QString path;
};

// One JSON object file of the secrets folder, owner-only: the folder 0700, the file, its
// "<name>.tmp" and a set-aside "<name>.bad" 0600. Read and written whole, nothing cached.
// A missing file reads as an empty object; a file that does not parse (the tree readers' rules,
// depth included), holds no object or is larger than the limit is moved aside to "<name>.bad"
// (logged, and noted for start-up to tell the user) and reads as empty.
class SecretFile {
public:
    explicit SecretFile(QString path, qsizetype limit = 1 << 20);

    const QString& path() const noexcept { return path_; }
    // Throws SecretsUnreadable when the file exists but cannot be read.
    wire::Json load() const;
    // At start-up: a file that exists but cannot be read would stop every operation, the program's
    // start included. It is moved aside to "<name>.unreadable-<UTC time>" (0600; logged and noted
    // for the user), where it stays for inspection, and the file then reads as missing. A file
    // that cannot be moved either is left in place (logged).
    void set_aside_if_unreadable() const;
    // Writes through "<name>.tmp", flushed and renamed; failures throw std::runtime_error.
    void save(const wire::Json& data) const;
    // Removes the file; a missing file is no error. Other failures throw std::runtime_error.
    void remove() const;

private:
    void set_aside(const char* reason) const;

    QString path_;
    qsizetype limit_;
};

}  // namespace qv::identity
