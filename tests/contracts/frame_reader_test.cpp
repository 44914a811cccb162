// The stream's reader takes records unchanged since an earlier frame instead of reading them
// again; whatever it takes must be exactly what a fresh read of the same bytes gives.

#include "qv_term_contracts/events.h"

#include "contracts/contract_cases.h"
#include "support/frames_fixture.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace qv::contracts::test {
namespace {

std::string data(const char* name)
{
    return testkit::read_data(QString::fromLatin1(name)).toStdString();
}

// Field for field: the JSON tree holds every declared field, decimals with their digits and
// exponent, times with their offset.
template <class Frame>
void expect_same(const Frame& read, const Frame& fresh, const std::string& label)
{
    // Both sides are compared as JSON trees rather than as structs, so one helper serves state and
    // binding frames alike. It needs to_json to write whatever the reader could get wrong.
    const Json a = wire::to_json(read);
    const Json b = wire::to_json(fresh);
    // The loop walks the keys of the fresh read, and a key missing from the other side compares as
    // null. A block that stands in the reader's result alone is therefore not named by the loop;
    // the ADD_FAILURE after it still fails the test.
    if (a != b) {
        // Name the first block that differs rather than printing megabytes.
        for (auto it = b.begin(); it != b.end(); ++it) {
            EXPECT_EQ(a.value(it.key(), Json()), it.value()) << label << ": " << it.key();
        }
        ADD_FAILURE() << label << ": differs from a fresh read";
    }
}

// Every leaf of every record of the frame's blocks changed to another valid value.
void change_every_field(Json& node)
{
    static const std::vector<std::pair<std::string, std::string>> swaps = {{"long", "short"},
                                                                           {"short", "long"},
                                                                           {"perp", "spot"},
                                                                           {"spot", "perp"},
                                                                           {"buy", "sell"},
                                                                           {"sell", "buy"},
                                                                           {"A", "B"},
                                                                           {"B", "A"},
                                                                           {"a", "b"},
                                                                           {"b", "a"},
                                                                           {"active", "paused"},
                                                                           {"paused", "active"},
                                                                           {"convergence", "divergence"},
                                                                           {"divergence", "convergence"},
                                                                           {"info", "warn"},
                                                                           {"warn", "info"},
                                                                           {"entry", "exit"},
                                                                           {"exit", "entry"},
                                                                           {"cross", "isolated"},
                                                                           {"isolated", "cross"},
                                                                           {"no_connection", "api_closed"},
                                                                           {"api_closed", "no_connection"}};
    if (node.is_object() || node.is_array()) {
        for (auto& child : node) {
            change_every_field(child);
        }
        return;
    }
    if (node.is_boolean()) {
        node = !node.get<bool>();
    } else if (node.is_number_integer()) {
        node = node.get<std::int64_t>() + 1;
    } else if (node.is_string()) {
        std::string s = node.get<std::string>();
        for (const auto& [from, to] : swaps) {
            if (s == from) {
                // Returning here matters: falling through would append "x" to the old text and
                // write that over the swapped value.
                node = to;
                return;
            }
        }
        // The last digit turns to '0', or to '1' if it was '0' already, so the text differs and
        // keeps the form of a UUID.
        if (s.size() == 36 && s[8] == '-') {
            s.back() = s.back() == '0' ? '1' : '0';  // a UUID
        } else if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
            // The fourth character is the last digit of the year: 2024-05-01 becomes 2025-05-01,
            // and a year ending in 5 moves to one ending in 6.
            s[3] = s[3] == '5' ? '6' : '5';  // a date: another year
        } else if (wire::Decimal::parse(s)) {
            // The value itself has to change, not just its spelling, so the added digit is never a
            // zero: "12" becomes "12.5" and "0.10" becomes "0.107".
            s += s.find('.') == std::string::npos ? ".5" : "7";
        } else {
            s += "x";
        }
        node = s;
    }
}

// A text of an enum changed blindly is refused: take another of the values allowed there.
template <class Parse>
void mend_enums(Json& frame, const Json& original, Parse parse)
{
    // A refusal names one leaf, so each pass mends one and parses again. The bound ends the loop
    // if a leaf cannot be mended, for instance when the original value is the sole one allowed.
    for (int tries = 0; tries < 500; ++tries) {
        const auto error = refusal([&] { parse(frame.dump()); });
        if (!error) {
            return;
        }
        // Any rule other than "enum" means that the blind change broke something this helper
        // cannot repair. The assertion returns from the helper alone; the calling test runs on.
        ASSERT_EQ(error->rule(), "enum") << error->what();
        const std::string allowed = error->params().at("allowed");
        const std::string path = error->path();
        Json& leaf = at_path(frame, path);
        Json untouched = original;
        // The value to avoid comes from the original frame, because the leaf in the changed frame
        // already holds the refused text. Without this comparison the mending could put the old
        // value back, and the field would count as unchanged.
        const std::string before = at_path(untouched, path).get<std::string>();
        // The allowed values stand in single quotes inside one text. With 'long', 'short' the
        // first pass has at = 0 and end = 5 and cuts out long; at then moves to the closing quote,
        // so the next search finds the opening quote at 8 and not the one just used.
        for (std::size_t at = allowed.find('\''); at != std::string::npos; at = allowed.find('\'', at + 1)) {
            const std::size_t end = allowed.find('\'', at + 1);
            const std::string value = allowed.substr(at + 1, end - at - 1);
            at = end;
            if (value != before) {
                leaf = value;
                break;
            }
        }
    }
    FAIL() << "could not mend the changed frame";
}

TEST(FrameReader, ReadsEachFrameAsAFreshReadWould)
{
    const Json original = Json::parse(data("frames/state_full.json"));
    Json changed = original;
    // Only the data part is changed. The envelope keeps its type, so the frame is still parsed as
    // a state message.
    change_every_field(changed["data"]);
    mend_enums(changed, original, [](const std::string& f) { parse_state_message(f); });
    const std::string large = testkit::large_state_frame(40, 600, 600);
    // The same sizes as the frame above with a different last argument, so the two frames can be
    // read in turn as neighbours in time.
    const std::string later = testkit::large_state_frame(40, 600, 600, 1);
    // Each frame after the one before: unchanged blocks, blocks left out, every field changed,
    // half the records changed, and back again.
    const std::vector<std::pair<std::string, std::string>> frames = {
        {"full", data("frames/state_full.json")},
        {"partial", data("frames/state_partial.json")},
        {"full again", data("frames/state_full.json")},
        {"every field changed", changed.dump(1)},
        {"full once more", data("frames/state_full.json")},
        {"large", large},
        {"half changed", later},
        {"half changed back", large},
        {"same again", large},
    };
    // One reader lives through the whole list, since what it remembers from one frame is what the
    // next one is tested against. Making it inside the loop would leave nothing to take over.
    StateMessageReader reader;
    for (const auto& [label, frame] : frames) {
        const StateSnapshot fresh = parse_state_message(frame);
        expect_same(reader.read(std::string_view(frame)), fresh, label);
    }
    // Every field of the changed frame did change, so nothing of it could be taken.
    const Json before = wire::to_json(parse_state_message(data("frames/state_full.json")));
    const Json after = wire::to_json(parse_state_message(changed.dump()));
    for (const char* block : {"positions", "orders", "bindings", "totals"}) {
        // The sizes must agree before the records are compared by index, or the loop would reach
        // past the end of the shorter list.
        ASSERT_EQ(before[block].size(), after[block].size()) << block;
        for (std::size_t i = 0; i < before[block].size(); ++i) {
            EXPECT_NE(before[block][i], after[block][i]) << block << " " << i;
        }
    }
}

TEST(FrameReader, ReadsBindingFramesAsAFreshReadWould)
{
    const std::string frame = data("frames/binding_frame.json");
    const Json original = Json::parse(frame);
    Json changed = original;
    // Only the two record lists change here; the rest of the binding frame keeps its values. The
    // mending still compares whole frames, because the paths in refusals start at the top.
    change_every_field(changed["data"]["orders"]);
    change_every_field(changed["data"]["positions"]);
    mend_enums(changed, original, [](const std::string& f) { parse_strategy_message(f); });
    StrategyMessageReader reader;
    // The order covers a first read, a read where the listed records differ, the way back, and a
    // plain repeat in which the bytes are the same as just before.
    for (const std::string& bytes : {frame, changed.dump(), frame, frame}) {
        expect_same(reader.read(std::string_view(bytes)), parse_strategy_message(bytes), "binding frame");
    }
}

TEST(FrameReader, AChangedByteInAnUnchangedLookingRecordIsReadAgain)
{
    const std::string frame = testkit::large_state_frame(20, 300, 300);
    const std::size_t positions = frame.find(R"("positions":[)");
    const std::size_t record = frame.find(R"({"binding_id")", positions + 200);  // one inside the list
    // This is the offset of the record's own closing brace, so next - 1 is the last byte of its
    // content.
    const std::size_t next = frame.find(R"(},{)", record);
    ASSERT_NE(next, std::string::npos);
    struct Case {
        const char* label;
        std::size_t at;
        char to;
    };
    // The offsets count bytes of compact JSON. {"binding_id":" takes 15 bytes, so record + 20 is
    // the sixth character of the id, and 'a' or 'b' there is still a hex digit. "size_base":"
    // takes 13, which lands on the first digit of the value. Two bytes into "rev" is its e, so the
    // key becomes rxv.
    const Case cases[] = {
        {"in the first bytes (the binding)", record + 20, frame[record + 20] == 'a' ? 'b' : 'a'},
        {"a digit of a decimal", frame.find(R"("size_base":")", record) + 13, '9'},
        {"the last byte before the brace", next - 1, '8'},
        {"a key the model skips", frame.find(R"("rev")", record) + 2, 'x'},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.at, next) << c.label;
        std::string changed = frame;
        changed[c.at] = c.to;
        // A replacement equal to the byte already there would make the case pass without testing
        // anything.
        ASSERT_NE(changed, frame) << c.label;
        StateMessageReader reader;
        // This first read fills the reader's memory; its result is not needed. The changed frame
        // has the same length and differs from it in one byte.
        reader.read(std::string_view(frame));
        const auto read = reader.read(std::string_view(changed));
        expect_same(read, parse_state_message(changed), c.label);
    }
}

// A record taken again is passed over whole, however much nesting and how many brackets, quotes
// and escapes inside texts its bytes hold; what follows it reads as in a fresh read.
TEST(FrameReader, ARecordTakenAgainIsPassedOverWhole)
{
    const auto nested = [](std::string frame) {
        const std::string from = R"({"binding_id")";
        const std::string to = R"({"x":{"a":"}]\"\\[{ ,:","b":[[],{},"\u007d",[{"c":[1,{"d":"]"}]}]]},"binding_id")";
        // The search resumes behind the inserted text, which is longer than what it replaced, and
        // so reaches the next record.
        for (std::size_t at = frame.find(from); at != std::string::npos; at = frame.find(from, at + to.size())) {
            frame.replace(at, from.size(), to);
        }
        return frame;
    };
    const std::string frame = nested(testkit::large_state_frame(4, 30, 30));
    const std::string later = nested(testkit::large_state_frame(4, 30, 30, 1));
    // Confirms that the insertion took place; if no record began with the expected key, the frames
    // would be plain ones and the test would prove nothing.
    ASSERT_NE(frame.find(R"("a":"}]\"\\[{ ,:")"), std::string::npos);
    StateMessageReader reader;
    for (const std::string* bytes : {&frame, &later, &frame, &frame, &later}) {
        expect_same(reader.read(std::string_view(*bytes)), parse_state_message(*bytes), "nested");
    }
}

// A record changed in its place is read with the values of the record that stood there before
// wherever their bytes are the same; whatever differs, is missing or is ambiguous is read.
TEST(FrameReader, ARecordChangedInItsPlaceKeepsOnlyWhatItsBytesSay)
{
    const std::string frame = testkit::large_state_frame(4, 6, 6);
    const std::size_t positions = frame.find(R"("positions":[)");
    // "positions":[ is 13 bytes long, so the first record begins at positions + 13. Searching from
    // + 20 starts inside that record and finds the one after it.
    const std::size_t record = frame.find(R"({"binding_id")", positions + 20);  // the second position
    // The first closing brace ends the record as long as the record holds no nested object.
    const std::size_t end = frame.find('}', record) + 1;
    const std::string original = frame.substr(record, end - record);
    // Replaces the first occurrence only. A text that is not found is reported with EXPECT, since
    // ASSERT cannot be used in a lambda that returns a value, and the input comes back unchanged.
    const auto with = [&](const std::string& from, const std::string& to, const std::string& in) {
        std::string out = in;
        const std::size_t at = out.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? out : out.replace(at, from.size(), to);
    };
    // Everything around the record stays byte for byte the same, so the record keeps its place in
    // the list even when its length changes.
    const auto framed = [&](const std::string& r) { return frame.substr(0, record) + r + frame.substr(end); };
    struct Case {
        const char* label;
        std::string before;  // the record in the frame before
        std::string after;   // the record now
    };
    const std::string fees = R"("fees":"0.0421")";
    // Some rows need care. For the null, the old number becomes the value of an unknown key x,
    // which keeps the JSON valid. In the row with the key given twice before, "fees":"0.5" stands
    // in both records, but the older one also has 0.0421 under that key, so equal bytes do not
    // settle which value was remembered.
    const Case cases[] = {
        {"one value changed", original, with(fees, R"("fees":"0.0422")", original)},
        {"a value of another length", original, with(fees, R"("fees":"10.0421")", original)},
        {"a field left out", original, with(fees + ",", "", original)},
        {"a null where a value was", original, with(R"("mark_price":")", R"("mark_price":null,"x":")", original)},
        {"blanks after a value", original, with(fees, fees + " \n ", with(R"("rev":7)", R"("rev":8)", original))},
        {"a key given twice before", with(fees, R"("fees":"0.5",)" + fees, original),
         with(R"("rev":7)", R"("rev":8)", with(fees, R"("fees":"0.5")", original))},
        {"a key given twice now", original, with(fees, fees + R"(,"fees":"0.7")", original)},
        {"fields in another order", original,
         with(R"(,"fees":"0.0421","margin_usd":"135.60")", R"(,"margin_usd":"135.60","fees":"0.0421","x":1)",
              original)},
    };
    for (const auto& c : cases) {
        // A new reader for each case, so that the record remembered is the one from this row and
        // not from the row above.
        StateMessageReader reader;
        reader.read(std::string_view(framed(c.before)));
        const std::string now = framed(c.after);
        expect_same(reader.read(std::string_view(now)), parse_state_message(now), c.label);
        // And once more, now that the changed record is the one remembered.
        expect_same(reader.read(std::string_view(framed(c.before))), parse_state_message(framed(c.before)), c.label);
    }
}

TEST(FrameReader, ARefusedFrameFailsAsAFreshReadAndLeavesNothingBehind)
{
    const std::string good = testkit::large_state_frame(10, 50, 50);
    const std::string later = testkit::large_state_frame(10, 50, 50, 1);
    std::string bad_value = later;
    // The replaced text "side":"short" is 14 bytes long. The result is well-formed JSON with a
    // value outside its set, so the refusal comes from the model and not from the syntax.
    bad_value.replace(bad_value.find(R"("side":"short")"), 14, R"("side":"middle")");
    // Three ways to fail: the text ends too early, a value within it is refused, and a stray byte
    // follows a complete document. In the last case the whole frame has been gone through before
    // the error shows.
    const std::vector<std::string> refused = {
        later.substr(0, later.size() / 2),
        bad_value,
        later + "x",
    };
    for (const auto& bytes : refused) {
        StateMessageReader reader;
        reader.read(std::string_view(good));
        // The stateless parser sets the expected path and rule, so the test needs no fixed texts
        // of its own.
        const auto fresh = refusal([&] { parse_state_message(bytes); });
        const auto read = refusal([&] { reader.read(std::string_view(bytes)); });
        ASSERT_TRUE(fresh && read);
        EXPECT_EQ(read->path(), fresh->path());
        EXPECT_EQ(read->rule(), fresh->rule());
        // The reader goes on as if the refused frame had never come.
        expect_same(reader.read(std::string_view(later)), parse_state_message(later), "after a refusal");
    }
}

TEST(FrameReader, TextFramesReadAsTheirUtf8)
{
    // Long texts cross the pieces the text is converted in, with characters beyond 16 bits.
    for (const int length : {10, 70000, 65535, 65536, 131071}) {
        QString message(length, u'ы');
        // The end is replaced before the middle because each emoji takes two units and shifts what
        // follows. For length 10 the pairs end up at 5-6 and 10-11; the other way round, index 9
        // would no longer be the last letter.
        message.replace(length - 1, 1, QStringLiteral("😀"));
        message.replace(length / 2, 1, QStringLiteral("😀"));
        // 0xD800 opens a surrogate pair, but an ordinary letter follows it, so it stays unpaired.
        message[length / 3] = QChar(0xD800);  // a lone surrogate converts as toUtf8() has it
        const QString frame = QStringLiteral(R"({"type":"state","data":{"ts_ms":1,"notices":[)"
                                             R"({"ts_ms":1,"message":"%1"}]}})")
                                  .arg(message);
        StateMessageReader reader;
        expect_same(reader.read(frame), parse_state_message(frame), std::to_string(length));
        // The second read meets a text the reader has just seen, so conversion and reuse are tried
        // together.
        expect_same(reader.read(frame), parse_state_message(frame), std::to_string(length) + " again");
    }
}

TEST(FrameReader, MalformedJsonInASkippedMemberIsRefused)
{
    // The record holds valid values up to the open "extra" key. Whatever is put there decides
    // alone whether the frame is accepted.
    const std::string record = R"({"binding_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","exchange":"binance",)"
                               R"("symbol":"BTCUSDT","side":"long","size_base":"1","entry_volume_base":"1",)"
                               R"("exit_volume_base":"0","fees":"0","extra":)";
    struct Case {
        const char* skipped;
        bool accepted;
    };
    // The refused rows cover a missing element, cut literals, a missing colon, incomplete numbers,
    // a leading zero, trailing commas and an unknown escape. The accepted rows guard against a
    // check that is too strict, for example on exponents or nested values.
    const Case cases[] = {
        {"[1,,2]", false},
        {"tru", false},
        {R"({"a" 1})", false},
        {"-", false},
        {"01", false},
        {"[1,]", false},
        {R"("\q")", false},
        {"1.", false},
        {R"({"a":1,})", false},
        {"nul", false},
        {R"([1, {"a": [true, false, null, -0.5e+3, "\u00e9\n"]}, {}])", true},
        {"0", true},
        {"1E5", true},
    };
    for (const auto& c : cases) {
        const std::string in_record =
            R"({"type":"state","data":{"ts_ms":1,"positions":[)" + record + c.skipped + "}]}}";
        // Here the skipped member sits at the top level and before the data, so it is passed over
        // outside any record as well as inside one.
        const std::string in_envelope =
            std::string(R"({"type":"state","extra":)") + c.skipped + R"(,"data":{"ts_ms":1}})";
        for (const std::string& frame : {in_record, in_envelope}) {
            StateMessageReader reader;
            const auto fresh = refusal([&] { parse_state_message(frame); });
            const auto read = refusal([&] { reader.read(std::string_view(frame)); });
            // An empty refusal means that the frame was accepted, hence the negation.
            EXPECT_EQ(!fresh, c.accepted) << frame << (fresh ? fresh->what() : "");
            EXPECT_EQ(!read, c.accepted) << frame;
            // Accepted frames have no error to look into. For the others the rule has to be
            // "json", which shows that the syntax was at fault and not a rule of the model.
            if (fresh && read) {
                EXPECT_EQ(fresh->rule(), "json") << frame;
                EXPECT_EQ(read->rule(), "json") << frame;
            }
        }
    }
}

}  // namespace
}  // namespace qv::contracts::test
