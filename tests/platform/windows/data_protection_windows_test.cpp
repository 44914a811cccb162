/*
 * Checks protecting data on Windows, where the object needs no keyring and reports no notice.
 * Blobs must open with the entropy they were written with and fail with DataProtectionFailed
 * otherwise, as must cut or foreign blobs. The tests get their object from one helper, which also
 * checks the notice at each opening.
 */
#include "qv_term_desktop/platform/data_protection.h"

#include <gtest/gtest.h>

namespace {

using qv::platform::Bytes;
using qv::platform::DataProtectionFailed;

Bytes bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::shared_ptr<const qv::platform::DataProtection> protection()
{
    // Starts with text in it, so the check below shows that opening clears the notice and does not
    // merely leave it alone.
    std::string notice = "stale";
    auto opened = qv::platform::open_data_protection("ignored", nullptr, &notice);
    EXPECT_TRUE(notice.empty());
    return opened;
}

TEST(WindowsDataProtection, RoundTripsWithTheSameEntropyOnly)
{
    const auto dp = protection();
    const Bytes secret = bytes("bearer-token-1234");
    struct Case {
        const char* name;
        Bytes written_with;
        Bytes read_with;
        bool opens;
    };
    // Each side is tried with and without entropy. The last case differs by one added byte, which
    // shows that the entropy is compared whole and not by a common beginning.
    const Case cases[] = {
        {"same entropy", bytes("session"), bytes("session"), true},
        {"no entropy both ways", {}, {}, true},
        {"other entropy", bytes("session"), bytes("device"), false},
        {"entropy written, none read", bytes("session"), {}, false},
        {"none written, entropy read", {}, bytes("session"), false},
        {"entropy one byte longer", bytes("session"), bytes("session!"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes blob = dp->protect(secret, c.written_with);
        // The blob must not simply be the secret handed back.
        EXPECT_NE(blob, secret);
        if (c.opens) {
            EXPECT_EQ(dp->unprotect(blob, c.read_with), secret);
        } else {
            EXPECT_THROW(dp->unprotect(blob, c.read_with), DataProtectionFailed);
        }
    }
}

TEST(WindowsDataProtection, EmptyDataAndLargeDataRoundTrip)
{
    const auto dp = protection();
    // Empty data is valid: it gives a blob that opens to empty data instead of an exception.
    EXPECT_TRUE(dp->unprotect(dp->protect({}, bytes("e")), bytes("e")).empty());
    Bytes large(256 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The cast keeps the low eight bits, so i = 37 gives 259 and is stored as 3. As 7 is odd,
        // each run of 256 bytes holds every value once.
        large[i] = static_cast<std::uint8_t>(i * 7);
    }
    EXPECT_EQ(dp->unprotect(dp->protect(large, {}), {}), large);
}

TEST(WindowsDataProtection, DamagedOrForeignBlobsFail)
{
    const auto dp = protection();
    Bytes blob = dp->protect(bytes("secret"), bytes("e"));
    // (Windows also refuses a blob with any one byte changed; wine checks fewer of its bytes, so
    // that case is left to the system's own guarantee.)
    Bytes cut(blob.begin(), blob.end() - 1);
    // Cut in the middle, while the blob above lacks only its last byte.
    Bytes half(blob.begin(), blob.begin() + blob.size() / 2);
    // An empty blob is an error here, unlike empty data, which protect turns into a blob that has
    // content.
    for (const Bytes& bad : {cut, half, Bytes{}, bytes("not a blob at all")}) {
        EXPECT_THROW(dp->unprotect(bad, bytes("e")), DataProtectionFailed) << bad.size();
    }
}

TEST(WindowsDataProtection, TwoBlobsOfOneSecretDiffer)
{
    const auto dp = protection();
    // Same data and same empty entropy, so the difference can come only from something that
    // protect adds on each call.
    EXPECT_NE(dp->protect(bytes("same"), {}), dp->protect(bytes("same"), {}));
    // There is no such keyring on Windows, and callers get a null pointer.
    EXPECT_EQ(qv::platform::secret_service_vault(), nullptr);
}

}  // namespace
