#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/received.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qv::wire::test {

enum class Side { long_, short_ };
QV_WIRE_ENUM(Side, {Side::long_, "long"}, {Side::short_, "short"})

struct Leg {
    QString symbol;
    Side side = Side::long_;
    Decimal size = Decimal::from_string("1");
    std::optional<Decimal> step;
    static const Schema<Leg>& schema();
};

const Schema<Leg>& Leg::schema()
{
    static const Schema<Leg> s("Leg", field("symbol", &Leg::symbol, REQUIRED, min_len(1)), field("side", &Leg::side),
                               field("size", &Leg::size, OPTIONAL, gt(0)), field("step", &Leg::step, OPTIONAL, gt(0)));
    return s;
}

struct Binding {
    QUuid id;
    QString name;
    std::optional<QString> note;  // required, may be null
    std::int64_t version = 0;
    bool running = false;
    QList<Leg> legs;
    std::optional<QDateTime> updated_at;
    QString api_key;
    static const Schema<Binding>& schema();
};

const Schema<Binding>& Binding::schema()
{
    static const Schema<Binding> s(
        "Binding", field("id", &Binding::id, REQUIRED), field("name", &Binding::name, REQUIRED, max_len(8)),
        field("note", &Binding::note, REQUIRED), field("version", &Binding::version),
        field("running", &Binding::running), field("legs", &Binding::legs, OPTIONAL, max_len(2)),
        field("updated_at", &Binding::updated_at), field("api_key", &Binding::api_key, SECRET));
    return s;
}

struct BindingFull : Binding {
    std::int64_t retries = 3;
    Json extra;
    static const Schema<BindingFull>& schema();
};

const Schema<BindingFull>& BindingFull::schema()
{
    static const Schema<BindingFull> s = [] {
        Schema<BindingFull> made("BindingFull", inherit(Binding::schema()),
                                 field("retries", &BindingFull::retries, INT_TEXT, ge(0)),
                                 field("extra", &BindingFull::extra));
        made.after([](const BindingFull& b) {
            if (b.running && b.legs.empty()) {
                fail("running_without_legs", "a running binding needs its legs");
            }
        });
        return made;
    }();
    return s;
}

const char* const ID = "0F8FAD5B-D9CB-469F-A165-70867728950E";

std::string binding_json(const std::string& extra_members = {})
{
    return std::string(R"({"id":")") + ID + R"(","name":"alpha","note":null)" + extra_members + "}";
}

TEST(WireModel, ReadsDefaultsRequiredAndUnknownKeys)
{
    const auto b = parse<Binding>(binding_json(R"(,"unknown":{"deep":[1,2,{"x":null}]},"version":7)"));
    EXPECT_EQ(b.id.toString(QUuid::WithoutBraces), QString::fromLatin1(ID).toLower());
    EXPECT_EQ(b.name, "alpha");
    EXPECT_FALSE(b.note.has_value());
    EXPECT_EQ(b.version, 7);
    EXPECT_FALSE(b.running);
    EXPECT_TRUE(b.legs.isEmpty());
}

TEST(WireModel, RequiredNullableMustBePresent)
{
    try {
        parse<Binding>(std::string(R"({"id":")") + ID + R"(","name":"alpha"})");
        FAIL() << "accepted a record without a required field";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.path(), "note");
        EXPECT_EQ(e.rule(), "missing");
    }
}

struct BadCase {
    const char* members;  // appended to a valid binding
    const char* path;
    const char* rule;
};

class WireModelRefuses : public testing::TestWithParam<BadCase> {};

TEST_P(WireModelRefuses, NamesPathAndRule)
{
    const auto& c = GetParam();
    try {
        parse<Binding>(binding_json(c.members));
        FAIL() << "accepted " << c.members;
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.path(), c.path) << e.what();
        EXPECT_EQ(e.rule(), c.rule) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WireModelRefuses,
    testing::Values(BadCase{R"(,"version":"7")", "version", "type"}, BadCase{R"(,"version":7.5)", "version", "int"},
                    BadCase{R"(,"version":1e400)", "version", "int_range"},
                    BadCase{R"(,"version":123456789012345678901234567890)", "version", "int_range"},
                    BadCase{R"(,"running":1)", "running", "type"}, BadCase{R"(,"running":"true")", "running", "type"},
                    BadCase{R"(,"name":5)", "name", "type"}, BadCase{R"(,"name":"way too long")", "name", "max_length"},
                    BadCase{R"(,"legs":{})", "legs", "type"},
                    BadCase{R"(,"legs":[{"symbol":"A"},{"symbol":""}])", "legs.1.symbol", "min_length"},
                    BadCase{R"(,"legs":[{"symbol":"A","side":"sideways"}])", "legs.0.side", "enum"},
                    BadCase{R"(,"legs":[{"symbol":"A","size":"0"}])", "legs.0.size", "gt"},
                    BadCase{R"(,"legs":[{"symbol":"A","size":"abc"}])", "legs.0.size", "decimal"},
                    BadCase{R"(,"legs":[{"symbol":"A","size":true}])", "legs.0.size", "type"},
                    BadCase{R"(,"legs":[{"symbol":"A"},{"symbol":"B"},{"symbol":"C"}])", "legs", "max_length"},
                    BadCase{R"(,"legs":[{}])", "legs.0.symbol", "missing"},
                    BadCase{R"(,"updated_at":"yesterday")", "updated_at", "datetime"},
                    BadCase{R"(,"updated_at":"2024-02-30T00:00:00Z")", "updated_at", "datetime"},
                    BadCase{R"(,"updated_at":1700000000)", "updated_at", "type"}),
    // Named by the field and rule, so test names stay the same from run to run.
    [](const testing::TestParamInfo<BadCase>& info) {
        std::string name = std::to_string(info.index) + "_" + info.param.path + "_" + info.param.rule;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(WireModel, IntegerKindsAndNamedCoercion)
{
    EXPECT_EQ(parse<Binding>(binding_json(R"(,"version":3.0)")).version, 3);
    EXPECT_EQ(parse<Binding>(binding_json(R"(,"version":1E3)")).version, 1000);
    EXPECT_EQ(parse<Binding>(binding_json(R"(,"version":-9223372036854775808)")).version, INT64_MIN);
    // Integral text is refused unless the field opts in.
    EXPECT_EQ(parse<BindingFull>(binding_json(R"(,"retries":"12")")).retries, 12);
    EXPECT_THROW(parse<BindingFull>(binding_json(R"(,"retries":"12.5")")), ValidationError);
    EXPECT_THROW(parse<BindingFull>(binding_json(R"(,"retries":-1)")), ValidationError);
}

TEST(WireModel, DecimalsKeepTheirDigitsFromStringsAndNumbers)
{
    const auto b = parse<Binding>(
        binding_json(R"(,"legs":[{"symbol":"A","size":"12.50"},{"symbol":"B","size":0.000100,"step":1E-7}])"));
    ASSERT_EQ(b.legs.size(), 2);
    EXPECT_EQ(b.legs[0].size.to_sci_string(), "12.50");
    EXPECT_EQ(b.legs[1].size.to_sci_string(), "0.000100");
    EXPECT_EQ(b.legs[1].step->to_sci_string(), "1E-7");
    EXPECT_EQ(b.legs[1].side, Side::long_);
}

TEST(WireModel, DateTimesKeepTheirOffsetAndNaiveTextIsUtc)
{
    struct Case {
        const char* text;
        int offset_s;
        const char* utc;
    };
    const Case cases[] = {
        {"2024-05-01T12:30:00", 0, "2024-05-01T12:30:00.000Z"},
        {"2024-05-01T12:30:00.123456Z", 0, "2024-05-01T12:30:00.123Z"},
        {"2024-05-01T15:30:00+03:00", 10800, "2024-05-01T12:30:00.000Z"},
        {"2024-05-01 07:00:00-0530", -19800, "2024-05-01T12:30:00.000Z"},
    };
    for (const auto& c : cases) {
        const auto b = parse<Binding>(binding_json(std::string(R"(,"updated_at":")") + c.text + "\""));
        ASSERT_TRUE(b.updated_at.has_value()) << c.text;
        EXPECT_EQ(b.updated_at->offsetFromUtc(), c.offset_s) << c.text;
        EXPECT_EQ(b.updated_at->toUTC().toString(Qt::ISODateWithMs), QString::fromLatin1(c.utc)) << c.text;
    }
}

// UTC times in the usual form take a short route; it must agree with the calendar everywhere.
TEST(WireModel, UtcTimesAgreeWithTheCalendar)
{
    struct Case {
        const char* text;
        QDate date;
        QTime time;
    };
    const Case valid[] = {
        {"0001-01-01T00:00:00Z", QDate(1, 1, 1), QTime(0, 0)},
        {"9999-12-31T23:59:59.999Z", QDate(9999, 12, 31), QTime(23, 59, 59, 999)},
        {"2000-02-29T12:00:00Z", QDate(2000, 2, 29), QTime(12, 0)},
        {"2024-02-29T00:00:00.5z", QDate(2024, 2, 29), QTime(0, 0, 0, 500)},
        {"1969-12-31T23:59:59.999999999Z", QDate(1969, 12, 31), QTime(23, 59, 59, 999)},
        {"1970-01-01T00:00:00Z", QDate(1970, 1, 1), QTime(0, 0)},
        {"2026-12-20T08:00:00.123456Z", QDate(2026, 12, 20), QTime(8, 0, 0, 123)},
        {"2026-03-01T00:00:00", QDate(2026, 3, 1), QTime(0, 0)},
        {"1600-03-01T01:02:03Z", QDate(1600, 3, 1), QTime(1, 2, 3)},
    };
    for (const Case& c : valid) {
        const auto read = parse_datetime(c.text);
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(*read, QDateTime(c.date, c.time, Qt::UTC)) << c.text;
        EXPECT_EQ(read->date(), c.date) << c.text;
        EXPECT_EQ(read->time(), c.time) << c.text;
        EXPECT_EQ(read->offsetFromUtc(), 0) << c.text;
    }
    for (const char* bad :
         {"1900-02-29T00:00:00Z", "2023-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-13-01T00:00:00Z",
          "2026-00-01T00:00:00Z", "2026-01-00T00:00:00Z", "0000-01-01T00:00:00Z", "2026-12-20T24:00:00Z",
          "2026-12-20T23:60:00Z", "2026-12-20T23:59:60Z", "2026-12-20T08:00:00.Z", "2026-12-20T08:00:00.1234567890Z",
          "2026-12-20T08:00:00ZZ", "2026-12-2aT08:00:00Z", "-026-12-20T08:00:00Z", "2026-12-20T08:00:0Z",
          "2026-12-20T08:00:00 Z"}) {
        EXPECT_FALSE(parse_datetime(bad).has_value()) << bad;
    }
}

TEST(WireModel, UuidsAreHyphenatedTextOnly)
{
    for (const char* bad : {"0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                            "0f8fad5b-d9cb-469f-a165-70867728950g", "g0f8fad5-d9cb-469f-a165-70867728950e",
                            "0f8fad5b-d9cb4-69f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165_70867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
                            "0f8fad5b-d9cb-469f-a1 5-70867728950e"}) {
        const std::string json = std::string(R"({"id":")") + bad + R"(","name":"a","note":null})";
        EXPECT_THROW(parse<Binding>(json), ValidationError) << bad;
    }
}

struct Keys {
    QString a;
    QString ab;
    std::int64_t fifteen_chars_k = 0;   // with its quote, just fits the short comparison
    std::int64_t sixteen_chars_ky = 0;  // one more: compared byte by byte
    QString a_key_of_twenty_char;
    static const Schema<Keys>& schema();
};

const Schema<Keys>& Keys::schema()
{
    static const Schema<Keys> s(
        "Keys", field("a", &Keys::a), field("ab", &Keys::ab), field("fifteen_chars_k", &Keys::fifteen_chars_k),
        field("sixteen_chars_ky", &Keys::sixteen_chars_ky), field("a_key_of_twenty_char", &Keys::a_key_of_twenty_char));
    return s;
}

// Keys are matched as they stand in the frame, whatever order the records of a list use, and a
// key that only begins like a declared one, or is written with escapes, is told apart.
TEST(WireModel, KeysMatchInAnyOrderAndWriting)
{
    struct Case {
        std::string json;
        std::string a, ab;
        std::int64_t fifteen, sixteen;
        std::string twenty;
    };
    const Case cases[] = {
        {R"({"a":"1","ab":"2","fifteen_chars_k":3,"sixteen_chars_ky":4,"a_key_of_twenty_char":"5"})", "1", "2", 3, 4,
         "5"},
        {R"({"a_key_of_twenty_char":"5","sixteen_chars_ky":4,"fifteen_chars_k":3,"ab":"2","a":"1"})", "1", "2", 3, 4,
         "5"},
        {R"({"ab":"2","a":"1"})", "1", "2", 0, 0, ""},
        {R"({"ab":"x","a":"y","sixteen_chars_ky":6})", "y", "x", 0, 6, ""},
        {R"({"abc":"no","a":"1","ab ":"no","A":"no"})", "1", "", 0, 0, ""},
        {R"({"fifteen_chars_kx":9,"sixteen_chars_kyz":9,"a_key_of_twenty_chaR":"no","fifteen_chars_":9})", "", "", 0, 0,
         ""},
        {R"({"a_key_of_twenty_char":"end"})", "", "", 0, 0, "end"},
        {R"({"ab":"end"})", "", "end", 0, 0, ""},
    };
    // One list of all of them, so each record follows another of a different shape, then each
    // document on its own, its last key close to the document's end.
    std::string list = "[";
    for (const Case& c : cases) {
        list += (list.size() > 1 ? "," : "") + c.json;
    }
    list += "]";
    const auto read = parse<QList<Keys>>(list);
    ASSERT_EQ(read.size(), static_cast<qsizetype>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.json);
        for (const Keys& k : {read[static_cast<qsizetype>(i)], parse<Keys>(c.json)}) {
            EXPECT_EQ(k.a.toStdString(), c.a);
            EXPECT_EQ(k.ab.toStdString(), c.ab);
            EXPECT_EQ(k.fifteen_chars_k, c.fifteen);
            EXPECT_EQ(k.sixteen_chars_ky, c.sixteen);
            EXPECT_EQ(k.a_key_of_twenty_char.toStdString(), c.twenty);
        }
    }
    // Of several required fields missing, the first declared is named.
    for (const auto& [json, path] : std::vector<std::pair<std::string, std::string>>{
             {R"({"note":null})", "id"}, {std::string(R"({"note":null,"id":")") + ID + R"("})", "name"}}) {
        try {
            parse<Binding>(json);
            ADD_FAILURE() << "accepted " << json;
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.path(), path);
            EXPECT_EQ(e.rule(), "missing");
        }
    }
}

// Short texts are shared through a small table: texts that differ in a single byte, of every
// length the table takes and beyond, all read back as written, in one document and alone.
TEST(WireModel, ShortTextsThatDifferInOneByteStayApart)
{
    const std::string base = "abcdefghijklmnopqrstuvwxyz0123";
    std::vector<std::string> texts;
    for (std::size_t n = 0; n <= 26; ++n) {
        texts.push_back(base.substr(0, n));
        for (std::size_t k = 0; k < n; ++k) {
            std::string changed = base.substr(0, n);
            changed[k] = '#';
            texts.push_back(changed);
        }
    }
    std::string list = "[";
    for (const std::string& text : texts) {
        list += (list.size() > 1 ? ",\"" : "\"") + text + "\"";
    }
    list += "]";
    for (int pass = 0; pass < 2; ++pass) {  // the second time, every text is in the table already
        const auto read = parse<QList<QString>>(list);
        ASSERT_EQ(read.size(), static_cast<qsizetype>(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(read[static_cast<qsizetype>(i)].toStdString(), texts[i]);
        }
    }
}

// Texts met often are kept in lasting storage that their copies share. Changing one copy must
// leave every other copy and later reads alone, and once that storage is full (far more distinct
// texts than it holds, each met often) every text still reads back as written.
TEST(WireModel, OftenReadShortTextsStayTheirOwn)
{
    std::string repeated = "[";
    for (int i = 0; i < 40; ++i) {
        repeated += i ? ",\"binance\"" : "\"binance\"";
    }
    repeated += "]";
    auto first = parse<QList<QString>>(repeated);
    first[0].append("-x");
    first[1][0] = QChar('B');
    const auto again = parse<QList<QString>>(repeated);
    EXPECT_EQ(first[0], "binance-x");
    EXPECT_EQ(first[1], "Binance");
    EXPECT_EQ(first[2], "binance");
    EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](const QString& t) { return t == "binance"; }));

    const auto text_of = [](int i) { return "t" + std::to_string(i * 7919) + "-abcdefghij"; };
    for (int round = 0; round < 4; ++round) {
        constexpr int DISTINCT = 30000;  // about 20 units each: more than the lasting storage holds
        for (int from = 0; from < DISTINCT; from += 500) {
            std::string list = "[";
            for (int i = from; i < from + 500; ++i) {
                for (int k = 0; k < 10; ++k) {
                    list += (list.size() > 1 ? ",\"" : "\"") + text_of(i) + "\"";
                }
            }
            list += "]";
            const auto read = parse<QList<QString>>(list);
            ASSERT_EQ(read.size(), 5000);
            for (int i = 0; i < 5000; ++i) {
                ASSERT_EQ(read[i].toStdString(), text_of(from + i / 10)) << i;
            }
        }
    }
}

// Texts with escapes are unescaped whether the rest of the document has escapes or not.
TEST(WireModel, EscapedTextsReadAsUnescaped)
{
    const auto plain = parse<QList<QString>>(std::string_view(R"(["a","bc","d/e"])"));
    EXPECT_EQ(plain, (QList<QString>{"a", "bc", "d/e"}));
    const auto escaped = parse<QList<QString>>(std::string_view(R"(["a","b\"c","d\/e","\u00e9t\u00e9","x\\"])"));
    EXPECT_EQ(escaped, (QList<QString>{"a", "b\"c", "d/e", QString::fromUtf8("\xc3\xa9t\xc3\xa9"), "x\\"}));
    const auto b = parse<Binding>(binding_json(R"(,"unknown":"\n")"));
    EXPECT_EQ(b.name, "alpha");
    EXPECT_EQ(parse<Binding>(std::string(R"({"id":")") + ID + R"(","name":"al\u0070ha","note":"\"q\""})").note,
              QString("\"q\""));
}

TEST(WireModel, MalformedDocumentsFailCleanly)
{
    const std::string valid = binding_json();
    for (const std::string& bad :
         {valid.substr(0, valid.size() - 1), valid + "}", valid + " x", std::string("[]"), std::string("\"text\""),
          std::string(), std::string("{\"id\":\"") + ID + "\",\"name\":\"\xff\",\"note\":null}"}) {
        EXPECT_THROW(parse<Binding>(bad), ValidationError) << bad;
    }
    // Deep nesting in a key the model skips costs nothing and is harmless; kept as free JSON it
    // is refused before it can reach recursive printing.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_NO_THROW(parse<Binding>(binding_json(R"(,"unknown":)" + deep)));
    try {
        parse<BindingFull>(binding_json(R"(,"extra":)" + deep));
        FAIL() << "kept a hostile tree";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.path(), "extra");
        EXPECT_EQ(e.rule(), "json_depth");
    }
}

TEST(WireModel, WritesEveryFieldInOrder)
{
    BindingFull b;
    b.id = QUuid::fromString(QString::fromLatin1(ID));
    b.name = "beta";
    b.legs = {Leg{"BTC", Side::short_, Decimal::from_string("0.50"), std::nullopt}};
    b.extra = Json::parse(R"({"z":1,"a":[true]})");
    EXPECT_EQ(dump(b), R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"beta","note":null,"version":0,)"
                       R"("running":false,"legs":[{"symbol":"BTC","side":"short","size":"0.50","step":null}],)"
                       R"("updated_at":null,"api_key":"","retries":3,"extra":{"z":1,"a":[true]}})");
}

TEST(WireModel, InheritedFieldsComeFirstAndAfterChecksRun)
{
    const auto full = parse<BindingFull>(binding_json(R"(,"retries":2,"extra":{"k":[1,{"b":2}]})"));
    EXPECT_EQ(full.name, "alpha");
    EXPECT_EQ(full.extra.dump(), R"({"k":[1,{"b":2}]})");
    ASSERT_EQ(BindingFull::schema().fields().front()->key(), "id");
    try {
        parse<BindingFull>(binding_json(R"(,"running":true)"));
        FAIL();
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.rule(), "running_without_legs");
        EXPECT_EQ(e.path(), "");
    }
}

TEST(WireModel, InheritedFieldsKeepTheirFlags)
{
    const auto& fields = BindingFull::schema().fields();
    EXPECT_TRUE(fields.front()->required());  // "id"
    EXPECT_TRUE(fields[7]->secret());         // "api_key"
    try {
        parse<BindingFull>(std::string(R"({"name":"alpha","note":null})"));
        FAIL();
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.rule(), "missing");
        EXPECT_EQ(e.path(), "id");
    }
}

// Reading marks the fields it has seen in a set of fixed size: a schema that would outgrow it,
// through inherited fields too, is refused when it is built.
TEST(WireModel, SchemaOfTooManyFieldsIsRefusedAlsoThroughInheritance)
{
    struct Wide {
        int x = 0;
    };
    struct Wider : Wide {};
    const auto wide = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return Schema<Wide>("Wide", ((void)I, field("x", &Wide::x))...);
    }
    (std::make_index_sequence<129>{});
    EXPECT_NO_THROW(Schema<Wider>("Wider", inherit(wide)));
    EXPECT_THROW(Schema<Wider>("Wider", inherit(wide), inherit(wide)), std::logic_error);
}

TEST(WireModel, CheckedInputsFailAtOnceWithThePath)
{
    Binding b;
    b.name = "ok";
    b.legs = {Leg{"BTC"}, Leg{"ETH", Side::long_, Decimal::from_string("-1"), std::nullopt}};
    try {
        checked(b);
        FAIL() << "accepted a negative size";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.path(), "legs.1.size");
        EXPECT_EQ(e.rule(), "gt");
        EXPECT_STREQ(e.what(), "legs.1.size: should be greater than 0");
    }
    b.legs.pop_back();
    EXPECT_NO_THROW(checked(b));
}

TEST(WireModel, PrintedFormHidesSecrets)
{
    Binding b;
    b.name = "it's";
    b.api_key = "very-secret-key";
    const std::string text = printed(b);
    EXPECT_EQ(text.find("very-secret-key"), std::string::npos);
    EXPECT_NE(text.find("api_key='**********'"), std::string::npos);
    EXPECT_NE(text.find(R"(name='it\'s')"), std::string::npos);
    EXPECT_NE(text.find("note=None"), std::string::npos);
}

TEST(WireModel, ListsAndMapsAtTheTop)
{
    const auto legs = parse<std::vector<Leg>>(std::string(R"([{"symbol":"A"},{"symbol":"B","size":2}])"));
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_EQ(legs[1].size, Decimal(2));
    using Map = std::vector<std::pair<QString, Decimal>>;
    const auto map = parse<Map>(std::string(R"({"b":"1.0","a":2})"));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].first, "b");
    EXPECT_EQ(dump(map), R"({"b":"1.0","a":"2"})");
}

// Decimal texts as received read as the decimal their text spells, whatever their form: the
// short plain ones that are read where they stand, and every other kind, which are not.
TEST(WireModel, ReceivedDecimalTextsReadAsTheirTextSays)
{
    const char* const texts[] = {
        "0", "-0", "+0", "0.001234", "-0.001234", "007", "-007.50", ".5", "5.", "-.5", "+1.25",
        "1234567890123456",      // sixteen digits: the longest text read in place
        "-123456789012345",      // sixteen bytes with the sign
        "12345678.1234567",      // sixteen bytes with the point
        "-1234567890123456",     // seventeen bytes
        "12345678901234567",     // seventeen digits
        "1234567890123456789",   // nineteen
        "18446744073709551615",  // twenty, the largest inline coefficient
        "18446744073709551616",  // twenty, past it
        "0.0000000000000001", "1e5", "1E+2", "-2.5e-3", "1e-999999999", "1e999999999",
        // Refused: no number, junk after digits, a second point or sign, blanks, an exponent out of range.
        "", "-", "+", ".", "-.", "1.2.3", "12a", "12-", "1-2", "--1", "+-1", "1 ", " 1", "1e", "1e+", "0x10",
        "1e-1000000000", "1e1000000000", "NaN", "Infinity"};
    using Map = std::vector<std::pair<QString, Decimal>>;
    const auto read = [](const std::string& json_text) { return parse<Map>(R"({"v":")" + json_text + "\"}"); };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto expected = Decimal::parse(std::string_view(text));
        if (!expected) {
            try {
                read(text);
                ADD_FAILURE() << "read as a decimal";
            } catch (const ValidationError& e) {
                EXPECT_EQ(e.rule(), "decimal");
            }
            continue;
        }
        const Map map = read(text);
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(map[0].second.to_sci_string(), expected->to_sci_string());
        EXPECT_EQ(map[0].second.is_negative(), expected->is_negative());
        EXPECT_EQ(map[0].second.exponent(), expected->exponent());
    }
    // An escaped digit is the digit it spells.
    EXPECT_EQ(read("12\\u0035").at(0).second, Decimal(125));
}

// Integer-keyed maps: a repeated key keeps its last value in the place of its first, an escaped
// key is the key it spells, and what one map's keys were does not carry into the next read, nor
// into the next map of a document, whether a map is held in a vector or in the value itself.
template <class Map>
void expect_integer_keyed_maps_fold()
{
    struct Case {
        std::string text;
        Map expected;
    };
    const Case cases[] = {
        {R"({"3":"1","2":"2","3":"4"})", {{3, Decimal(4)}, {2, Decimal(2)}}},
        {R"({"2":"1","3":"2"})", {{2, Decimal(1)}, {3, Decimal(2)}}},
        {R"({"3":"1","2":"2"})", {{3, Decimal(1)}, {2, Decimal(2)}}},
        {R"({"3":"1","-3":"2","30":"3"})", {{3, Decimal(1)}, {-3, Decimal(2)}, {30, Decimal(3)}}},
        {R"({"\u0032":"1","2":"5"})", {{2, Decimal(5)}}},
        {R"({})", {}},
        // The keys of the map before, at their places, then one more that repeats one of them.
        {R"({"2":"1","3":"2"})", {{2, Decimal(1)}, {3, Decimal(2)}}},
        {R"({"2":"1","3":"2","3":"7"})", {{2, Decimal(1)}, {3, Decimal(7)}}},
        {R"({"2":"5"})", {{2, Decimal(5)}}},
        {R"({"2":"5","2":"6"})", {{2, Decimal(6)}}},
        {R"({"2":"1","3":"2"})", {{2, Decimal(1)}, {3, Decimal(2)}}},
        {R"({"2":"1","3":"2"})", {{2, Decimal(1)}, {3, Decimal(2)}}},
        {R"({"3":"1","3":"2"})", {{3, Decimal(2)}}},
        // Keys written otherwise than the ones before them, for the same numbers.
        {R"({"2":"1","3":"2"})", {{2, Decimal(1)}, {3, Decimal(2)}}},
        {R"({"2":"1","02":"2"})", {{2, Decimal(2)}}},
        {R"({"2":"1","3":"2","4":"3","5":"4","6":"5","7":"6"})",
         {{2, Decimal(1)}, {3, Decimal(2)}, {4, Decimal(3)}, {5, Decimal(4)}, {6, Decimal(5)}, {7, Decimal(6)}}},
        {R"({"2":"1","3":"2","4":"3","5":"4","6":"5","7":"6","2":"7"})",
         {{2, Decimal(7)}, {3, Decimal(2)}, {4, Decimal(3)}, {5, Decimal(4)}, {6, Decimal(5)}, {7, Decimal(6)}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse<Map>(c.text), c.expected) << c.text;
    }
    // A map that fails after a key unlike the one before at its place leaves no trace: the next
    // map with that key twice still folds it.
    EXPECT_EQ(parse<Map>(std::string(R"({"2":"1","3":"2"})")), (Map{{2, Decimal(1)}, {3, Decimal(2)}}));
    EXPECT_THROW(parse<Map>(std::string(R"({"2":"1","2":"wide"})")), ValidationError);
    EXPECT_EQ(parse<Map>(std::string(R"({"2":"1","2":"5"})")), (Map{{2, Decimal(5)}}));
    EXPECT_THROW(parse<Map>(std::string(R"({"2":"1","x":"1"})")), ValidationError);
    EXPECT_EQ(parse<Map>(std::string(R"({"2":"1","2":"6"})")), (Map{{2, Decimal(6)}}));
    // The same within one document, as a chart's band points come.
    const auto maps =
        parse<std::vector<Map>>(std::string(R"([{"2":"1","3":"2"},{"2":"1","3":"2"},)"
                                            R"({"2":"1","2":"3"},{"2":"4","3":"5"},{"2":"6","3":"7","2":"8"}])"));
    const std::vector<Map> folded_maps = {{{2, Decimal(1)}, {3, Decimal(2)}},
                                          {{2, Decimal(1)}, {3, Decimal(2)}},
                                          {{2, Decimal(3)}},
                                          {{2, Decimal(4)}, {3, Decimal(5)}},
                                          {{2, Decimal(8)}, {3, Decimal(7)}}};
    EXPECT_EQ(maps, folded_maps);
    EXPECT_THROW(parse<Map>(std::string(R"({"2":"1","x":"2"})")), ValidationError);

    // A map far larger than any the service sends, every key given twice: folded in one pass
    // (a search per member would not end here).
    constexpr int KEYS = 100'000;
    std::string text = "{";
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < KEYS; ++i) {
            text += (round || i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(round ? -i : i);
        }
    }
    text += "}";
    const Map folded = parse<Map>(text);
    ASSERT_EQ(folded.size(), std::size_t(KEYS));
    EXPECT_EQ(folded.front(), std::make_pair(std::int64_t(0), Decimal(0)));
    EXPECT_EQ(folded[12'345], std::make_pair(std::int64_t(12'345), Decimal(-12'345)));
    EXPECT_EQ(folded.back(), std::make_pair(std::int64_t(KEYS - 1), Decimal(-(KEYS - 1))));
}

TEST(WireModel, IntegerKeyedMapsFoldRepeatedKeys)
{
    {
        SCOPED_TRACE("vector");
        expect_integer_keyed_maps_fold<std::vector<std::pair<std::int64_t, Decimal>>>();
    }
    {
        SCOPED_TRACE("held in the value");
        expect_integer_keyed_maps_fold<SmallMap<std::int64_t, Decimal, 3>>();
    }
}

// Received bytes with room after them are read where they stand: nothing in the room is part of
// the document, however it would continue it; bytes without room are copied first and read alike.
TEST(WireModel, BytesWithRoomAfterThemAreReadWhereTheyStand)
{
    const auto with_room = [](const std::string& text, char fill) {
        QByteArray body = buffer_with_room(qsizetype(text.size()));
        std::memcpy(body.data(), text.data(), text.size());
        EXPECT_GE(body.data_ptr().freeSpaceAtEnd(), READ_PADDING);
        std::memset(body.data() + body.size(), fill, std::size_t(READ_PADDING));
        return body;
    };
    const std::string text = binding_json(R"(,"legs":[{"symbol":"A","size":"12.50"}],"version":12)");
    for (const char fill : {'\0', '9', '.', '"', '}'}) {
        const QByteArray body = with_room(text, fill);
        const QByteArray shared = body;  // copies share the bytes and their room
        const Binding b = parse<Binding>(shared);
        EXPECT_EQ(b.legs[0].size.to_sci_string(), "12.50") << fill;
        EXPECT_EQ(b.version, 12) << fill;
        // A document cut short stays cut short where the room would close it.
        EXPECT_THROW(parse<Leg>(with_room(R"({"symbol":"A)", '"')), ValidationError);
        EXPECT_THROW(parse<Leg>(with_room(R"({"symbol":"A","size":"1)", fill)), ValidationError);
        EXPECT_THROW(parse<Binding>(with_room(text + " x", fill)), ValidationError);
    }
    QByteArray held_elsewhere = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    EXPECT_EQ(held_elsewhere.data_ptr().freeSpaceAtEnd(), 0);
    EXPECT_EQ(parse<Binding>(held_elsewhere).legs[0].size.to_sci_string(), "12.50");
    EXPECT_EQ(parse<Binding>(QByteArray::fromStdString(text)).version, 12);
}

struct Tick {
    QString venue;
    Decimal price;
    static const Schema<Tick>& schema();
};

const Schema<Tick>& Tick::schema()
{
    static const Schema<Tick> s("Tick", field("venue", &Tick::venue, REQUIRED), field("price", &Tick::price));
    return s;
}

}  // namespace qv::wire::test

Q_DECLARE_TYPEINFO(qv::wire::test::Tick, Q_RELOCATABLE_TYPE);

namespace qv::wire::test {

// Lists of records that move as bytes are sized from the last list of their kind: each reads
// whole whatever came before, and a short list after a long one keeps no room for the long one.
TEST(WireModel, ListsOfMovableRecordsReadWholeAfterLongerAndShorterOnes)
{
    const auto ticks = [](int n) {
        std::string out = "[";
        for (int i = 0; i < n; ++i) {
            out += (i > 0 ? "," : "") + std::string(R"({"venue":"v)") + std::to_string(i) + R"(","price":")" +
                   std::to_string(i) + ".5\"}";
        }
        return out + "]";
    };
    for (const int n : {3, 500, 2, 0, 40, 41, 1}) {
        SCOPED_TRACE(n);
        const auto list = parse<QList<Tick>>(ticks(n));
        ASSERT_EQ(list.size(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(list[i].venue, QStringLiteral("v%1").arg(i));
            EXPECT_EQ(list[i].price, Decimal::from_string(std::to_string(i) + ".5"));
        }
        EXPECT_LE(list.capacity(), 2 * n + 8);
    }
    // A list that fails part-way leaves the next one whole.
    EXPECT_THROW(parse<QList<Tick>>(std::string(R"([{"venue":"a"},{"price":"1"}])")), ValidationError);
    EXPECT_EQ(parse<QList<Tick>>(ticks(2)).size(), 2);
}
}  // namespace qv::wire::test
