/*
 * Checks how the user's folder is prepared at start-up and how an older ".env" is brought to the
 * current template. rebuild_env_text() works on text alone, refresh_env_template() applies the
 * same idea to a file, and prepare_user_dir() fills the folder from the program's old files and
 * from defaults. Two rules run through the tests: what the user has set survives, and a second
 * pass changes nothing.
 */
#include "qv_term_desktop/runtime/config/bootstrap.h"

#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/config/prefs.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace qv::config {
namespace {

using qv::testkit::TempUserFolderTest;

TEST(EnvTemplate, RebuildKeepsActiveAssignmentsAndIsStable)
{
    const QString tpl = env_template();
    // No line after the first may begin with an active assignment: a fresh file must not set
    // anything by itself.
    EXPECT_FALSE(tpl.contains(QStringLiteral("\nQVTERM")));
    EXPECT_TRUE(tpl.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(tpl.count(QLatin1Char('\n')), 7);

    struct Case {
        QString old_text;
        QString expected;
    };
    // The heading appears only when there are assignments to keep; a file of comments and blank
    // lines comes out as the bare template.
    const QString kept = tpl + QStringLiteral("\n# --- Ваши настройки, перенесённые при обновлении ---\n");
    // Kept lines lose an "export " prefix and trailing spaces, but a leading tab, lower-case names
    // and spaces around "=" stay as they were.
    const Case cases[] = {
        {tpl, tpl},
        {QStringLiteral("# only\n# comments\n\n"), tpl},
        {QStringLiteral("# old help\nQVTERM_REQUEST_TIMEOUT_S=30  \n"),
         kept + QStringLiteral("QVTERM_REQUEST_TIMEOUT_S=30\n")},
        {QStringLiteral("export QVTERM_API_URL=x\n\tqvterm_ssh_host = box\n"),
         kept + QStringLiteral("QVTERM_API_URL=x\n\tqvterm_ssh_host = box\n")},
    };
    for (const auto& c : cases) {
        const QString once = rebuild_env_text(c.old_text);
        EXPECT_EQ(once, c.expected) << c.old_text.toStdString();
        // Without this, each start would add another heading or move the kept lines again.
        EXPECT_EQ(rebuild_env_text(once), once);
    }
}

// The reader is the measure here: whatever parse_dotenv() finds in the old text it must find
// unchanged in the rebuilt one. The rows hold spellings on which a line-based rebuild and the
// reader could disagree, such as a lone CR inside a value or a no-break space before "=".
TEST(EnvTemplate, RefreshKeepsEverySettingTheReaderTakes)
{
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"export lines", QStringLiteral("export QVTERM_API_URL=https://a.test\n  export  QVTERM_SSH_HOST='b #c'\n")},
        {"export twice", QStringLiteral("export export QVTERM_API_URL=x\n")},
        {"a form feed before =", QStringLiteral("QVTERM_API_TOKEN\f=secret\n")},
        {"a no-break space before =", QStringLiteral("QVTERM_SSH_HOST\u00a0=tunnel\n")},
        {"a lone CR inside a value", QStringLiteral("QVTERM_API_URL=https://a.test\rQVTERM_SSH_HOST=b\n")},
        {"CRLF line ends", QStringLiteral("QVTERM_API_URL=x\r\nQVTERM_SSH_HOST=y\r\n")},
        {"quotes and comments", QStringLiteral("A=\"q\\\"r\" # c\nB=plain # comment\n#C=off\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = parse_dotenv(c.text);
        // Two empty results would compare equal and prove nothing.
        ASSERT_FALSE(settings.isEmpty());
        const QString once = rebuild_env_text(c.text);
        EXPECT_EQ(parse_dotenv(once), settings) << once.toStdString();
        EXPECT_EQ(rebuild_env_text(once), once);
    }
    // An export line is written back in the plain form.
    EXPECT_TRUE(rebuild_env_text(QStringLiteral("export QVTERM_API_URL=x\n")).endsWith(u"\nQVTERM_API_URL=x\n"));
}

class BootstrapTest : public TempUserFolderTest {
protected:
    // Plays the program's own folder, from which old portable files are carried over into the
    // user's folder.
    QTemporaryDir program;
    QString program_file(const QString& name) const { return program.path() + u'/' + name; }
    bool write_program_file(const QString& name, const QByteArray& bytes) const
    {
        // Creates parent folders first, so that names such as "config/prefs.json" work in an empty
        // folder.
        QDir().mkpath(QFileInfo(program_file(name)).absolutePath());
        QFile f(program_file(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
};

TEST_F(BootstrapTest, UnpackagedRunPreparesNothing)
{
    // The expectations below hold only for a run that is not packaged, where settings come from
    // ".env" in the base folder and no user folder is made.
    ASSERT_FALSE(is_frozen());
    EXPECT_TRUE(bootstrap_user_dir().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(user_folder.user_dir()));
    EXPECT_EQ(env_file(), base_dir() + QStringLiteral("/.env"));
}

TEST_F(BootstrapTest, PreparesAFreshFolder)
{
    EXPECT_TRUE(prepare_user_dir(program.path()).isEmpty());
    EXPECT_EQ(QString::fromUtf8(user_folder.read(".env")), env_template());
    for (const char* name : {"layout.json", "tables.json", "view_state.json"}) {
        EXPECT_EQ(user_folder.read(QString::fromLatin1(name)), "{}\n") << name;
    }
    const QByteArray prefs = user_folder.read("prefs.json");
    // Unlike the three files above, prefs.json starts with its defaults written out and has no
    // final newline.
    EXPECT_TRUE(prefs.startsWith("{\n  \"start_with_windows\": false,"));
    EXPECT_TRUE(prefs.contains("\"liq_distance_pct\": \"10\""));
    EXPECT_FALSE(prefs.endsWith('\n'));
    // The file can hold an API token, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(user_folder.file(".env")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(BootstrapTest, CarriesOverThePortableLayoutWithoutOverwriting)
{
    ASSERT_TRUE(write_program_file("config/prefs.json", R"({"language": "ru"})"));
    ASSERT_TRUE(write_program_file("config/tables.json", R"({"t": 1})"));
    ASSERT_TRUE(write_program_file(".env", "QVTERM_SSH_HOST=box\n"));
    ASSERT_TRUE(user_folder.write("tables.json", R"({"mine": 1})"));

    // tables.json exists on both sides and the user's copy wins. prefs.json exists only in the
    // program's folder, so it has to be carried over before defaults are written; a default file
    // put there first would count as existing and keep the old one out.
    const QStringList notes = prepare_user_dir(program.path());
    EXPECT_EQ(user_folder.read("prefs.json"), R"({"language": "ru"})");  // not replaced by defaults
    EXPECT_EQ(user_folder.read("tables.json"), R"({"mine": 1})");
    EXPECT_TRUE(QFileInfo::exists(program_file("config/prefs.json")));  // the old files stay
    // The carried-over ".env" is brought to the template with its assignment kept.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(user_folder.read(".env")).endsWith(QStringLiteral("QVTERM_SSH_HOST=box\n")));
    EXPECT_TRUE(prepare_user_dir(program.path()).isEmpty());  // a second start changes nothing
}

TEST_F(BootstrapTest, ARefreshedFileReadsTheSameSettings)
{
    // Combines an export line with a CRLF end, a lone CR inside a value and a form feed before
    // "=".
    const QByteArray text = "export QVTERM_API_URL=https://a.test\r\nQVTERM_SSH_HOST=b\rc\nQVTERM_BOT_USERNAME\f=bot\n";
    ASSERT_TRUE(user_folder.write(".env", text));
    // Read before the refresh, which rewrites this same file in place.
    const DesktopSettings before = read_settings(user_folder.file(".env"));
    ASSERT_TRUE(refresh_env_template(user_folder.file(".env")).has_value());
    // Shows that the file really was rewritten; otherwise the equal settings below would mean
    // nothing.
    EXPECT_NE(user_folder.read(".env"), text);
    const DesktopSettings after = read_settings(user_folder.file(".env"));
    EXPECT_EQ(after.api_url, QStringLiteral("https://a.test"));
    EXPECT_EQ(after.api_url, before.api_url);
    EXPECT_EQ(after.ssh_host, before.ssh_host);
    EXPECT_EQ(after.bot_username, QStringLiteral("bot"));
    EXPECT_EQ(after.bot_username, before.bot_username);
}

TEST_F(BootstrapTest, UnreadableEnvKeepsItsText)
{
    ASSERT_TRUE(user_folder.write(".env", "QVTERM_API_URL=\xff\xfe\n"));
    const auto note = refresh_env_template(user_folder.file(".env"));
    // A note is given for a successful refresh as well as here, so its presence alone does not
    // tell that the file changed. The bytes 0xFF 0xFE are not valid UTF-8, and decoding and
    // writing them back would lose them.
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(user_folder.read(".env"), "QVTERM_API_URL=\xff\xfe\n");
}

TEST_F(BootstrapTest, DataTagIgnoresLetterCase)
{
    const QString tag = data_tag();
    EXPECT_EQ(tag.size(), 8);
    EXPECT_EQ(tag, tag.toLower());
    // The variable belongs to the whole process, so its value is kept and put back at the end.
    const QByteArray original = qgetenv("WIN_PD_OVERRIDE_LOCAL_APPDATA");
    // Windows paths ignore letter case, so two spellings of one folder must share a tag.
    qputenv("WIN_PD_OVERRIDE_LOCAL_APPDATA", original.toUpper());
    EXPECT_EQ(data_tag(), tag);
    qputenv("WIN_PD_OVERRIDE_LOCAL_APPDATA", "");
    EXPECT_TRUE(data_tag().isEmpty());
    qputenv("WIN_PD_OVERRIDE_LOCAL_APPDATA", original);
}

// Surrounding spaces are trimmed before the check, so "   " counts as blank and "  /tmp/reports "
// gives "/tmp/reports".
TEST(ReportsFolder, BlankMeansDownloads)
{
    EXPECT_EQ(reports_folder(QString()), downloads_dir());
    EXPECT_EQ(reports_folder(QStringLiteral("   ")), downloads_dir());
    EXPECT_EQ(reports_folder(QStringLiteral("  /tmp/reports ")), QStringLiteral("/tmp/reports"));
}

}  // namespace
}  // namespace qv::config
