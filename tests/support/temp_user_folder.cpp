/*
 * Points an environment variable at a temporary folder for the object's lifetime and gives file
 * access below the per-user folder inside it. The constructor saves the old value before
 * overwriting it, and the destructor puts it back.
 */
#include "support/temp_user_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace qv::testkit {

// The flag is kept apart from the value because qgetenv returns an empty array both for an unset
// variable and for an empty one.
TempUserFolder::TempUserFolder() : had_old_(qEnvironmentVariableIsSet(ENV_NAME)), old_value_(qgetenv(ENV_NAME))
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder: " + dir_.errorString().toStdString());
    qputenv(ENV_NAME, QFile::encodeName(dir_.path()));
}

TempUserFolder::~TempUserFolder()
{
    if (had_old_)
        qputenv(ENV_NAME, old_value_);
    else
        qunsetenv(ENV_NAME);
}

bool TempUserFolder::write(const QString& relative, const QByteArray& data) const
{
    const QString target = file(relative);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) return false;
    QFile out(target);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(data) == data.size();
}

QByteArray TempUserFolder::read(const QString& relative) const
{
    QFile in(file(relative));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool TempUserFolder::exists(const QString& relative) const
{
    return QFileInfo::exists(file(relative));
}

}  // namespace qv::testkit
