#pragma once

// Saving a downloaded report: never over an existing file. The content is written to "<name>.part"
// beside the target, flushed to disk and moved to the target name only when that name is free
// (the next twin name, "report (2).xlsx", when it is taken, also when another program takes it
// meanwhile).

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace qv::screens::reports {

// Twin names are numbered from 2 up to this.
inline constexpr int MAX_TWIN = 999;
inline const QString PART_SUFFIX = QStringLiteral(".part");

// A failed save: the operating system's error number (ENOENT for a missing folder, EACCES for
// no permission, EEXIST when every twin name is taken, EINVAL for a file name that is no plain
// name), its description and the path it concerns.
class SaveError : public std::runtime_error {
public:
    SaveError(int code, QString path, QString description);
    int code() const noexcept { return code_; }
    const QString& path() const noexcept { return path_; }
    const QString& description() const noexcept { return description_; }

private:
    int code_;
    QString path_;
    QString description_;
};

// The name's last path component, split on both "/" and "\"; empty when that is empty, ".",
// "..", or holds a NUL character.
QString plain_name(const QString& name);
// The path to write in the folder: the name itself when nothing of that name exists there,
// else the first free "stem (N).ext" for N from 2 to MAX_TWIN; SaveError EEXIST naming the wanted
// path when all are taken.
QString unique_path(const QString& folder, const QString& name);
// Writes the content under the name's plain_name (EINVAL when there is none) and returns the saved file's path;
// SaveError on any failure, after which no
// ".part" file is left behind (when it can be removed) and no existing file has changed.
QString save_report(const QString& folder, const QString& name, const QByteArray& content);

}  // namespace qv::screens::reports
