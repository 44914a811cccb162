/*
 * Turns a pasted pair code into its two legs, or throws a BindingCodeError that carries the text
 * to show. The prefix is checked first, then the rest goes from base64 to bytes, to UTF-8 text and
 * to fields. The check is compared before leg_of reads the other fields, so leg_of works on fields
 * that match their check but may still hold values it cannot use. The last step decides which leg
 * becomes MAX and which MIN.
 */
#include "qv_term_desktop/runtime/trading/binding_code.h"

#include "qv_term_contracts/symbols.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QStringList>

#include <array>
#include <optional>

namespace qv::trading {
namespace {

// Exchange, market token and symbol for each of two legs, then the check: 3 + 3 + 1.
constexpr int FIELD_COUNT = 7;
// Counted in hex digits, not bytes: 4 digits are 16 bits of the digest.
constexpr int CHECK_LENGTH = 4;

[[noreturn]] void fail(const char* key)
{
    throw BindingCodeError(t(QString::fromLatin1(key)));
}

[[noreturn]] void damaged()
{
    fail("form.code.err_corrupt");
}

// The value of a base64 character of either alphabet ("+" and "-" are 62, "/" and "_" 63), or -1.
int sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+' || c == u'-') return 62;
    if (c == u'/' || c == u'_') return 63;
    return -1;
}

// Lenient base64: characters outside the alphabets are skipped; a complete padding ends the
// data; data that stops inside a group of four is refused.
std::optional<QByteArray> decode_base64(QStringView text)
{
    QByteArray out;
    int group = 0;  // characters of the current group of four seen
    int pads = 0;
    unsigned bits = 0;
    for (const QChar ch : text) {
        if (ch == u'=') {
            // One "=" completes a group of three characters, two complete a group of two. With
            // fewer than two characters no byte exists yet, so the "=" is skipped and not counted.
            if (group >= 2 && group + ++pads >= 4) {
                return out;
            }
            continue;
        }
        const int value = sextet(ch.unicode());
        if (value < 0) {
            continue;
        }
        // Data after an unfinished padding cancels it: in "QQ=Q" the "=" no longer counts, and the
        // group goes on with three characters.
        pads = 0;
        bits = (bits << 6) | unsigned(value);
        ++group;
        if (group >= 2) {
            // A byte is ready from the second character on: the spare bits are 4, 2 and 0 for
            // groups of 2, 3 and 4. For "QQ==" the bits are 16 * 64 + 16 = 1040, and 1040 >> 4 =
            // 65, the byte "A".
            const int spare = 2 * (4 - group);  // bits left over below the byte just completed
            out.append(char((bits >> spare) & 0xFF));
            bits &= (1u << spare) - 1;
        }
        if (group == 4) {
            group = 0;
            bits = 0;
        }
    }
    if (group != 0) {
        return std::nullopt;
    }
    return out;
}

QString check_of(const QStringList& fields)
{
    // Covers the six fields before the check, joined by the same separator they were split at.
    // toHex() gives lower case and the caller compares exactly, so a check in upper case does not
    // match.
    const QByteArray digest =
        QCryptographicHash::hash(fields.mid(0, FIELD_COUNT - 1).join(u'|').toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(CHECK_LENGTH));
}

CodeLeg leg_of(const QString& exchange, const QString& token, const QString& symbol)
{
    if (exchange.isEmpty() || symbol.isEmpty()) {
        damaged();
    }
    CodeLeg leg;
    leg.exchange = exchange.toLower();
    leg.symbol = symbol.toUpper();
    // "s" leaves settle unset, "p" takes it from the symbol's quote, and "p:usdc" gives "USDC". A
    // bare "p:" or an empty token is refused. The symbol must be stored before this, because
    // quote_of reads it.
    if (token == u"s") {
        leg.market = contracts::MarketType::spot;
    } else if (token == u"p") {
        leg.market = contracts::MarketType::perp;
        leg.settle = contracts::quote_of(leg.symbol);
    } else if (token.startsWith(u"p:") && token.size() > 2) {
        leg.market = contracts::MarketType::perp;
        leg.settle = token.mid(2).toUpper();
    } else {
        damaged();
    }
    return leg;
}

}  // namespace

BindingCodeError::BindingCodeError(const QString& text) : std::invalid_argument(text.toStdString()), text_(text)
{}

BindingCode decode_binding_code(const QString& text)
{
    const QString code = text.trimmed();
    if (code.isEmpty()) {
        fail("form.code.err_empty");
    }
    // Both prefixes are four characters long, which mid(4) below relies on; their case matters.
    if (!code.startsWith(u"QV1.") && !code.startsWith(u"QV2.")) {
        fail("form.code.err_format");
    }
    QString payload = code.mid(4);
    // Restores padding that the code left out, since decode_base64 refuses an open group: 6
    // characters get two "=". A length of 5 gets three, but its last group has one character and
    // is still refused.
    while (payload.size() % 4 != 0) {
        payload.append(u'=');
    }
    const std::optional<QByteArray> bytes = decode_base64(payload);
    if (!bytes) {
        damaged();
    }
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call. The conversion to QString runs the decoding, so hasError() has to be asked after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString body = utf8.decode(*bytes);
    if (utf8.hasError()) {
        damaged();
    }
    const QStringList fields = body.split(u'|');
    // The count is tested first because at() needs the seventh field to exist.
    if (fields.size() != FIELD_COUNT || check_of(fields) != fields.at(FIELD_COUNT - 1)) {
        damaged();
    }
    CodeLeg first = leg_of(fields.at(0), fields.at(1), fields.at(2));
    CodeLeg second = leg_of(fields.at(3), fields.at(4), fields.at(5));
    // Spot against perpetual on one exchange is allowed; two legs of the same market there are
    // refused even when their symbols differ. leg_of has lowered the names, so their case plays no
    // part.
    if (first.exchange == second.exchange && first.market == second.market) {
        fail("form.code.err_same_market");
    }
    // Spot is the MIN leg of a mixed pair; two spot legs keep the code's order.
    if (first.market == contracts::MarketType::spot && second.market != contracts::MarketType::spot) {
        return {std::move(second), std::move(first)};
    }
    return {std::move(first), std::move(second)};
}

}  // namespace qv::trading
