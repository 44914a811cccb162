/*
 * Checks that pasted pair codes decode into two normalised legs, and that bad ones fail with the
 * right message. A code is a prefix plus a Base64 payload of seven fields joined by `|`: exchange,
 * market token and symbol of each leg, then a check over those six. The helpers build codes in
 * layers: `check_of` computes the check, `with_check` appends it, `encode` joins and encodes a
 * field list, and `code_of` does all of it for six fields. Tests of odd field contents use
 * `code_of`, so that the check still matches, while tests that break the field list itself call
 * `encode`.
 */
#include "qv_term_desktop/runtime/trading/binding_code.h"

#include "support/gtest_printers.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QStringList>

#include <functional>

using qv::contracts::MarketType;
using qv::trading::BindingCode;
using qv::trading::BindingCodeError;
using qv::trading::CodeLeg;
using qv::trading::decode_binding_code;

namespace {

// The tests compare these texts in full, so a new wording in the decoder has to be repeated here.
const QString EMPTY = QStringLiteral("paste the pair code");
const QString NOT_A_CODE = QStringLiteral("this is not a pair code (expected QV2…)");
const QString DAMAGED = QStringLiteral("the code is damaged — copy it again");
const QString SAME_MARKET = QStringLiteral("both legs are on the same market of one exchange");

// The check is the first four lower-case hex digits of the SHA-256 over the fields as written. It
// is taken before any normalising, so "Binance" and "binance" are hashed as different texts
// although both decode to the same exchange.
QString check_of(const QStringList& six)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(six.join(u'|').toUtf8(), QCryptographicHash::Sha256).toHex().left(4));
}

// The six leg fields followed by their check.
QStringList with_check(const QStringList& six)
{
    return six + QStringList{check_of(six)};
}

// `padded` makes a difference only when the body length is not a multiple of 3. The body of
// PERP_SPOT has 38 bytes, which gives 51 characters without padding and 52 with it.
QString encode_bytes(const QByteArray& body, bool padded = false)
{
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded) {
        options |= QByteArray::OmitTrailingEquals;
    }
    return QStringLiteral("QV2.") + QString::fromLatin1(body.toBase64(options));
}

QString encode(const QStringList& fields, bool padded = false)
{
    return encode_bytes(fields.join(u'|').toUtf8(), padded);
}

QString code_of(const QStringList& six)
{
    return encode(with_check(six));
}

// The first leg is written in mixed and lower case, so a decode shows whether exchange and symbol
// get normalised.
const QStringList PERP_SPOT = {"Binance", "p", "btcusdt", "bybit", "s", "BTCUSDT"};

// The error text of a decode that must fail.
QString failure_of(const QString& code)
{
    // Another type of exception is not caught here and fails the calling test. The empty string
    // returned when nothing is thrown matches none of the expected texts.
    try {
        decode_binding_code(code);
    } catch (const BindingCodeError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()), e.text());
        return e.text();
    }
    ADD_FAILURE() << "decoded: " << code.toStdString();
    return {};
}

// The first six leg fields, varied by the base of the first symbol, for which `wanted` holds.
QStringList variant_where(const std::function<bool(const QStringList&)>& wanted)
{
    // Each step lengthens the symbol by one character, which gives a new body and a new hash. The
    // check stays four characters long, so the body has 35 + n bytes and a wanted remainder modulo
    // 3 turns up within three steps.
    for (int n = 1; n < 64; ++n) {
        QStringList six = PERP_SPOT;
        six[2] = QString(n, u'x') + QStringLiteral("usdt");
        if (wanted(six)) {
            return six;
        }
    }
    ADD_FAILURE() << "no variant found";
    return PERP_SPOT;
}

TEST(BindingCode, DecodesAPerpSpotPairWithItsLegsNormalised)
{
    const BindingCode code = decode_binding_code(code_of(PERP_SPOT));
    EXPECT_EQ(code.max_leg, (CodeLeg{"binance", MarketType::perp, "BTCUSDT", QStringLiteral("USDT")}));
    EXPECT_EQ(code.min_leg, (CodeLeg{"bybit", MarketType::spot, "BTCUSDT", std::nullopt}));
}

TEST(BindingCode, AcceptsBothPrefixesPaddingAndSurroundingBlanks)
{
    const BindingCode expected = decode_binding_code(code_of(PERP_SPOT));
    const QString bare = code_of(PERP_SPOT);
    const QString payload = bare.mid(4);
    // The four stray characters keep the remainder of the payload length modulo 4: 51 and 55 both
    // leave 3.
    const struct {
        const char* what;
        QString code;
    } cases[] = {
        {"old prefix", QStringLiteral("QV1.") + payload},
        {"blanks and line breaks", QStringLiteral("  \n\t") + bare + QStringLiteral("\r\n ")},
        {"with padding", encode(with_check(PERP_SPOT), true)},
        {"standard alphabet", QStringLiteral("QV2.") + QString(payload).replace(u'-', u'+').replace(u'_', u'/')},
        {"stray characters in fours",
         QStringLiteral("QV2.") + payload.left(4) + QStringLiteral("!*~.") + payload.mid(4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_binding_code(c.code), expected) << c.what;
    }
}

TEST(BindingCode, EmptyAndForeignTextsAreRefusedWithTheirOwnMessages)
{
    // Text made only of blanks counts as empty. The prefix must match exactly, case and dot
    // included, and a payload that would decode does not rescue a wrong one.
    const struct {
        QString code;
        QString text;
    } cases[] = {
        {QString(), EMPTY},
        {QStringLiteral(" \n "), EMPTY},
        {QStringLiteral("qv2.") + code_of(PERP_SPOT).mid(4), NOT_A_CODE},
        {QStringLiteral("QV3.") + code_of(PERP_SPOT).mid(4), NOT_A_CODE},
        {QStringLiteral("QV2") + code_of(PERP_SPOT).mid(4), NOT_A_CODE},
        {QStringLiteral("BTCUSDT"), NOT_A_CODE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(c.code), c.text) << c.code.toStdString();
    }
}

TEST(BindingCode, APayloadEndingOneCharacterIntoAGroupIsDamaged)
{
    // A body of a length divisible by 3 has a payload of whole groups; one more character is
    // half a byte of data, which a lenient decoder must not just drop.
    const QStringList six =
        variant_where([](const QStringList& s) { return with_check(s).join(u'|').toUtf8().size() % 3 == 0; });
    const QString code = code_of(six);
    // With n = 1 the body has 36 bytes, so the payload has 48 characters and the extra `A` is the
    // 49th. The decode without it must pass first, to show that this one character causes the
    // failure.
    ASSERT_EQ(code.mid(4).size() % 4, 0);
    EXPECT_NO_THROW(decode_binding_code(code));
    EXPECT_EQ(failure_of(code + QStringLiteral("A")), DAMAGED);
}

TEST(BindingCode, BrokenBodiesAreDamaged)
{
    // The check needs at least one letter. With digits alone, upper-casing would change nothing
    // and the code would still be valid.
    const QStringList six = variant_where([](const QStringList& s) {
        const QString check = check_of(s);
        return check != check.toUpper();
    });
    QStringList eight = with_check(six);
    eight.append(QStringLiteral("extra"));
    QStringList upper_check = with_check(six);
    upper_check[6] = upper_check[6].toUpper();
    // Cases built with `code_of` carry a matching check, so it is the content of a field that gets
    // them refused.
    const struct {
        const char* what;
        QString code;
    } cases[] = {
        {"six fields", encode(six)},
        {"eight fields", encode(eight)},
        {"check in upper case", encode(upper_check)},
        {"not UTF-8", encode_bytes(QByteArray("\xff\xfe|p|BTCUSDT|bybit|s|BTCUSDT|0000"))},
        {"empty exchange", code_of({"", "p", "BTCUSDT", "bybit", "s", "BTCUSDT"})},
        {"empty symbol", code_of({"binance", "p", "BTCUSDT", "bybit", "s", ""})},
        {"settle without currency", code_of({"binance", "p:", "BTCUSDT", "bybit", "s", "BTCUSDT"})},
        {"upper-case token", code_of({"binance", "P", "BTCUSDT", "bybit", "s", "BTCUSDT"})},
        {"unknown token", code_of({"binance", "f", "BTCUSDT", "bybit", "s", "BTCUSDT"})},
        {"empty token", code_of({"binance", "", "BTCUSDT", "bybit", "s", "BTCUSDT"})},
        {"not base64 at all", QStringLiteral("QV2.!!!!")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(c.code), DAMAGED) << c.what;
    }
}

TEST(BindingCode, AChangedLetterInAnyFieldBreaksTheCheck)
{
    const QStringList fields = with_check(PERP_SPOT);
    for (int i = 0; i < fields.size(); ++i) {
        QStringList changed = fields;
        const QChar last = changed[i].back();
        // A field that already ends in `1` gets a `2`, so the text really changes in each pass.
        // The last pass alters the check and leaves the six fields intact.
        changed[i].back() = last == u'1' ? u'2' : u'1';
        EXPECT_EQ(failure_of(encode(changed)), DAMAGED) << "field " << i;
    }
}

TEST(BindingCode, MarketTokensGiveTheSettleCurrency)
{
    // A currency in the token beats the one in the symbol: `p:usdc` with `btcusdt` settles in
    // USDC. Without it the end of the symbol decides, and an unknown ending leaves the currency
    // empty but the leg valid.
    const struct {
        QString token;
        QString symbol;
        std::optional<QString> settle;
    } cases[] = {
        {"p:usdc", "btcusdt", QStringLiteral("USDC")},
        {"p:Eur", "btcusdt", QStringLiteral("EUR")},
        {"p", "ethusdc", QStringLiteral("USDC")},
        {"p", "btc-usdt", QStringLiteral("USDT")},
        {"p", "btcxyz", std::nullopt},
    };
    for (const auto& c : cases) {
        const BindingCode code = decode_binding_code(code_of({"okx", c.token, c.symbol, "bybit", "s", "BTCUSDT"}));
        EXPECT_EQ(code.max_leg.market, MarketType::perp) << c.token.toStdString();
        EXPECT_EQ(code.max_leg.symbol, c.symbol.toUpper());
        EXPECT_EQ(code.max_leg.settle, c.settle) << c.token.toStdString();
    }
}

TEST(BindingCode, LegOrderPutsSpotBehindAnotherMarket)
{
    // A spot leg written first moves to `min_leg` when the other leg is a perpetual. Two legs of
    // the same kind keep their written order, as the next two decodes show.
    const BindingCode swapped = decode_binding_code(code_of({"bybit", "s", "BTCUSDT", "okx", "p", "BTCUSDT"}));
    EXPECT_EQ(swapped.max_leg.exchange, "okx");
    EXPECT_EQ(swapped.max_leg.market, MarketType::perp);
    EXPECT_EQ(swapped.min_leg.exchange, "bybit");
    EXPECT_EQ(swapped.min_leg.market, MarketType::spot);

    const BindingCode two_spot = decode_binding_code(code_of({"bybit", "s", "BTCUSDT", "okx", "s", "BTCUSDT"}));
    EXPECT_EQ(two_spot.max_leg.exchange, "bybit");
    EXPECT_EQ(two_spot.min_leg.exchange, "okx");

    const BindingCode two_perp = decode_binding_code(code_of({"okx", "p", "BTCUSDT", "bybit", "p:usdt", "BTCUSDT"}));
    EXPECT_EQ(two_perp.max_leg.exchange, "okx");
    EXPECT_EQ(two_perp.min_leg.exchange, "bybit");
}

TEST(BindingCode, BothLegsOnOneMarketOfOneExchangeAreRefused)
{
    // Exchange names are compared without regard to case. A different settle currency or symbol
    // does not make it another market.
    EXPECT_EQ(failure_of(code_of({"Binance", "p", "BTCUSDT", "BINANCE", "p:usdc", "BTCUSDC"})), SAME_MARKET);
    EXPECT_EQ(failure_of(code_of({"bybit", "s", "BTCUSDT", "Bybit", "s", "ETHUSDT"})), SAME_MARKET);
    // Spot and perpetual of one exchange are two markets.
    EXPECT_NO_THROW(decode_binding_code(code_of({"bybit", "s", "BTCUSDT", "bybit", "p", "BTCUSDT"})));
}

}  // namespace
