/*
 * Checks the way from served feed text to an offered release. canonical_bytes gives the feed one
 * fixed byte form, verify_feed checks the Ed25519 signature over those bytes, and parse_feed
 * returns a Release only for a feed that passes, which is_newer and should_offer then compare with
 * the running version. A test that changes a member before signing reaches the member checks,
 * while a change after signing breaks the signature. Refusals are told apart by a piece of the
 * exception text, so rewording a message can fail these tests.
 */
#include "qv_term_desktop/runtime/update/model.h"
#include "qv_term_desktop/runtime/update/service.h"
#include "qv_term_desktop/runtime/update/signing.h"

#include "runtime/update/update_test_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qv::update;
using qv::update::test::TestKey;
using qv::wire::Json;

Json json(const char* text)
{
    return Json::parse(text);
}

// Gives the text of the exception that the call throws, or an empty string when it throws nothing.
// Searching an empty string for a reason finds nothing, so a call that wrongly succeeds fails the
// expectation too.
std::string reason_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// An unsigned feed whose members pass parsing once it is signed. The address is built from
// allowed_prefix(), so it follows the prefix the build accepts.
Json base_feed()
{
    Json feed;
    feed["version"] = "2.42.0";
    feed["url"] = (allowed_prefix() + "Quenvale-Velthorn-2.42.0-setup.exe").toStdString();
    feed["sha256"] = std::string(64, 'a');
    feed["size"] = 2048;
    return feed;
}

TEST(UpdateCanonicalBytes, SortsByCodePointWithoutWhitespaceAndEscapesOnlyWhatItMust)
{
    // U+FFFD sorts before U+1F600 by code point, though its UTF-16 unit is the larger one.
    const Json feed = json(R"({"z": [true, null, {"b": -5, "a": "\"\\"}], "😀": 1, "�": 2,
                               "a": "line\nfeed\t\u0001\u001f é/\u007f", "signature": "x", "signature_alg": "y"})");
    // "signature" and "signature_alg" are left out of the bytes, since a signature cannot cover
    // itself. Control characters below U+0020 are escaped, while é, the slash and U+007F go out as
    // they are.
    EXPECT_EQ(canonical_bytes(feed).toStdString(),
              "{\"a\":\"line\\nfeed\\t\\u0001\\u001f é/\x7f\",\"z\":[true,null,{\"a\":\"\\\"\\\\\",\"b\":-5}],"
              "\"�\":2,\"😀\":1}");
}

TEST(UpdateCanonicalBytes, IgnoresMemberOrderAndWhitespaceOfTheServedText)
{
    const Json one = json(R"({"b":{"y":1,"x":[1,2]},"a":"t"})");
    const Json two = json("{ \"a\" : \"t\",\n  \"b\" : { \"x\" : [ 1 , 2 ] , \"y\" : 1 } }");
    EXPECT_EQ(canonical_bytes(one), canonical_bytes(two));
    EXPECT_EQ(canonical_bytes(one), QByteArray(R"({"a":"t","b":{"x":[1,2],"y":1}})"));
}

// The path joins member names and array positions with dots, counting from 0, so 3e2 as the third
// item of meta.notes is "meta.notes.2". 1.0 is refused although its value is whole: the way the
// number is written decides.
TEST(UpdateCanonicalBytes, RefusesNumbersWithAFractionOrExponentNamingTheirPath)
{
    const struct {
        const char* feed;
        const char* path;
    } cases[] = {
        {R"({"size": 1.5})", "size"},
        {R"({"meta": {"notes": [1, 2, 3e2]}})", "meta.notes.2"},
        {R"({"x": 1.0})", "x"},
    };
    for (const auto& c : cases) {
        try {
            canonical_bytes(json(c.feed));
            ADD_FAILURE() << c.feed << " was accepted";
        } catch (const SignatureError& error) {
            EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
        }
    }
    // A bare number has no member path, so the message names the root instead.
    EXPECT_NE(reason_of([] { canonical_bytes(json("2.5")); }).find("корень"), std::string::npos);
}

TEST(UpdateFeedSignature, AcceptsAValidSignatureAndTheAlgorithmInAnyCase)
{
    const TestKey key;
    Json feed = key.signed_feed(base_feed());
    EXPECT_NO_THROW(verify_feed(feed, key.public_hex()));
    // The algorithm name is not among the signed bytes, so it can change here without a new
    // signature. Case and outer spaces are ignored.
    feed["signature_alg"] = "Ed25519 ";
    EXPECT_NO_THROW(verify_feed(feed, key.public_hex()));
    feed["signature"] = " " + feed["signature"].get<std::string>() + " ";
    EXPECT_NO_THROW(verify_feed(feed, key.public_hex().toUpper()));
}

TEST(UpdateFeedSignature, RefusesEveryBrokenPart)
{
    const TestKey key;
    const TestKey other;
    const Json good = key.signed_feed(base_feed());
    // Each row spoils one thing in a good feed or passes a different key, and names the words the
    // refusal must contain. A missing signature is reported as a mismatch, while one with 128
    // wrong characters has the right length and is refused for not being hex.
    const struct {
        const char* name;
        std::function<void(Json&)> change;
        QString key;
        const char* reason;
    } cases[] = {
        {"changed member", [](Json& f) { f["size"] = 2049; }, key.public_hex(), "не совпала"},
        {"added member", [](Json& f) { f["notes"] = "x"; }, key.public_hex(), "не совпала"},
        {"other key", [](Json&) {}, other.public_hex(), "не совпала"},
        {"no key in the build", [](Json&) {}, QString(), "нет открытого ключа"},
        {"other algorithm", [](Json& f) { f["signature_alg"] = "rsa"; }, key.public_hex(), "«rsa»"},
        {"no algorithm", [](Json& f) { f.erase("signature_alg"); }, key.public_hex(), "«»"},
        {"no signature", [](Json& f) { f.erase("signature"); }, key.public_hex(), "не совпала"},
        {"signature not hex", [](Json& f) { f["signature"] = std::string(128, 'g'); }, key.public_hex(),
         "шестнадцатеричн"},
        {"key not hex", [](Json&) {}, QStringLiteral("zz"), "шестнадцатеричн"},
        {"fraction anywhere",
         [](Json& f) {
             // The braces build an object with one member, hence the path extra.ratio. The change
             // comes after signing, and the refusal must name the fraction, not a mismatch.
             f["extra"] = {{"ratio", 0.5}};
         },
         key.public_hex(), "extra.ratio"},
    };
    for (const auto& c : cases) {
        // A fresh copy per row keeps one row's change out of the next.
        Json feed = good;
        c.change(feed);
        const std::string reason = reason_of([&] { verify_feed(feed, c.key); });
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
}

TEST(UpdateFeedParse, ReadsTheReleaseOfASignedFeed)
{
    const TestKey key;
    Json feed = base_feed();
    // The odd spacing and the capital digits below are signed as they stand. Only the resulting
    // Release holds the trimmed version and the lower-case hash, so tidying the feed before
    // verifying would break the signature.
    feed["version"] = " 2.42.0 ";
    feed["sha256"] = std::string(32, 'A') + std::string(32, 'b');
    // A member that Release has no field for does not stop parsing, but it is still covered by the
    // signature.
    feed["channel"] = {{"name", "stable"}, {"ids", {1, 2}}};
    const Release release = parse_feed(key.signed_feed(feed), key.public_hex());
    EXPECT_EQ(release.version, "2.42.0");
    EXPECT_EQ(release.sha256, QString(32, u'a') + QString(32, u'b'));
    EXPECT_EQ(release.url, allowed_prefix() + "Quenvale-Velthorn-2.42.0-setup.exe");
    EXPECT_EQ(release.size, 2048);
}

// An unusable or missing size gives 0 and does not refuse the feed. Text counts only when it is
// digits alone: "2048" is 2048, but "-5" and " 12" are 0.
TEST(UpdateFeedParse, SizeCountsOnlyPositiveWholeNumbersAndDigitText)
{
    const TestKey key;
    const struct {
        Json size;
        qint64 expected;
    } cases[] = {
        {"2048", 2048}, {"abc", 0}, {-5, 0}, {0, 0}, {true, 0}, {nullptr, 0}, {"-5", 0}, {" 12", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        Json feed = base_feed();
        feed["size"] = c.size;
        EXPECT_EQ(parse_feed(key.signed_feed(feed), key.public_hex()).size, c.expected) << c.size.dump();
    }
    Json missing = base_feed();
    missing.erase("size");
    EXPECT_EQ(parse_feed(key.signed_feed(missing), key.public_hex()).size, 0);
}

// The feeds are signed after the bad member is set, so the signature holds and the refusal comes
// from the member's own check. The hash rows miss by one digit or by alphabet, and the last
// address has a host that merely begins with a permitted-looking name.
TEST(UpdateFeedParse, RefusesSignedFeedsWithBadMembers)
{
    const TestKey key;
    const struct {
        const char* member;
        Json value;
        const char* reason;
    } cases[] = {
        {"version", "2.42", "не версия"},
        {"version", "v2.42.0", "не версия"},
        {"sha256", std::string(63, 'a'), "sha256"},
        {"sha256", std::string(64, 'g'), "sha256"},
        {"url", "http://downloads.quenvale.app/x.exe", "префикса"},
        {"url", "https://evil.example/x.exe", "префикса"},
        {"url", "https://downloads.quenvale.app.evil.example/x.exe", "префикса"},
    };
    for (const auto& c : cases) {
        Json feed = base_feed();
        feed[c.member] = c.value;
        const std::string reason = reason_of([&] { parse_feed(key.signed_feed(feed), key.public_hex()); });
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.member << "=" << c.value.dump() << ": " << reason;
    }
    // parse_feed puts its own wording around a signature failure.
    const std::string unsigned_reason = reason_of([&] { parse_feed(base_feed(), key.public_hex()); });
    EXPECT_NE(unsigned_reason.find("подпись ленты обновлений не принята"), std::string::npos) << unsigned_reason;
    EXPECT_NE(reason_of([&] { parse_feed(json("[1]"), key.public_hex()); }).find("не объект"), std::string::npos);
    // Passed unsigned on purpose: signed_feed calls canonical_bytes, which would throw on 1.5
    // before parse_feed ran.
    Json fractional = base_feed();
    fractional["size"] = 1.5;
    EXPECT_NE(reason_of([&] { parse_feed(fractional, key.public_hex()); }).find("подпись"), std::string::npos);
}

// Which branch runs depends on the key built in. Without one, even a correctly signed feed is
// refused; with one, only its length is checked, 64 hex digits for the 32 bytes of an Ed25519 key.
TEST(UpdateFeedParse, BuildWithoutReleaseKeyRefusesEveryFeed)
{
    if (QString::fromLatin1(RELEASE_PUBLIC_KEY_HEX).isEmpty()) {
        const TestKey key;
        EXPECT_NE(reason_of([&] { parse_feed(key.signed_feed(base_feed())); }).find("нет открытого ключа"),
                  std::string::npos);
    } else {
        EXPECT_EQ(QString::fromLatin1(RELEASE_PUBLIC_KEY_HEX).size(), 64);
    }
}

TEST(UpdateVersions, ComparesNumbersNotText)
{
    auto release = [](const char* version) { return Release{version, {}, {}, 0}; };
    // As text "10" sorts before "9", so a string comparison would miss this update.
    EXPECT_TRUE(is_newer(release("2.41.10"), "2.41.9"));
    EXPECT_FALSE(is_newer(release("2.041.1"), "2.41.1"));
    EXPECT_TRUE(is_newer(release("3.0.0"), "2.99.99"));
    EXPECT_FALSE(is_newer(release("2.41.1"), "2.41.2"));
    EXPECT_THROW(is_newer(release("2.41.1"), "dev"), FeedError);
    EXPECT_THROW(version_tuple("1.2.3.4"), FeedError);
    // Twenty nines do not fit in 64 bits, so the part must be refused, not wrapped to a smaller
    // number.
    EXPECT_THROW(version_tuple("1.2.99999999999999999999"), FeedError);
    // The name is built from the parsed numbers, so leading zeros vanish: 02.41.010 becomes
    // 2.41.10.
    EXPECT_EQ(release("02.41.010").file_name(), "Quenvale-Velthorn-2.41.10-setup.exe");
}

TEST(UpdateOffer, OnlyPackagedBuildsAreOfferedANewerRelease)
{
    const Release newer{"2.42.0", {}, {}, 0};
    const Release same{"2.41.1", {}, {}, 0};
    EXPECT_TRUE(should_offer(newer, "2.41.1", true));
    EXPECT_FALSE(should_offer(newer, "2.41.1", false));
    EXPECT_FALSE(should_offer(same, "2.41.1", true));
    EXPECT_FALSE(should_offer(std::nullopt, "2.41.1", true));
    // is_newer throws on an unreadable version, but should_offer answers false, whether the
    // running version or the release's is the bad one.
    EXPECT_FALSE(should_offer(newer, "unknown", true));
    EXPECT_FALSE(should_offer(Release{"next", {}, {}, 0}, "2.41.1", true));
    // This test program is an unpackaged build.
    EXPECT_FALSE(should_offer(Release{"999.0.0", {}, {}, 0}, "2.41.1"));
}

}  // namespace
