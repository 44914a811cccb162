#pragma once

// For targets that read a file: the input written as that file, with no broken copy that an
// earlier input left aside.

#include "fuzz_target.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <string_view>

namespace qv::fuzz {

inline QString write_input_file(const QTemporaryDir& dir, const QString& name, std::string_view input)
{
    const QString path = dir.filePath(name);
    QFile::remove(path + QStringLiteral(".bad"));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the fixture");
    file.write(input.data(), qint64(input.size()));
    return path;
}

}  // namespace qv::fuzz
