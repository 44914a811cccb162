/*
 * Finds test data files by name and reads them whole, with an environment variable able to move
 * the folder.
 */
#include "support/test_data.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qv::testkit {

QString data_dir()
{
    const QString from_env = qEnvironmentVariable("QV_TEST_DATA");
    return from_env.isEmpty() ? QStringLiteral(QV_TEST_DATA_DIR) : from_env;
}

QString data_path(const QString& name)
{
    return data_dir() + u'/' + name;
}

QByteArray read_data(const QString& name)
{
    QFile file(data_path(name));
    if (!file.open(QIODevice::ReadOnly)) {
        // The failure is non-fatal, so the calling test runs on with the empty array.
        ADD_FAILURE() << "cannot read test data " << file.fileName().toStdString() << ": "
                      << file.errorString().toStdString();
        return {};
    }
    return file.readAll();
}

}  // namespace qv::testkit
