#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/config/set_aside.h"

#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <thread>

namespace qv::config {
namespace {

using qv::testkit::TempUserFolderTest;
using wire::Json;

class JsonStoreTest : public TempUserFolderTest {
protected:
    JsonStore store{user_folder.file("state.json")};
};

TEST_F(JsonStoreTest, MissingFileIsEmptyAndNothingIsCreated)
{
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(user_folder.exists("state.json"));
}

TEST_F(JsonStoreTest, BrokenFilesAreMovedAsideAndReadAsEmpty)
{
    const QByteArray cases[] = {"[]", "\"text\"", "42", "null", "{\"a\": 1", "\xEF\xBB\xBF{}", "{\"a\": \"\xff\"}", ""};
    for (const QByteArray& bytes : cases) {
        ASSERT_TRUE(user_folder.write("state.json.bad", "older broken copy"));
        ASSERT_TRUE(user_folder.write("state.json", bytes));
        EXPECT_TRUE(store.load().empty()) << bytes.toStdString();
        EXPECT_FALSE(user_folder.exists("state.json")) << bytes.toStdString();
        EXPECT_EQ(user_folder.read("state.json.bad"), bytes);  // the newer copy replaced the older
        EXPECT_TRUE(store.load().empty());                     // now simply missing
    }
}

TEST_F(JsonStoreTest, SavesTheExactFileForm)
{
    Json data = Json::object();
    data["zeta"] = 1;
    data["alpha"] = Json::array({true, nullptr});
    data["name"] = "Привет";
    data["empty"] = Json::object();
    data["list"] = Json::array();
    store.save(data);
    EXPECT_EQ(QString::fromUtf8(user_folder.read("state.json")),
              QStringLiteral("{\n  \"zeta\": 1,\n  \"alpha\": [\n    true,\n    null\n  ],\n  \"name\": \"Привет\",\n"
                             "  \"empty\": {},\n  \"list\": []\n}"));
    EXPECT_EQ(store.load(), data);
    EXPECT_FALSE(user_folder.exists("state.json.tmp"));

    store.save(Json::object());
    EXPECT_EQ(user_folder.read("state.json"), "{}");
}

TEST_F(JsonStoreTest, UpdateReplacesWholeTopLevelKeysOnly)
{
    store.update(Json{{"a", 1}});
    EXPECT_EQ(store.load().dump(), R"({"a":1})");
    ASSERT_TRUE(user_folder.write("state.json", R"({"x": {"p": 1, "q": 2}, "keep": [1]})"));
    store.update(Json{{"x", {{"p", 3}}}});
    EXPECT_EQ(store.load().dump(), R"({"x":{"p":3},"keep":[1]})");
}

TEST_F(JsonStoreTest, LaterDuplicateKeyWins)
{
    ASSERT_TRUE(user_folder.write("state.json", R"({"a": 1, "b": 2, "a": 3})"));
    EXPECT_EQ(store.load()["a"], 3);
}

TEST_F(JsonStoreTest, FailedSaveKeepsTheOldFile)
{
    store.save(Json{{"v", 1}});
    // A folder in the way of the temporary file makes the write fail.
    ASSERT_TRUE(QDir().mkpath(user_folder.file("state.json.tmp/blocker")));
    EXPECT_THROW(store.save(Json{{"v", 2}}), std::runtime_error);
    EXPECT_EQ(store.load()["v"], 1);
}

// Runs `work` on a thread of its own that may not bypass file permissions, as a user who is not
// root never can: the capability to override them is per thread on Linux, so dropping it there
// leaves the rest of the test program alone.
void without_permission_override(const std::function<void()>& work)
{
    std::exception_ptr failure;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                data[cap / 32].effective &= ~(1u << (cap % 32));
            }
            ::syscall(SYS_capset, &header, data);
        }
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

TEST_F(JsonStoreTest, UpdateAfterAFailedReadLeavesTheFileAlone)
{
    const QByteArray kept = R"({"chart_style": {"up": "#0f0"}, "marks": [1]})";
    ASSERT_TRUE(user_folder.write("state.json", kept));
    ASSERT_EQ(::chmod(QFile::encodeName(store.path()).constData(), 0200), 0);
    without_permission_override([&] {
        EXPECT_TRUE(store.load().empty());
        EXPECT_THROW(store.update(Json{{"marks", {2}}}), std::runtime_error);
    });
    ASSERT_EQ(::chmod(QFile::encodeName(store.path()).constData(), 0600), 0);
    EXPECT_EQ(user_folder.read("state.json"), kept);
    EXPECT_FALSE(user_folder.exists("state.json.bad"));
}

TEST_F(JsonStoreTest, DeeplyNestedFilesAreBroken)
{
    // 40 KB nested 20,000 levels: a tree that deep costs the stack to copy, and its indented
    // form grows with the square of the depth.
    const QByteArray deep = "{\"marks\": " + QByteArray(20000, '[') + QByteArray(20000, ']') + "}";
    ASSERT_TRUE(user_folder.write("state.json", deep));
    EXPECT_TRUE(store.load().empty());
    EXPECT_EQ(user_folder.read("state.json.bad"), deep);
    store.update(Json{{"a", 1}});
    EXPECT_EQ(user_folder.read("state.json"), "{\n  \"a\": 1\n}");
    // Nesting within the limit is an ordinary file.
    const QByteArray fine = "{\"marks\": " + QByteArray(200, '[') + QByteArray(200, ']') + "}";
    ASSERT_TRUE(user_folder.write("state.json", fine));
    EXPECT_TRUE(store.load().contains("marks"));
}

// What the tree parser would read as something else (the value before a NUL, a rounded
// integer) is a broken file too: set aside whole, so nothing is rewritten with another value.
TEST_F(JsonStoreTest, TextTheTreeCannotHoldAsItStandsIsBroken)
{
    using namespace std::string_literals;
    (void)take_set_aside();
    const std::string cases[] = {
        "{\"a\": 1}\0{\"b\":"s,
        "{\"a\": 1}\0"s,
        "{\"a\": 1} trailing",
        "{\"n\": 100000000000000000000}",
        "{\"n\": [-9223372036854775809]}",
        "{\"s\": \"\\ud800\"}",
        "{\"a\": " + std::string(50000, '[') + std::string(50000, ']') + ", \"legs\": []}",
    };
    for (const std::string& text : cases) {
        const QByteArray bytes = QByteArray::fromStdString(text);
        ASSERT_TRUE(user_folder.write("state.json", bytes));
        EXPECT_TRUE(store.load().empty()) << testing::PrintToString(text.substr(0, 60));
        EXPECT_EQ(user_folder.read("state.json.bad"), bytes);
        const QList<SetAside> noted = take_set_aside();
        ASSERT_EQ(noted.size(), 1);
        EXPECT_EQ(noted.front().path, store.path());
        EXPECT_EQ(noted.front().moved_to, store.path() + QStringLiteral(".bad"));
    }
    // Integers up to 64 bits are written back exactly as they stood.
    const QByteArray exact = "{\n  \"max\": 18446744073709551615,\n  \"min\": -9223372036854775808\n}";
    ASSERT_TRUE(user_folder.write("state.json", exact));
    store.update(Json{{"a", 1}});
    EXPECT_TRUE(user_folder.read("state.json").startsWith(exact.chopped(2)));
    EXPECT_TRUE(take_set_aside().isEmpty());
}

TEST_F(JsonStoreTest, OwnerOnlyStoresAreNotReadableByOthers)
{
    const JsonStore secret(user_folder.file("secrets/sessions.json"), Access::owner_only);
    secret.save(Json{{"token", "t"}});
    struct stat file_info {};
    struct stat dir_info {};
    ASSERT_EQ(::stat(QFile::encodeName(secret.path()).constData(), &file_info), 0);
    ASSERT_EQ(::stat(QFile::encodeName(user_folder.file("secrets")).constData(), &dir_info), 0);
    EXPECT_EQ(file_info.st_mode & 0777, 0600u);
    EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace qv::config
