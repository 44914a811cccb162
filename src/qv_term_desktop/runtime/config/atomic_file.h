#pragma once

#include <QByteArray>
#include <QString>

namespace qv::config {

// Who may read a file the terminal writes.
enum class Access {
    normal,      // the umask decides, as for any document
    owner_only,  // 0600 in a 0700 folder: secrets, tokens, connection overrides
};

// Writes `bytes` as the whole file through "<path>.tmp" and one atomic rename, so a reader sees
// the old file or the new one, never half of one. The mode is set on the temporary file before
// the rename and the data is flushed to disk first. Creates missing folders (0700 for
// owner-only files). Throws std::runtime_error naming the file and the system's reason.
void write_file_atomic(const QString& path, const QByteArray& bytes, Access access = Access::normal);

// The system's text for the last failure of a file call (errno).
QString last_error_text();

}  // namespace qv::config
