/*
 * Checks the share links and the saving of the poster file. The link tests compare whole encoded
 * addresses, so a wrong parameter name, order or escape shows up. The file tests follow a poster
 * from its proposed name, through the ending added to the chosen path, to a PNG read back from a
 * temporary folder.
 */
#include "qv_term_desktop/screens/share/share_links.h"

#include "screens/share/share_fixture.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qv::screens::share;
using namespace share_fixture;

namespace {

QString encoded(const QUrl& url)
{
    // toString() would decode some of the escapes and could hide a wrong one, so the encoded bytes
    // are compared.
    return QString::fromLatin1(url.toEncoded());
}

}  // namespace

TEST(ShareLinks, EachNetworkGetsItsEndpointAndEncodedValues)
{
    const QString text = QStringLiteral("Arbitrage in Quenvale");
    // The link has its own "?", "=" and "&". Left unescaped, "&x=2" would be read as a parameter
    // of the network's address and lost from the shared link.
    const QString link = QStringLiteral("https://t.me/Bot?start=ref_1&x=2");
    const QString t_enc = QStringLiteral("Arbitrage%20in%20Quenvale");
    const QString l_enc = QStringLiteral("https%3A%2F%2Ft.me%2FBot%3Fstart%3Dref_1%26x%3D2");
    // WhatsApp has a single text field, so the link follows the text after an encoded space.
    const std::pair<const char*, QString> cases[] = {
        {"telegram", "https://t.me/share/url?url=" + l_enc + "&text=" + t_enc},
        {"whatsapp", "https://wa.me/?text=" + t_enc + "%20" + l_enc},
        {"x", "https://x.com/intent/post?text=" + t_enc + "&url=" + l_enc},
        {"reddit", "https://www.reddit.com/submit?title=" + t_enc + "&url=" + l_enc},
        {"facebook", "https://www.facebook.com/sharer/sharer.php?u=" + l_enc},
    };
    for (const auto& [network, want] : cases) {
        const QUrl url = share_url(QString::fromLatin1(network), text, link);
        EXPECT_TRUE(url.isValid()) << network;
        EXPECT_EQ(encoded(url), want) << network;
    }
    // A network added to the list without an address in share_url() would throw here.
    for (const QString& network : NETWORKS) {
        EXPECT_NO_THROW(share_url(network, text, link));
    }
}

TEST(ShareLinks, OnlyUnreservedCharactersStayPlain)
{
    // Each Cyrillic letter becomes two UTF-8 bytes. "+" has to turn into %2B, as many servers read
    // a bare plus as a space, and "#" into %23, as it would start the fragment.
    const QUrl url = share_url(QStringLiteral("x"), QStringLiteral("Арбитраж +1 ~a_b.c-d #e"), QString());
    EXPECT_EQ(encoded(url), "https://x.com/intent/post?text=%D0%90%D1%80%D0%B1%D0%B8%D1%82%D1%80%D0%B0%D0%B6%20%2B1%20"
                            "~a_b.c-d%20%23e&url=");
    // An empty link still gives the key; the Facebook link never carries the text.
    EXPECT_EQ(encoded(share_url(QStringLiteral("telegram"), QStringLiteral("t"), QString())),
              "https://t.me/share/url?url=&text=t");
    EXPECT_EQ(encoded(share_url(QStringLiteral("facebook"), QStringLiteral("any text"), QStringLiteral("a b"))),
              "https://www.facebook.com/sharer/sharer.php?u=a%20b");
    // Keys match exactly: an unknown network and a known one in the wrong case both throw.
    EXPECT_THROW(share_url(QStringLiteral("myspace"), QStringLiteral("t"), QStringLiteral("l")), std::invalid_argument);
    EXPECT_THROW(share_url(QStringLiteral("Telegram"), QStringLiteral("t"), QStringLiteral("l")),
                 std::invalid_argument);
}

TEST(ShareFiles, ProposedNameFromPairAndUtcDay)
{
    struct Case {
        const char* base;
        const char* quote;
        const char* moment;
        const char* want;
    };
    // Letters and digits are kept and put in capitals, so "../a/b" with "c:\d" leaves ABCD and no
    // path separator. When nothing is left, "poster" takes the pair's place. 01:30 at +03:00 is
    // 22:30 UTC on the day before, hence 31 January.
    const Case cases[] = {
        {"BTC", "USDT", "2025-01-31T14:05:00Z", "quenvale_BTCUSDT_2025-01-31.png"},
        {"1000pepe", "usd", "2025-01-31T14:05:00Z", "quenvale_1000PEPEUSD_2025-01-31.png"},
        {"$#/", "", "2025-01-31T14:05:00Z", "quenvale_poster_2025-01-31.png"},
        {"../a/b", "c:\\d", "2025-01-31T14:05:00Z", "quenvale_ABCD_2025-01-31.png"},
        {"ETH", "USD", "2025-02-01T01:30:00+03:00", "quenvale_ETHUSD_2025-01-31.png"},
    };
    for (const Case& c : cases) {
        PosterData data = *poster_data(closed_block());
        data.base = QString::fromLatin1(c.base);
        data.quote = QString::fromLatin1(c.quote);
        // Parsed without the utc() helper, which would drop the +03:00 offset that the last case
        // needs.
        data.moment = QDateTime::fromString(QString::fromLatin1(c.moment), Qt::ISODate);
        EXPECT_EQ(file_name(data), QString::fromLatin1(c.want)) << c.base;
    }
}

TEST(ShareFiles, PngEndingAppendedOnlyWhenMissing)
{
    // Only a final ".png" counts, in any case; "/tmp/png" has no dot, and a ".jpg" ending is kept
    // in front of the new one.
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/a", "/tmp/a.png"},     {"/tmp/a.png", "/tmp/a.png"},     {"/tmp/A.PNG", "/tmp/A.PNG"},
        {"/tmp/a.Png", "/tmp/a.Png"}, {"/tmp/a.jpg", "/tmp/a.jpg.png"}, {"/tmp/png", "/tmp/png.png"},
    };
    for (const auto& [chosen, want] : cases) {
        EXPECT_EQ(png_path(QString::fromLatin1(chosen)), QString::fromLatin1(want));
    }
}

TEST(ShareFiles, SavesAPngAndSaysWhenItCannot)
{
    QTemporaryDir dir;
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor("#2ECC71"));
    const QString path = dir.filePath(QStringLiteral("poster.png"));
    ASSERT_TRUE(save_image(image, path));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    // PNG is lossless, so the picture read back must match pixel for pixel once the formats agree.
    EXPECT_EQ(reader.read().convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_FALSE(save_image(image, dir.filePath(QStringLiteral("missing/folder/poster.png"))));
}
