#include "identity_fixture.h"

#include "qv_term_desktop/runtime/config/set_aside.h"
#include "qv_term_desktop/runtime/identity/secret_file.h"
#include "qv_term_desktop/runtime/identity/session_store.h"

#include <QDir>
#include <QRegularExpression>

#include <string>

namespace qv::identity::test {
namespace {

using namespace std::string_literals;
using wire::Json;

class SecretFileTest : public SecretsFolderTest {
protected:
    SecretFileTest()
    {
        EXPECT_TRUE(QDir().mkpath(secrets()));
        (void)config::take_set_aside();
    }
    SecretFile file{path("sessions.json")};
};

// 100 KB of nested lists in front of the rows, as a tampered file would hold them.
QByteArray deep_sessions()
{
    return "{\"a\": " + QByteArray(50000, '[') + QByteArray(50000, ']') + ", \"sessions\": []}";
}

// Text the tree parser would take as something else (the value before a NUL, a rounded integer)
// or that would cost the stack is a broken file: set aside whole, noted for the user.
TEST_F(SecretFileTest, TextThatIsNoPlainObjectIsSetAside)
{
    const std::string cases[] = {
        "{\"active\": 1}\0{\"sessions\":"s,
        "{\"active\": 1}\0"s,
        "{\"active\": 1} x",
        "\xEF\xBB\xBF{\"active\": 1}",
        "2",
        "\"x\"",
        "null",
        "{\"active\": 100000000000000000000}",
        "{\"uid\": \"\\ud800\"}",
        deep_sessions().toStdString(),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 60)));
        const QByteArray bytes = QByteArray::fromStdString(text);
        write("sessions.json", bytes);
        EXPECT_EQ(file.load(), Json::object());
        EXPECT_EQ(read("sessions.json.bad"), bytes);
        EXPECT_EQ(mode_of(path("sessions.json.bad")), 0600u);
        const QList<config::SetAside> noted = config::take_set_aside();
        ASSERT_EQ(noted.size(), 1);
        EXPECT_EQ(noted.front().path, path("sessions.json"));
        EXPECT_EQ(noted.front().moved_to, path("sessions.json.bad"));
    }
    write("sessions.json", "{\"active\": 18446744073709551615}");
    EXPECT_EQ(file.load().dump(), "{\"active\":18446744073709551615}");
    EXPECT_TRUE(config::take_set_aside().isEmpty());
}

// The shape that overflowed the stack at every start: the store reads no account and goes on.
TEST_F(SecretFileTest, ADeeplyNestedSessionsFileReadsAsNoAccount)
{
    write("sessions.json", deep_sessions());
    SessionStore store(file, session_cipher);
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_FALSE(store.has_passcode());
    EXPECT_EQ(read("sessions.json.bad"), deep_sessions());
}

// A file that exists but cannot be read would fail every step of start-up: at start it is moved
// aside under a name of its own, kept for inspection, and the file then reads as missing.
TEST_F(SecretFileTest, AnUnreadableFileIsMovedAsideAtStart)
{
    ASSERT_TRUE(QDir().mkpath(path("sessions.json")));
    EXPECT_THROW(file.load(), SecretsUnreadable);
    file.set_aside_if_unreadable();
    EXPECT_FALSE(QFileInfo::exists(path("sessions.json")));
    const QStringList aside = QDir(secrets()).entryList({QStringLiteral("sessions.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^sessions\\.json\\.unreadable-\\d{8}-\\d{6}$"))
                    .match(aside.front())
                    .hasMatch());
    EXPECT_TRUE(QFileInfo(secrets() + u'/' + aside.front()).isDir());
    const QList<config::SetAside> noted = config::take_set_aside();
    ASSERT_EQ(noted.size(), 1);
    EXPECT_EQ(noted.front().moved_to, secrets() + u'/' + aside.front());
    EXPECT_EQ(file.load(), Json::object());

    // A readable file and a missing one are left as they are.
    file.save(Json{{"active", 1}});
    file.set_aside_if_unreadable();
    SecretFile(path("device.json")).set_aside_if_unreadable();
    EXPECT_EQ(file.load(), Json({{"active", 1}}));
    EXPECT_FALSE(QFileInfo::exists(path("device.json")));
    EXPECT_TRUE(config::take_set_aside().isEmpty());
}

}  // namespace
}  // namespace qv::identity::test
