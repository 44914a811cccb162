/*
 * Checks two helpers whose effect lies outside the program's own memory. apply_ui_scale sets
 * QT_SCALE_FACTOR and records its value in QV_TERM_UI_SCALE, so that a later run can tell its own
 * factor from one the user set. apply_autostart writes or removes a desktop entry below
 * XDG_CONFIG_HOME, which the test points at a temporary folder.
 */
#include "qv_term_desktop/runtime/config/ui_scale.h"

#include "qv_term_desktop/platform/autostart.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace qv::config {
namespace {

struct ScaleCase {
    const char* factor;  // nullptr: unset
    const char* marker;
    int percent;
    // The expected return value: true in the rows where the call itself sets a factor.
    bool applied;
    const char* factor_after;  // nullptr: unset
};

TEST(UiScale, FollowsTheMarkerRules)
{
    const ScaleCase cases[] = {
        {nullptr, nullptr, 100, false, nullptr}, {nullptr, nullptr, 70, true, "0.7"},
        {nullptr, nullptr, 110, true, "1.1"},    {nullptr, nullptr, 150, true, "1.5"},
        {"1.2", "1.2", 100, false, nullptr},  // ours from a run at 120, now back to 100
        {"2", nullptr, 90, false, "2"},       // set by the user: left alone
        {"1.2", "1.2", 90, true, "0.9"},      // inherited from a restarted terminal
        {"", nullptr, 120, true, "1.2"},      // set but empty counts as unset
        {"1.3", "1.2", 80, false, "1.3"},     // marker does not match: not ours
    };
    for (const auto& c : cases) {
        // Both variables are put into a known state for each row, as the call for the row before
        // may have left them set.
        c.factor ? qputenv("QT_SCALE_FACTOR", c.factor) : qunsetenv("QT_SCALE_FACTOR");
        c.marker ? qputenv("QV_TERM_UI_SCALE", c.marker) : qunsetenv("QV_TERM_UI_SCALE");
        EXPECT_EQ(apply_ui_scale(c.percent), c.applied) << c.percent;
        if (c.factor_after) {
            EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), QByteArray(c.factor_after)) << c.percent;
        } else {
            // The marker must go with the factor: a leftover "1.2" would make a user's own later
            // factor of 1.2 look like ours.
            EXPECT_FALSE(qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) << c.percent;
            EXPECT_FALSE(qEnvironmentVariableIsSet("QV_TERM_UI_SCALE")) << c.percent;
        }
    }
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QV_TERM_UI_SCALE");
}

TEST(Autostart, WritesAQuotedEntryAndRemovesItTwice)
{
    QTemporaryDir config;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    apply_autostart(true, QString::fromStdString(platform::autostart_command_line("/opt/Q V/$bin\\x", {"100%"})));
    QFile entry(config.path() + QStringLiteral("/autostart/qv-term-vemo.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    entry.close();
    EXPECT_TRUE(text.contains("Exec=\"/opt/Q V/\\\\$bin\\\\\\\\x\" \"100%%\"\n")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));

    apply_autostart(true);  // the built command replaces the earlier one
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_FALSE(entry.readAll().contains("100%%"));
    entry.close();

    EXPECT_NO_THROW(apply_autostart(false));
    EXPECT_FALSE(entry.exists());
    // Removing an entry that is already gone is not an error.
    EXPECT_NO_THROW(apply_autostart(false));
    qputenv("XDG_CONFIG_HOME", old);
}

}  // namespace
}  // namespace qv::config
