#include "qv_term_contracts/views.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::contracts::test {
namespace {

// A one-item list: a document is an object or a list.
std::string listed(std::string_view text)
{
    return "[\"" + std::string(text) + "\"]";
}

template <class E>
wire::OpenEnum<E> read_one(std::string_view text)
{
    const auto items = wire::parse<QList<wire::OpenEnum<E>>>(listed(text));
    return items.value(0);
}

// Every text of the table reads as its member and is written back as it came; a text the table
// lacks reads as `unknown` and is written back unchanged too.
template <class E>
void expect_table_round_trips()
{
    for (const auto& [member, text] : wire::enum_entries<E>()) {
        const auto read = read_one<E>(text);
        EXPECT_EQ(read, member) << text;
        EXPECT_EQ(read.text().toStdString(), text);
        EXPECT_EQ(wire::dump(QList{read}), listed(text));
    }
    for (const char* odd : {"twap", "EXIT", " entry", "крест"}) {
        const auto read = read_one<E>(odd);
        EXPECT_EQ(read, E::unknown) << odd;
        EXPECT_EQ(read.text(), QString::fromUtf8(odd));
        EXPECT_EQ(wire::dump(QList{read}), listed(odd));
    }
}

TEST(LevelFillTexts, EachTableRoundTripsAndKeepsTextsItLacks)
{
    expect_table_round_trips<FillSide>();
    expect_table_round_trips<FillPolarity>();
    expect_table_round_trips<FillMode>();
    expect_table_round_trips<FillOnFull>();
}

TEST(LevelFillTexts, UnknownValuesAreEqualOnlyWithTheSameText)
{
    const auto twap = wire::OpenEnum<FillMode>::from_text("twap");
    EXPECT_EQ(twap, wire::OpenEnum<FillMode>::from_text(QStringLiteral("twap")));
    EXPECT_NE(twap, wire::OpenEnum<FillMode>::from_text("vwap"));
    EXPECT_NE(twap, wire::OpenEnum<FillMode>(FillMode::unknown));
    EXPECT_EQ(wire::OpenEnum<FillMode>::from_text("once"), FillMode::once);
}

TEST(LevelFillTexts, ARecordWritesBackWhatItReceived)
{
    const std::string sent = R"({"idx":4,"lot_base":"1","filled_base":"0","side":"both","polarity":"sideways",)"
                             R"("mode":"twap","on_full":"pause"})";
    const auto fill = wire::parse<LevelFillView>(sent);
    EXPECT_EQ(fill.side, FillSide::unknown);
    EXPECT_EQ(fill.polarity, FillPolarity::unknown);
    const auto tree = wire::to_json(fill);
    EXPECT_EQ(tree["side"], "both");
    EXPECT_EQ(tree["polarity"], "sideways");
    EXPECT_EQ(tree["mode"], "twap");
    EXPECT_EQ(tree["on_full"], "pause");
    EXPECT_EQ(wire::parse_tree<LevelFillView>(tree), fill);
    EXPECT_NE(wire::printed(fill).find("mode='twap'"), std::string::npos);

    // Values of the wrong kind are still refused.
    EXPECT_THROW(wire::parse<LevelFillView>(std::string_view(R"({"idx":0,"lot_base":"1","filled_base":"0","side":1})")),
                 wire::ValidationError);
}

}  // namespace
}  // namespace qv::contracts::test
