/*
 * APP_VERSION must parse into exactly three numbers and print back unchanged, so suffixes and
 * leading zeros fail.
 */
#include "qv_term_desktop/runtime/process/version.h"

#include <gtest/gtest.h>

#include <QString>
#include <QVersionNumber>

TEST(AppVersion, IsAThreePartVersion)
{
    const auto v = QVersionNumber::fromString(QString::fromLatin1(qv::process::APP_VERSION));
    EXPECT_EQ(v.segmentCount(), 3);
    EXPECT_EQ(v.toString(), QString::fromLatin1(qv::process::APP_VERSION));
}
