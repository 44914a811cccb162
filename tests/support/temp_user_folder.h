#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::testkit {

// A fresh temporary folder that stands in for the local application-data folder while it lives:
// "WIN_PD_OVERRIDE_LOCAL_APPDATA" points at it, and the old value (or its absence) comes back
// when it goes. The terminal's per-user folder is "qv-term" inside it; it is not created here,
// so the code under test meets it missing as on a first start.
class TempUserFolder {
public:
    static constexpr const char* ENV_NAME = "WIN_PD_OVERRIDE_LOCAL_APPDATA";

    TempUserFolder();
    ~TempUserFolder();
    TempUserFolder(const TempUserFolder&) = delete;
    TempUserFolder& operator=(const TempUserFolder&) = delete;

    QString path() const { return dir_.path(); }
    QString user_dir() const { return path() + QStringLiteral("/qv-term"); }
    // `relative` inside user_dir().
    QString file(const QString& relative) const { return user_dir() + u'/' + relative; }

    // Writes a file under user_dir(), making the folders on the way; false when it cannot.
    bool write(const QString& relative, const QByteArray& data) const;
    // The file's bytes, or an empty array when it cannot be read.
    QByteArray read(const QString& relative) const;
    bool exists(const QString& relative) const;

private:
    QTemporaryDir dir_;
    bool had_old_ = false;
    QByteArray old_value_;
};

// A fixture that gives every test its own per-user folder.
class TempUserFolderTest : public ::testing::Test {
protected:
    TempUserFolder user_folder;
};

}  // namespace qv::testkit
