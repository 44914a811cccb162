/*
 * Checks pairing codes, nonces and computer ids, the bodies of orders, and the reading of the
 * signed receipts that answer them. The fixture plays the signer: it makes a key pair, signs
 * receipt texts over their canonical JSON, and hands its public key over as the one accepted key.
 * The receipts then go to order_accepted() or parse_status(), which match the operation, the
 * device and, for a status, the nonce against the request. As these receipts are correctly signed,
 * a refusal comes from their content.
 */
#include "crypto_reference.h"

#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/runtime/identity/receipts.h"

#include <gtest/gtest.h>

namespace qv::identity::test {
namespace {

class GroupTest : public ::testing::Test {
protected:
    GroupTest()
    {
        // The cache is not part of the fixture and outlives a test, so it is emptied first to keep
        // earlier results out of this one.
        clear_receipt_cache();
        std::tie(blob, point) = ecdsa_new();
        key = SignerKey{key_id(point), b64_text(point)};
    }
    QString signed_receipt(const std::string& text) const
    {
        // The signature covers the canonical form while the text is embedded as written, so the
        // reader has to rebuild the canonical bytes. The parse result is dereferenced unchecked:
        // `text` must be valid JSON.
        const QByteArray sig = ecdsa_sign(blob, {sha256(canonical(*parse_json(text)))}).first();
        return QStringLiteral("{\"receipt\": %1, \"sig\": \"%2\"}").arg(QString::fromStdString(text), b64_text(sig));
    }
    std::optional<DeviceStatus> status(const std::string& members)
    {
        // `members` is a run of JSON members without outer braces. The operation, device and nonce
        // around it already match the request, so this part alone decides the outcome.
        return parse_status(
            signed_receipt(R"({"op": "device_status", "device": "ME", "nonce": "n1", )" + members + "}"),
            QStringLiteral("ME"), QStringLiteral("n1"), {key});
    }

    QByteArray blob, point;
    SignerKey key;
};

TEST_F(GroupTest, CodesNoncesAndIds)
{
    EXPECT_EQ(pair_code_text(QStringLiteral("12345678")), QStringLiteral("1234 5678"));
    EXPECT_EQ(pair_code_text(QStringLiteral("1234567")), QStringLiteral("1234567"));
    EXPECT_EQ(pair_code_digits(QStringLiteral("1234 5678")), QStringLiteral("12345678"));
    // Codes are random, so many are drawn. One with leading zeros must still have eight
    // characters, and pair_code_digits() must find nothing to strip.
    for (int i = 0; i < 200; ++i) {
        const QString code = new_pair_code();
        ASSERT_EQ(code.size(), 8);
        ASSERT_EQ(pair_code_digits(code), code);
    }
    EXPECT_EQ(new_nonce().size(), 16);
    EXPECT_NE(new_nonce(), new_nonce());

    // The id is the first eight hex digits of the point's SHA-256, in upper case and cut in the
    // middle: a digest starting ab12cd34 gives AB12-CD34.
    const QString id = computer_id(point);
    EXPECT_EQ(id, computer_id(b64_text(point)));
    EXPECT_EQ(id, QString::fromLatin1(hex(sha256(point)).left(4)).toUpper() + u'-' +
                      QString::fromLatin1(hex(sha256(point)).mid(4, 4)).toUpper());
    // Text that does not decode as base64 is hashed as its own bytes instead of failing.
    EXPECT_EQ(computer_id(QStringLiteral("not base64!")), computer_id(QByteArray("not base64!")));
}

TEST_F(GroupTest, OrderBodies)
{
    EXPECT_EQ(dump_ascii(key_delete(QStringLiteral("ref"), QStringLiteral("okx"))),
              QByteArray(R"({"op": "key_delete", "key": "ref", "exchange": "okx"})"));
    EXPECT_EQ(dump_ascii(pair_approve(QStringLiteral("00000001"))),
              QByteArray(R"({"op": "pair_approve", "code": "00000001"})"));

    contracts::AccountView with_key;
    with_key.exchange = QStringLiteral("okx");
    with_key.key_ref = QStringLiteral("r1");
    contracts::AccountView empty_ref = with_key;
    empty_ref.key_ref = QString();
    contracts::AccountView no_ref = with_key;
    no_ref.key_ref.reset();
    // A missing key_ref and an empty one are both dropped, so three accounts give a single key.
    const auto keys = status_keys({no_ref, with_key, empty_ref});
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0].key_ref, QStringLiteral("r1"));
}

TEST_F(GroupTest, OrderReceipts)
{
    // The receipt's status, operation and device vary while the question stays fixed: was the
    // pair_request of ME accepted?
    const auto answer = [&](const char* status, const char* op = "pair_request", const char* device = "ME") {
        return order_accepted(signed_receipt(std::string(R"({"op": ")") + op + R"(", "device": ")" + device +
                                             R"(", "status": ")" + status + R"("})"),
                              QStringLiteral("pair_request"), QStringLiteral("ME"), {key});
    };
    EXPECT_TRUE(answer("accepted"));
    // A pending order counts as accepted here, unlike in accepted_legs(), where pending gives no
    // value.
    EXPECT_TRUE(answer("pending"));
    EXPECT_FALSE(answer("refused"));
    EXPECT_FALSE(answer("accepted", "device_remove"));
    EXPECT_FALSE(answer("accepted", "pair_request", "SOMEONE"));
}

TEST_F(GroupTest, StatusReceipts)
{
    const auto full =
        status(R"("members": ["ME", "B", "C"], "revoked": false, "owns": {"r1": true, "r2": 1, "r3": false},
                                "revoked_members": ["D"], "unowned": ["r9"], "pair_pending": true)");
    ASSERT_TRUE(full);
    // others() leaves out the asking device, ME, and keeps the order of the rest.
    EXPECT_EQ(full->others(), (QList<QString>{"B", "C"}));
    EXPECT_TRUE(full->owns.value("r1"));
    EXPECT_FALSE(full->owns.value("r2"));  // only exactly true owns
    EXPECT_EQ(full->revoked_members, QList<QString>{"D"});
    EXPECT_TRUE(full->unowned.contains("r9"));
    EXPECT_EQ(full->pair_pending, true);

    // The last three members of the full answer may be missing. The two lists then read as empty,
    // but pair_pending stays nullopt, so that "not told" is not taken for false.
    const auto bare = status(R"("members": [], "revoked": true, "owns": {})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->revoked_members.isEmpty());
    EXPECT_TRUE(bare->unowned.isEmpty());
    EXPECT_EQ(bare->pair_pending, std::nullopt);

    // One member of the wrong type voids the whole status: text for pair_pending, a number among
    // the members, 0 for revoked, a list for owns, text for unowned. A wrong type inside owns is
    // milder, as r2 above merely reads as not owned.
    for (const char* broken :
         {R"("members": ["ME"], "revoked": false, "owns": {}, "pair_pending": "yes")",
          R"("members": [1], "revoked": false, "owns": {})", R"("members": [], "revoked": 0, "owns": {})",
          R"("members": [], "revoked": false, "owns": [])",
          R"("members": [], "revoked": false, "owns": {}, "unowned": "r1")"}) {
        EXPECT_FALSE(status(broken)) << broken;
    }
    // An answer to another request, another computer or another operation is never read.
    const std::string body = R"("members": [], "revoked": false, "owns": {})";
    EXPECT_FALSE(parse_status(signed_receipt(R"({"op": "device_status", "device": "ME", "nonce": "n2", )" + body + "}"),
                              QStringLiteral("ME"), QStringLiteral("n1"), {key}));
    EXPECT_FALSE(
        parse_status(signed_receipt(R"({"op": "device_status", "device": "YOU", "nonce": "n1", )" + body + "}"),
                     QStringLiteral("ME"), QStringLiteral("n1"), {key}));
    EXPECT_FALSE(parse_status(signed_receipt(R"({"op": "pair_request", "device": "ME", "nonce": "n1", )" + body + "}"),
                              QStringLiteral("ME"), QStringLiteral("n1"), {key}));
}

}  // namespace
}  // namespace qv::identity::test
