/*
 * Tests which cipher can open which blob, how a key changes a cipher's entropy, and how protection
 * that is unavailable is told apart from data that does not open. The ciphers and the working
 * protection come from the shared fixture, and each test derives keyed variants from them. The
 * last part checks which storage failures get a text for the user.
 */
#include "identity_fixture.h"

#include "qv_term_desktop/runtime/identity/bytes.h"

namespace qv::identity::test {
namespace {

class CipherTest : public SecretsFolderTest {};

// Only CipherError is turned into false; an unrelated exception leaves the helper and fails the
// test. A blob that opens to other bytes also counts as not opened.
bool opens(const Cipher& cipher, const QByteArray& blob)
{
    try {
        return cipher.decrypt(blob) == "secret";
    } catch (const CipherError&) {
        return false;
    }
}

TEST_F(CipherTest, EachCipherOpensOnlyItsOwnBlobs)
{
    const QByteArray k1(32, 'a');
    const QByteArray k2(32, 'b');
    const auto keyed_session = session_cipher->with_key(k1);
    const auto keyed_session_2 = session_cipher->with_key(k2);
    const auto keyed_device = device_cipher->with_key(k1);
    const DpapiCipher no_entropy(protection, {}, false);

    struct Case {
        const char* name;
        const Cipher* writer;
    };
    // The table borrows raw pointers, so the keyed ciphers and no_entropy above must stay alive
    // until the loops end.
    const std::vector<Case> writers = {{"default", session_cipher.get()},   {"device", device_cipher.get()},
                                       {"session+k1", keyed_session.get()}, {"session+k2", keyed_session_2.get()},
                                       {"device+k1", keyed_device.get()},   {"no entropy", &no_entropy}};
    for (const Case& writer : writers) {
        const QByteArray blob = writer.writer->encrypt("secret");
        for (const Case& reader : writers) {
            // Of the 36 pairs 7 may open: the six ciphers with their own blobs, and the session
            // cipher with the blob written without entropy. The reverse does not hold: the cipher
            // without entropy cannot open a session blob.
            bool expected = reader.writer == writer.writer;
            // The session store's cipher also reads blobs written without entropy (older rows).
            expected = expected || (reader.writer == session_cipher.get() && writer.writer == &no_entropy);
            EXPECT_EQ(opens(*reader.writer, blob), expected) << writer.name << " read by " << reader.name;
        }
    }
}

TEST_F(CipherTest, WithKeyMixesTheStoreEntropyAndKeepsTheBase)
{
    const QByteArray key(32, 'k');
    // The cast is needed to reach entropy() and legacy_fallback() on the result of with_key.
    const auto keyed = std::dynamic_pointer_cast<const DpapiCipher>(session_cipher->with_key(key));
    ASSERT_TRUE(keyed);
    // The order is store entropy first, then key. Changing it would give another entropy, and
    // blobs already written under the keyed cipher would no longer open.
    EXPECT_EQ(keyed->entropy(), sha256(session_store_entropy() + key));
    // The keyed cipher drops the fallback for blobs without entropy, while the cipher it was made
    // from keeps both its entropy and its fallback.
    EXPECT_FALSE(keyed->legacy_fallback());
    EXPECT_EQ(session_cipher->entropy(), session_store_entropy());
    EXPECT_TRUE(session_cipher->legacy_fallback());
    const auto device_keyed = std::dynamic_pointer_cast<const DpapiCipher>(device_cipher->with_key(key));
    EXPECT_NE(device_keyed->entropy(), keyed->entropy());
    EXPECT_EQ(session_store_entropy().size(), 32);
    EXPECT_NE(session_store_entropy(), device_key_entropy());
}

TEST_F(CipherTest, UnavailableProtectionIsNotADecryptionFailure)
{
    const DpapiCipher cipher(std::make_shared<UnavailableProtection>(), session_store_entropy(), true);
    EXPECT_THROW(cipher.encrypt("x"), ProtectionUnavailable);
    // The blob comes from the working cipher, so only the protection can be the cause of the
    // failure.
    EXPECT_THROW(cipher.decrypt(session_cipher->encrypt("x")), ProtectionUnavailable);
    EXPECT_THROW(cipher.with_key(QByteArray(32, 'k'))->decrypt("x"), ProtectionUnavailable);
}

}  // namespace
}  // namespace qv::identity::test

#include "qv_term_desktop/runtime/identity/failure_text.h"
#include "qv_term_desktop/runtime/identity/secret_file.h"

namespace qv::identity::test {
namespace {

// A text is returned where there is a cause to name, such as the keyring or the path of the
// unreadable file. A plain CipherError gives none.
TEST(StorageFailureText, NamesTheCauseOrNothing)
{
    const auto unavailable = storage_failure_text(ProtectionUnavailable("locked"));
    ASSERT_TRUE(unavailable);
    EXPECT_TRUE(unavailable->contains(QStringLiteral("keyring")));
    const auto unreadable = storage_failure_text(SecretsUnreadable("io", QStringLiteral("/x/secrets/sessions.json")));
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(unreadable->contains(QStringLiteral("/x/secrets/sessions.json")));
    EXPECT_FALSE(storage_failure_text(CipherError("does not open")));
}

}  // namespace
}  // namespace qv::identity::test
