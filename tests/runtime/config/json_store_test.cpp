#include "qv_term_desktop/runtime/config/json_store.h"

#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <sys/stat.h>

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
    const QByteArray cases[] = {"[]", "\"text\"", "42", "null", "{\"a\": 1", "\xEF\xBB\xBF{}",
                                "{\"a\": \"\xff\"}", ""};
    for (const QByteArray& bytes : cases) {
        ASSERT_TRUE(user_folder.write("state.json.bad", "older broken copy"));
        ASSERT_TRUE(user_folder.write("state.json", bytes));
        EXPECT_TRUE(store.load().empty()) << bytes.toStdString();
        EXPECT_FALSE(user_folder.exists("state.json")) << bytes.toStdString();
        EXPECT_EQ(user_folder.read("state.json.bad"), bytes);  // the newer copy replaced the older
        EXPECT_TRUE(store.load().empty());                      // now simply missing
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

TEST_F(JsonStoreTest, OwnerOnlyStoresAreNotReadableByOthers)
{
    const JsonStore secret(user_folder.file("secrets/sessions.json"), Access::owner_only);
    secret.save(Json{{"token", "t"}});
    struct stat file_info{};
    struct stat dir_info{};
    ASSERT_EQ(::stat(QFile::encodeName(secret.path()).constData(), &file_info), 0);
    ASSERT_EQ(::stat(QFile::encodeName(user_folder.file("secrets")).constData(), &dir_info), 0);
    EXPECT_EQ(file_info.st_mode & 0777, 0600u);
    EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace qv::config
