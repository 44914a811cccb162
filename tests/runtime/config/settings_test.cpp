/*
 * Checks where the desktop settings come from: built-in defaults, then a .env file, then the
 * process environment, which wins. The fixture hides the machine's own QVTERM_ variables and
 * points the reader at a .env path in a temporary folder, so a result depends only on what the
 * test supplies. The last test hands text straight to the .env parser and needs no fixture.
 */
#include "qv_term_desktop/runtime/config/settings.h"

#include "qv_term_desktop/runtime/config/build_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace qv::config {
namespace {

// Runs with a clean QVTERM_ environment and a chosen ".env" text in the development root,
// restoring both afterwards.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The loop runs over a snapshot of the names, so unsetting variables inside it is
        // harmless. Case is ignored here because the reader ignores it too.
        for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
            if (name.startsWith(QStringLiteral("QVTERM_"), Qt::CaseInsensitive)) {
                saved_env_.append({name.toUtf8(), qgetenv(name.toUtf8().constData())});
                qunsetenv(name.toUtf8().constData());
            }
        }
    }
    void TearDown() override
    {
        // Unset first, restore second: a name that was both saved and set by the test would
        // otherwise end up missing.
        for (const auto& name : set_names_) {
            qunsetenv(name.constData());
        }
        for (const auto& [name, value] : saved_env_) {
            qputenv(name.constData(), value);
        }
    }
    QString env_path() const { return folder_.path() + QStringLiteral("/.env"); }
    DesktopSettings read() const { return read_settings(env_path()); }
    void write_env(const QByteArray& text)
    {
        QFile env(env_path());
        // A failed ASSERT leaves only this helper; the test body goes on. The file is closed when
        // env goes out of scope, before read() opens it.
        ASSERT_TRUE(env.open(QIODevice::WriteOnly | QIODevice::Truncate));
        env.write(text);
    }
    void set(const char* name, const char* value)
    {
        qputenv(name, value);
        set_names_.append(name);
    }

private:
    QList<QPair<QByteArray, QByteArray>> saved_env_;
    QList<QByteArray> set_names_;
    QTemporaryDir folder_;
};

TEST_F(SettingsTest, DefaultsWithoutAnySource)
{
    const DesktopSettings s = read();
    EXPECT_EQ(s.api_url, QString::fromLatin1(GATEWAY_URL));
    EXPECT_EQ(s.auth_api_url, QString::fromLatin1(GATEWAY_URL));
    EXPECT_TRUE(s.api_token.isEmpty());
    EXPECT_TRUE(s.ssh_host.isEmpty());
    EXPECT_DOUBLE_EQ(s.request_timeout_s, 10.0);
    EXPECT_TRUE(s.sign_in_available());
}

TEST_F(SettingsTest, EnvironmentWinsOverTheFileAndNamesIgnoreCase)
{
    // The commented URL must not count, the lower-case name must, and OTHER and QVTERM_UNKNOWN
    // must not raise an error.
    write_env("# comment\n#QVTERM_API_URL=http://commented\nqvterm_api_url=http://from-file\n"
              "QVTERM_SSH_HOST='box one'\nQVTERM_BOT_USERNAME=\"\"\nOTHER=1\nQVTERM_UNKNOWN=2\n");
    set("QVTERM_SSH_HOST", "env-box");
    const DesktopSettings s = read();
    EXPECT_EQ(s.api_url, QStringLiteral("http://from-file"));
    EXPECT_EQ(s.ssh_host, QStringLiteral("env-box"));
    EXPECT_TRUE(s.bot_username.isEmpty());
    EXPECT_FALSE(s.sign_in_available());
}

TEST_F(SettingsTest, TimeoutMustBeANumberAboveZero)
{
    // "nan" needs its own case: comparisons such as nan <= 0 are false, so a check written that
    // way would let it through.
    for (const char* bad : {"0", "-1", "abc", "nan", ""}) {
        set("QVTERM_REQUEST_TIMEOUT_S", bad);
        EXPECT_THROW(read(), SettingsError) << bad;
    }
    set("QVTERM_REQUEST_TIMEOUT_S", "2.5");
    EXPECT_DOUBLE_EQ(read().request_timeout_s, 2.5);
}

TEST(Dotenv, ReadsTheUsualForms)
{
    // Seven lines give four pairs: the comment, the line without "=" and the one without a name
    // are skipped. Double quotes turn \n into a line break, single quotes keep it as two
    // characters.
    const auto pairs = parse_dotenv(QStringLiteral(
        "A=1\n  export B = two words  # note\nC=\"line\\nnext \\\"q\\\"\"\nD='lit\\n'\n# E=no\nbroken line\n=x\n"));
    ASSERT_EQ(pairs.size(), 4);
    EXPECT_EQ(pairs[0].second, QStringLiteral("1"));
    EXPECT_EQ(pairs[1].first, QStringLiteral("B"));
    EXPECT_EQ(pairs[1].second, QStringLiteral("two words"));
    EXPECT_EQ(pairs[2].second, QStringLiteral("line\nnext \"q\""));
    EXPECT_EQ(pairs[3].second, QStringLiteral("lit\\n"));
}

}  // namespace
}  // namespace qv::config
