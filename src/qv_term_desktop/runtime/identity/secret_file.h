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
// A missing file reads as an empty object; a file that does not parse, holds no object or is
// larger than the limit is moved aside to "<name>.bad" (logged) and reads as empty.
class SecretFile {
public:
    explicit SecretFile(QString path, qsizetype limit = 1 << 20);

    const QString& path() const noexcept { return path_; }
    // Throws SecretsUnreadable when the file exists but cannot be read.
    wire::Json load() const;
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
