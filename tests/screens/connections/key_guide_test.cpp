/*
 * Checks the connection guide against a fixed table of exchanges and step counts in two languages,
 * so a change to the guide has to be matched here. steps() gives a list that opens with a step
 * holding a link and closes with a step shared by all exchanges in that language. An unknown
 * exchange or language yields an empty list, while ip_separator() falls back to a comma.
 */
#include "qv_term_desktop/screens/connections/key_guide.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace qv::screens::connections {
namespace {

TEST(KeyGuide, EveryExchangeHasItsStepsInBothLanguagesAndALinkFirst)
{
    // The number counts an exchange's own steps. The guide adds one more, so bybit with 8 comes
    // out as 9.
    const QList<QPair<QString, int>> own{{"bybit", 8},  {"gateio", 7}, {"bingx", 6},       {"bitget", 9}, {"htx", 7},
                                         {"kucoin", 7}, {"mexc", 7},   {"xt", 5},          {"weex", 7},   {"okx", 7},
                                         {"coinex", 7}, {"coinw", 8},  {"hyperliquid", 7}, {"aster", 10}};
    EXPECT_EQ(instructions().size(), own.size());
    const QRegularExpression link(QStringLiteral("https://\\S+"));
    for (const auto& [code, n] : own) {
        for (const char* lang_code : {"en", "ru"}) {
            const QString lang = QString::fromLatin1(lang_code);
            const QStringList all = steps(code, lang);
            // Stops the test on a wrong count, because first() and last() below need a list that
            // is not empty.
            ASSERT_EQ(all.size(), n + 1) << code.toStdString() << " " << lang.toStdString();
            EXPECT_TRUE(link.match(all.first()).hasMatch()) << code.toStdString();
            EXPECT_EQ(all.last(), steps(QStringLiteral("bybit"), lang).last());
            for (const QString& step : all) {
                // Straight quotes must come in pairs; an odd count means one was left open.
                EXPECT_EQ(step.count(u'"') % 2, 0) << step.toStdString();
            }
        }
    }
    EXPECT_TRUE(steps(QStringLiteral("hyperliquid"), QStringLiteral("en"))
                    .first()
                    .endsWith(u" and connect the wallet you trade with"));
}

TEST(KeyGuide, UnknownExchangeOrLanguageHasNoStepsAtAll)
{
    EXPECT_TRUE(steps(QStringLiteral("binance"), QStringLiteral("en")).isEmpty());
    EXPECT_TRUE(steps(QStringLiteral("bybit"), QStringLiteral("de")).isEmpty());
    EXPECT_TRUE(note(QStringLiteral("de")).isEmpty());
    EXPECT_TRUE(note(QStringLiteral("ru")).startsWith(u"Со временем"));
}

TEST(KeyGuide, AddressSeparators)
{
    EXPECT_EQ(ip_separator(QStringLiteral("coinex")), QStringLiteral("\n"));
    EXPECT_EQ(ip_separator(QStringLiteral("aster")), QStringLiteral(" "));
    EXPECT_EQ(ip_separator(QStringLiteral("bybit")), QStringLiteral(", "));
    EXPECT_EQ(ip_separator(QStringLiteral("nowhere")), QStringLiteral(", "));
}

}  // namespace
}  // namespace qv::screens::connections
