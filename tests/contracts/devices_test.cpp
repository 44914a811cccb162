/*
 * Checks the records a device sends and the receipt it gets back. Outgoing inputs are built as
 * structs and go through wire::checked, which enforces the limits, before wire::dump writes them
 * in full; wire::printed gives a text with the secret fields hidden. Receipts go the other way and
 * are parsed from JSON rows.
 */
#include "qv_term_contracts/devices.h"

#include "contracts/contract_cases.h"

#include <gtest/gtest.h>

namespace qv::contracts::test {
namespace {

// The index makes each reference distinct; key(0) gives "ref-0", which the printing test searches
// for.
DeviceKey key(int i)
{
    return DeviceKey{QStringLiteral("bybit"), QStringLiteral("ref-%1").arg(i)};
}

// Leaves signer unset, which is accepted and written as null. With no keys and a nonce of 8 to 64
// characters the result passes the check.
DeviceStatusInput status(int keys, int nonce_length)
{
    DeviceStatusInput in;
    in.device = QStringLiteral("AAAAC3NzaC1lZDI1NTE5");
    for (int i = 0; i < keys; ++i) {
        in.keys.append(key(i));
    }
    in.nonce = QString(nonce_length, QLatin1Char('n'));
    return in;
}

TEST(DeviceStatus, LimitsFailAtOnce)
{
    struct Case {
        const char* label;
        DeviceStatusInput input;
        const char* path;  // empty: accepted
        const char* rule;
    };
    // Each of these starts from an accepted input and spoils one field, so the refusal can come
    // from that field alone.
    DeviceStatusInput long_exchange = status(1, 8);
    long_exchange.keys[0].exchange = QString(65, QLatin1Char('x'));
    DeviceStatusInput empty_ref = status(1, 8);
    empty_ref.keys[0].key_ref.clear();
    DeviceStatusInput empty_signer = status(0, 8);
    // A signer that is set but empty is refused, unlike one that was never set.
    empty_signer.signer = QString();
    DeviceStatusInput long_device = status(0, 8);
    long_device.device = QString(257, QLatin1Char('d'));
    const Case cases[] = {
        {"shortest nonce", status(0, 8), "", ""},
        {"longest nonce, most keys", status(64, 64), "", ""},
        {"7-character nonce", status(0, 7), "nonce", "min_length"},
        {"65-character nonce", status(0, 65), "nonce", "max_length"},
        {"65 keys", status(65, 8), "keys", "max_length"},
        {"exchange code too long", long_exchange, "keys.0.exchange", "max_length"},
        {"empty key reference", empty_ref, "keys.0.key_ref", "min_length"},
        {"empty signer", empty_signer, "signer", "min_length"},
        {"device too long", long_device, "device", "max_length"},
    };
    for (const auto& c : cases) {
        // The printed text is built for every case, refused inputs too, so printing must not
        // depend on the limits being met.
        expect_outcome(refusal([&] { wire::checked(c.input); }), c.label, c.path, c.rule, wire::printed(c.input));
    }
}

TEST(DeviceStatus, WrittenWholeWithTheNonceHiddenWhenPrinted)
{
    DeviceStatusInput in = status(1, 12);
    // A distinctive value, so that finding it in the printed text can only mean the nonce leaked.
    in.nonce = QStringLiteral("nonce-4f2a9c");
    EXPECT_EQ(wire::dump(wire::checked(in)),
              R"({"device":"AAAAC3NzaC1lZDI1NTE5","keys":[{"exchange":"bybit","key_ref":"ref-0"}],)"
              R"("nonce":"nonce-4f2a9c","signer":null})");
    const std::string printed = wire::printed(in);
    EXPECT_EQ(printed.find("nonce-4f2a9c"), std::string::npos) << printed;
    // Guards against passing the check above with an empty or fully masked text: key references
    // stay readable.
    EXPECT_NE(printed.find("ref-0"), std::string::npos) << printed;

    SealedInput sealed{QStringLiteral("sealed-body-77"), QStringLiteral("signer-2")};
    EXPECT_EQ(wire::dump(wire::checked(sealed)), R"({"sealed":"sealed-body-77","signer":"signer-2"})");
    EXPECT_EQ(wire::printed(sealed).find("sealed-body-77"), std::string::npos);
    EXPECT_EQ(refusal([] { wire::checked(SealedInput{}); })->path(), "sealed");
}

TEST(DeviceReceipts, ReceiptIsARequiredText)
{
    // The receipt is a string that happens to hold JSON. It is taken as text, and the same content
    // sent as a real object is refused.
    check_rows<DeviceReceipt>(Json{{"receipt", R"({"receipt":{},"sig":"c2ln"})"}},
                              {
                                  {"complete", [](Json&) {}, "", ""},
                                  {"unknown key", set("extra", 1), "", ""},
                                  {"missing", drop("receipt"), "receipt", "missing"},
                                  {"object instead of text", set("receipt", Json::object()), "receipt", "type"},
                              });
}

}  // namespace
}  // namespace qv::contracts::test
