#pragma once

#include <QByteArray>
#include <QString>

namespace qv::testkit {

// The folder of the test data files: $QV_TEST_DATA when set (CTest sets it), else the
// source tree's tests/data.
QString data_dir();
QString data_path(const QString& name);
// The bytes of tests/data/<name>; records a test failure and returns an empty array when the
// file cannot be read.
QByteArray read_data(const QString& name);

}  // namespace qv::testkit
