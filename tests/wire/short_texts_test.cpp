// Received texts as QStrings: short ones shared through a table, longer ones laid out together in
// blocks. Every text reads back as written and stays its own, however the others are changed.

#include "qv_term_desktop/wire/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::wire {
namespace {

std::string list_of(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (const std::string& text : texts) {
        out += (out.size() > 1 ? ",\"" : "\"") + text + "\"";
    }
    return out + "]";
}

// Lengths on both sides of every limit, ASCII and not (a byte outside ASCII early, late, and
// past the first sixteen), enough of them to fill several blocks.
std::vector<std::string> varied_texts()
{
    std::vector<std::string> out;
    const std::size_t lengths[] = {23, 24, 25, 26, 31, 32, 33, 40, 63, 64, 65, 127, 128, 129, 300};
    int n = 0;
    for (int round = 0; round < 40; ++round) {
        for (const std::size_t length : lengths) {
            std::string text;
            while (text.size() < length) {
                text += "key:" + std::to_string(n++) + "/";
            }
            text.resize(length);
            if (round % 5 == 1) {
                text.replace(0, 2, "\xc3\xa9");  // é
            } else if (round % 5 == 2 && length > 20) {
                text.replace(length - 3, 3, "\xe2\x82\xac");  // €
            }
            out.push_back(text);
        }
    }
    return out;
}

TEST(WireShortTexts, LongerTextsReadBackAsWrittenAcrossBlocks)
{
    const std::vector<std::string> texts = varied_texts();
    const std::string json = list_of(texts);
    for (int pass = 0; pass < 3; ++pass) {
        const auto read = parse<QList<QString>>(json);
        ASSERT_EQ(read.size(), static_cast<qsizetype>(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(read[static_cast<qsizetype>(i)], QString::fromStdString(texts[i])) << i;
            ASSERT_EQ(read[static_cast<qsizetype>(i)].utf16()[read[static_cast<qsizetype>(i)].size()], u'\0') << i;
        }
    }
}

// Texts of one block are changed in every way a QString can be, while the others of their block
// live and once a text is the last one left over its block; neither the others nor texts read
// later into the room after it are touched.
TEST(WireShortTexts, ChangingATextLeavesTheTextsOfItsBlockAlone)
{
    const std::vector<std::string> texts = varied_texts();
    const std::string json = list_of(texts);
    auto read = parse<QList<QString>>(json);
    const auto expect = [&](qsizetype i) { return QString::fromStdString(texts[static_cast<std::size_t>(i)]); };

    read[2].append(QStringLiteral("-appended"));
    read[3].prepend(QStringLiteral("prepended-"));
    read[4][0] = QChar('#');
    read[5].truncate(3);
    read[6].resize(200, QChar('x'));
    read[7].chop(1);
    read[7].squeeze();
    EXPECT_EQ(read[2], expect(2) + "-appended");
    EXPECT_EQ(read[3], "prepended-" + expect(3));
    EXPECT_EQ(read[4], "#" + expect(4).mid(1));
    EXPECT_EQ(read[5], expect(5).left(3));
    EXPECT_EQ(read[6], expect(6) + QString(200 - expect(6).size(), QChar('x')));
    EXPECT_EQ(read[7], expect(7).chopped(1));
    for (qsizetype i = 8; i < read.size(); ++i) {
        ASSERT_EQ(read[i], expect(i)) << i;
    }

    // A text left alone over its block, which the thread has long let go of, may grow in place
    // at either end: into nobody's text, as later reads show.
    QString alone = read[10];
    read = {};
    const auto again = parse<QList<QString>>(json);
    alone.append(QString(500, QChar('y')));
    alone.insert(0, QStringLiteral(">>"));
    const auto later = parse<QList<QString>>(json);
    EXPECT_EQ(alone, ">>" + expect(10) + QString(500, QChar('y')));
    for (qsizetype i = 0; i < again.size(); ++i) {
        ASSERT_EQ(again[i], expect(i)) << i;
        ASSERT_EQ(later[i], expect(i)) << i;
    }
}

}  // namespace
}  // namespace qv::wire
