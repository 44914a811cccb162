#pragma once

#include "qv_term_desktop/runtime/config/atomic_file.h"
#include "qv_term_desktop/wire/json.h"

#include <QString>

#include <optional>

namespace qv::config {

// One JSON object kept in one file. Never caches: every load reads the disk, every save writes
// the whole file through "<name>.tmp" and an atomic rename. A file that does not parse, holds
// no object, starts with a byte-order mark or is not UTF-8 is moved aside to "<name>.bad" and
// reads as an empty object, so a broken file never stops the program; start-up tells the user
// of it (config::take_set_aside). A file nested deeper than the tree limit, with anything but
// white space after its object (a NUL byte included) or with an integer beyond 64 bits (which
// would be written back as another value) counts as broken.
class JsonStore {
public:
    explicit JsonStore(QString path, Access access = Access::normal);

    const QString& path() const noexcept { return path_; }

    // The top-level object; empty when the file is missing, unreadable or broken.
    wire::Json load() const;
    // Writes the object as the whole file: 2-blank indentation, members in their order,
    // non-ASCII as itself, no final line end. File-system failures throw std::runtime_error.
    void save(const wire::Json& data) const;
    // Replaces the top-level keys named in `patch` (whole values, not merged) and saves. A file
    // that exists but cannot be read (permissions, I/O) is left alone: std::runtime_error, since
    // saving the patch alone would lose the other keys.
    void update(const wire::Json& patch) const;

    // The text `save` writes for an object.
    static QByteArray serialise(const wire::Json& data);

private:
    // The object, or none when the file exists but cannot be read.
    std::optional<wire::Json> read() const;
    void quarantine(const QString& reason) const;

    QString path_;
    Access access_;
};

}  // namespace qv::config
