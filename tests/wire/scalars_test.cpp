#include "qv_term_desktop/wire/scalars.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::wire::test {

// Each group of hex digits is checked on its own: a digit that is not hex, in any place, refuses
// the whole text, and letters of either case read alike.
TEST(WireScalars, UuidsRefuseANonHexDigitAnywhere)
{
    const std::string valid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const QUuid expected = QUuid::fromString(QLatin1String("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    ASSERT_EQ(parse_uuid(valid), expected);
    std::string upper = valid;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(parse_uuid(upper), expected);
    EXPECT_EQ(parse_uuid("ffffffff-FFFF-ffff-FFFF-ffffffffffff"),
              QUuid::fromString(QLatin1String("ffffffff-ffff-ffff-ffff-ffffffffffff")));
    EXPECT_EQ(parse_uuid("00000000-0000-0000-0000-000000000000"), QUuid());
    // Just outside the digits and both letter ranges, in either case, and bytes above ASCII.
    const char near_misses[] = {'/', ':', '@', 'G', '`', 'g', ' ', '-', '\0', '\x80', '\xC6', '\xE6'};
    for (std::size_t at = 0; at < valid.size(); ++at) {
        if (valid[at] == '-') {
            continue;
        }
        for (const char bad : near_misses) {
            std::string text = valid;
            text[at] = bad;
            EXPECT_FALSE(parse_uuid(text).has_value())
                << "at " << at << " byte " << int(static_cast<unsigned char>(bad));
        }
    }
}

// Times in the usual form take a short route whose edges must agree with the full reader: every
// length of fraction, the letter after it, and the forms the short route leaves to the full one.
TEST(WireScalars, TimeFractionsOfEveryLength)
{
    const std::string base = "2026-12-20T08:00:00";
    const std::string digits = "9876543210";
    for (std::size_t n = 1; n <= 10; ++n) {
        for (const char* zone : {"", "Z", "z", "+00:00", "+03:00"}) {
            const std::string text = base + "." + digits.substr(0, n) + zone;
            const auto read = parse_datetime(text);
            if (n > 9) {
                EXPECT_FALSE(read.has_value()) << text;
                continue;
            }
            ASSERT_TRUE(read.has_value()) << text;
            const int msec = n == 1 ? 900 : n == 2 ? 980 : 987;
            const int offset = std::string(zone) == "+03:00" ? 10800 : 0;
            EXPECT_EQ(read->time().msec(), msec) << text;
            EXPECT_EQ(read->offsetFromUtc(), offset) << text;
            EXPECT_EQ(read->toMSecsSinceEpoch(),
                      QDateTime(QDate(2026, 12, 20), QTime(8, 0, 0, msec), Qt::UTC).toMSecsSinceEpoch() -
                          offset * 1000LL)
                << text;
        }
    }
    for (const char* bad :
         {"2026-12-20T08:00:00.", "2026-12-20T08:00:00.Z", "2026-12-20T08:00:00.12x", "2026-12-20T08:00:00.123 ",
          "2026-12-20T08:00:00.12345678Zz", "2026-12-20T08:00:00.1234567890", "2026-12-20T08:00:00,5x"}) {
        EXPECT_FALSE(parse_datetime(bad).has_value()) << bad;
    }
    // The full reader's forms: a comma, a blank or small "t" between date and time, no seconds.
    EXPECT_EQ(parse_datetime("2026-12-20T08:00:00,5Z")->time(), QTime(8, 0, 0, 500));
    EXPECT_EQ(parse_datetime("2026-12-20 08:00:00.25")->time(), QTime(8, 0, 0, 250));
    EXPECT_EQ(parse_datetime("2026-12-20t08:00Z")->time(), QTime(8, 0));
}

// Each digit of the date and time is checked where it stands: a separator or a letter in any of
// them refuses the text.
TEST(WireScalars, TimesRefuseANonDigitInAnyField)
{
    const std::string valid = "2024-02-29T23:59:59.999Z";
    ASSERT_TRUE(parse_datetime(valid).has_value());
    for (std::size_t at = 0; at < 19; ++at) {
        if (valid[at] < '0' || valid[at] > '9') {
            continue;
        }
        for (const char bad : {'/', ':', 'a', '-', ' ', '\x80'}) {
            std::string text = valid;
            text[at] = bad;
            EXPECT_FALSE(parse_datetime(text).has_value()) << text;
        }
    }
    for (std::size_t at : {4, 7, 10, 13, 16}) {
        std::string text = valid;
        text[at] = '0';
        EXPECT_FALSE(parse_datetime(text).has_value()) << text;
    }
}

}  // namespace qv::wire::test
