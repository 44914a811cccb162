#include "qv_term_desktop/runtime/account/security_marks.h"

#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/wire/model.h"
#include "support/gtest_printers.h"
#include "support/temp_user_folder.h"

#include <gtest/gtest.h>

using namespace qv::account;
using qv::config::JsonStore;
using qv::testkit::TempUserFolderTest;
using Json = qv::wire::Json;

namespace {

const QDateTime NOW(QDate(2025, 3, 2), QTime(12, 0), Qt::UTC);

QDateTime hours_ago(int hours)
{
    return NOW.addSecs(-3600LL * hours);
}

MarkedEvent code_failures(const char* id, std::optional<QDateTime> at)
{
    return {id, QStringLiteral("code_failures"), std::move(at)};
}

std::optional<QString> announced(const QList<MarkedEvent>& events, const std::optional<Mark>& mark)
{
    const auto found = fresh(events, mark, NOW);
    if (!found) {
        return std::nullopt;
    }
    return found->id;
}

TEST(WrongCodeMarks, FirstRunAnnouncesOnlyARecentEvent)
{
    const struct {
        const char* what;
        std::optional<QDateTime> at;
        bool announced;
    } cases[] = {
        {"23 hours old", hours_ago(23), true},
        {"exactly a day old", hours_ago(24), true},
        {"25 hours old", hours_ago(25), false},
        {"without time", std::nullopt, false},
        // A time without zone is a UTC reading, not the computer's local time.
        {"zone-less 23 hours old", QDateTime(hours_ago(23).date(), hours_ago(23).time(), Qt::LocalTime), true},
        {"zone-less 25 hours old", QDateTime(hours_ago(25).date(), hours_ago(25).time(), Qt::LocalTime), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(announced({code_failures("e1", c.at)}, std::nullopt).has_value(), c.announced) << c.what;
    }
}

TEST(WrongCodeMarks, WithAMarkOnlyANewerOrUntimedOtherEventIsAnnounced)
{
    const Mark mark{QStringLiteral("e5"), hours_ago(10)};
    const Mark untimed{QStringLiteral("e5"), std::nullopt};
    const struct {
        const char* what;
        MarkedEvent event;
        Mark mark;
        bool announced;
    } cases[] = {
        {"same id", code_failures("e5", hours_ago(1)), mark, false},
        {"older", code_failures("e4", hours_ago(11)), mark, false},
        {"same time", code_failures("e4", hours_ago(10)), mark, false},
        {"newer", code_failures("e6", hours_ago(9)), mark, true},
        {"newer in another offset", code_failures("e6", hours_ago(9).toOffsetFromUtc(3 * 3600)), mark, true},
        {"older in another offset", code_failures("e4", hours_ago(11).toOffsetFromUtc(-5 * 3600)), mark, false},
        {"event without time", code_failures("e6", std::nullopt), mark, true},
        {"mark without time", code_failures("e6", hours_ago(100)), untimed, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(announced({c.event}, c.mark).has_value(), c.announced) << c.what;
    }
}

TEST(WrongCodeMarks, OnlyTheNewestCodeFailureOfThePageCounts)
{
    const QList<MarkedEvent> page = {
        {QStringLiteral("e9"), QStringLiteral("login"), hours_ago(1)},
        code_failures("e8", hours_ago(2)),
        code_failures("e7", hours_ago(3)),
    };
    EXPECT_EQ(announced(page, std::nullopt), QStringLiteral("e8"));
    // The newest one is acknowledged: the older one behind it is not brought up.
    EXPECT_EQ(announced(page, Mark{QStringLiteral("e8"), hours_ago(2)}), std::nullopt);
    EXPECT_EQ(announced({page[0]}, std::nullopt), std::nullopt);
    EXPECT_EQ(announced({}, std::nullopt), std::nullopt);
}

TEST(WrongCodeMarks, HostKeyIsTheLowerCaseNetworkLocation)
{
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://Gateway.Quenvale.app", "gateway.quenvale.app"},
        {"https://gateway.quenvale.app:8443/api/v1?x=1", "gateway.quenvale.app:8443"},
        {"http://127.0.0.1:8080/", "127.0.0.1:8080"},
        {"https://user:secret@Gateway.example/", "gateway.example"},
        {"Gateway.Example/API", "gateway.example/api"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_key(c.url), c.key) << c.url;
    }
}

TEST(WrongCodeMarks, JournalEntriesConvertWithTheirIdsAsText)
{
    const auto page = qv::wire::parse<qv::account::EventsPage>(std::string_view(
        R"({"events":[{"id":7,"event":"code_failures","at":"2025-03-02T09:00:00"},{"id":"e2","event":"login"}]})"));
    const QList<MarkedEvent> events = marked(page.events);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].id, "7");
    EXPECT_EQ(events[0].event, "code_failures");
    EXPECT_EQ(events[0].at, hours_ago(3));
    EXPECT_FALSE(events[1].at);
    EXPECT_EQ(announced(events, std::nullopt), QStringLiteral("7"));
}

class MarksFile : public TempUserFolderTest {
protected:
    Marks marks(const char* host, const char* profile) const { return Marks(JsonStore(marks_path()), host, profile); }
    Json file() const { return Json::parse(user_folder.read("security_notices.json").toStdString()); }
};

TEST_F(MarksFile, LivesInThePerUserFolder)
{
    EXPECT_EQ(marks_path(), user_folder.file("security_notices.json"));
}

TEST_F(MarksFile, RememberWritesTheMarkAndLastReadsItBack)
{
    const Marks m = marks("gateway.quenvale.app", "42");
    EXPECT_FALSE(m.last());
    m.remember(code_failures("e1", QDateTime(QDate(2025, 3, 1), QTime(8, 15), Qt::UTC)));
    EXPECT_EQ(file(),
              Json::parse(R"({"gateway.quenvale.app": {"42": {"id": "e1", "at": "2025-03-01T08:15:00+00:00"}}})"));
    const auto back = m.last();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, "e1");
    EXPECT_EQ(back->at, QDateTime(QDate(2025, 3, 1), QTime(8, 15), Qt::UTC));

    // Another offset is kept as it came; no time is written as null.
    m.remember(code_failures("e2", QDateTime(QDate(2025, 3, 1), QTime(11, 15, 0, 250), Qt::OffsetFromUTC, 3 * 3600)));
    EXPECT_EQ(file()["gateway.quenvale.app"]["42"]["at"], "2025-03-01T11:15:00.250+03:00");
    EXPECT_EQ(m.last()->at, QDateTime(QDate(2025, 3, 1), QTime(8, 15, 0, 250), Qt::UTC));
    m.remember(code_failures("e3", std::nullopt));
    EXPECT_TRUE(file()["gateway.quenvale.app"]["42"]["at"].is_null());
    EXPECT_EQ(m.last(), (Mark{QStringLiteral("e3"), std::nullopt}));
}

TEST_F(MarksFile, RememberKeepsOtherProfilesHostsAndKeys)
{
    ASSERT_TRUE(user_folder.write("security_notices.json", R"({
  "other.host": {"42": {"id": "x", "at": null}},
  "gateway": {"7": {"id": "seven", "at": "2025-01-01T00:00:00+00:00"}, "42": {"id": "old", "at": null}},
  "note": [1, 2]
})"));
    marks("gateway", "42").remember(code_failures("new", std::nullopt));
    const Json data = file();
    EXPECT_EQ(data["other.host"], Json::parse(R"({"42": {"id": "x", "at": null}})"));
    EXPECT_EQ(data["gateway"]["7"]["id"], "seven");
    EXPECT_EQ(data["gateway"]["42"]["id"], "new");
    EXPECT_EQ(data["note"], Json::parse("[1, 2]"));
    EXPECT_EQ(marks("gateway", "7").last()->id, "seven");
}

TEST_F(MarksFile, UnreadableEntriesReadAsNoMark)
{
    ASSERT_TRUE(user_folder.write("security_notices.json", R"({
  "list": [],
  "gateway": {"1": "text", "2": {"id": 5}, "3": {"at": null}, "4": {"id": "ok", "at": "yesterday"},
              "5": {"id": "ok", "at": 17}, "6": {"id": "ok", "at": "2025-03-01T08:15:00"}}
})"));
    EXPECT_FALSE(marks("list", "1").last());
    EXPECT_FALSE(marks("missing", "1").last());
    for (const char* profile : {"1", "2", "3", "9"}) {
        EXPECT_FALSE(marks("gateway", profile).last()) << profile;
    }
    EXPECT_EQ(marks("gateway", "4").last(), (Mark{QStringLiteral("ok"), std::nullopt}));
    EXPECT_EQ(marks("gateway", "5").last(), (Mark{QStringLiteral("ok"), std::nullopt}));
    EXPECT_EQ(marks("gateway", "6").last()->at, QDateTime(QDate(2025, 3, 1), QTime(8, 15), Qt::UTC));
    // Replacing a broken host entry starts it afresh.
    marks("list", "1").remember(code_failures("e", std::nullopt));
    EXPECT_EQ(marks("list", "1").last()->id, "e");
}

TEST_F(MarksFile, AFileThatIsNoObjectIsMovedAsideAndReadAsEmpty)
{
    ASSERT_TRUE(user_folder.write("security_notices.json", "[1, 2, 3]"));
    EXPECT_FALSE(marks("gateway", "1").last());
    EXPECT_EQ(user_folder.read("security_notices.json.bad"), "[1, 2, 3]");
    marks("gateway", "1").remember(code_failures("e", std::nullopt));
    EXPECT_EQ(marks("gateway", "1").last()->id, "e");
}

}  // namespace
