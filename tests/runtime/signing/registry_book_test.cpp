/*
 * Runs a RegistryBook against the loopback service and its JSON file together: a test sets the
 * route's reply, calls refresh or ensure, and compares the returned registry, current() and the
 * stored text. A second book on the same file plays the next run of the program. Together the
 * tests pin that a held serial does not go down, that a bad reply leaves the held registry in
 * place, that entries are kept apart by host, and that a stored entry is verified again when
 * loaded.
 */
#include "flows_fixture.h"

#include <QFile>

namespace qv::signing::test {
namespace {

class RegistryBookTest : public FlowsTest {
protected:
    // Has to stay the same path as the one make_book opens.
    QString file() const { return dir.path() + QStringLiteral("/signer_registry.json"); }
    Json stored() const
    {
        // A missing file reads as an empty object, and broken JSON as a discarded value, so
        // neither case throws.
        QFile f(file());
        if (!f.open(QIODevice::ReadOnly)) {
            return Json::object();
        }
        const QByteArray text = f.readAll();
        return Json::parse(text.begin(), text.end(), nullptr, false);
    }
    // Counts what reached the server, so fetches that got an error reply are included.
    qint64 registry_gets() const { return requests("GET", QStringLiteral("/signers/registry")).size(); }

    ServiceSigner eu{QStringLiteral("eu-1")}, us{QStringLiteral("us-1")};
    // Includes the loopback port, so it differs from make_book's default host; the tests use it as
    // the entry's key in the file.
    const QString host = api_host(server.base());
};

TEST(ApiHost, NetworkLocationInLowerCase)
{
    // The port and the IPv6 brackets are kept while scheme and path are dropped. Text without a
    // scheme comes back whole, in lower case.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"https://Core.Quenvale.APP/api", "core.quenvale.app"},
        {"https://core.quenvale.app:8443/", "core.quenvale.app:8443"},
        {"http://127.0.0.1:5000", "127.0.0.1:5000"},
        {"http://[::1]:8080/x", "[::1]:8080"},
        {"Not-A-URL", "not-a-url"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(api_host(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    }
}

TEST_F(RegistryBookTest, SerialsNeverGoBack)
{
    RegistryBook book = make_book(host);
    serve_registry({&eu}, 8);
    ASSERT_TRUE(run(book.refresh(api)));
    EXPECT_EQ(book.current()->serial, 8);
    // Kept to show below that refusing serial 7 leaves the whole file as it was.
    const Json first = stored();
    EXPECT_EQ(first[host.toStdString()]["manifest"], manifest({&eu}, 8));

    // An older registry is refused; the held one stays.
    serve_registry({&eu, &us}, 7);
    // refresh returns the registry that is held afterwards, not the one just fetched, hence 8 and
    // not 7.
    EXPECT_EQ(run(book.refresh(api))->serial, 8);
    EXPECT_EQ(book.current()->signers.size(), 1);
    EXPECT_EQ(stored(), first);

    // The same serial with another manifest replaces it.
    serve_registry({&eu, &us}, 8);
    // Serial 8 against a held 8 passes: a lower serial is refused, an equal one is not.
    EXPECT_EQ(run(book.refresh(api))->signers.size(), 2);
    EXPECT_EQ(stored()[host.toStdString()]["manifest"], manifest({&eu, &us}, 8));

    // The same manifest again does not write the file.
    QFile::setPermissions(file(), QFileDevice::ReadOwner);
    EXPECT_EQ(run(book.refresh(api))->signers.size(), 2);
    QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A new run starts from the stored registry, and still refuses an older one.
    RegistryBook later = make_book(host);
    // Nothing has been fetched by this book yet, so the registry comes from the file.
    ASSERT_TRUE(later.current());
    EXPECT_EQ(later.current()->signers.size(), 2);
    serve_registry({&eu}, 3);
    // A fresh book's ensure does fetch, receives serial 3, refuses it against the stored 8 and
    // returns the held registry with its two signers.
    EXPECT_EQ(run(later.ensure(api))->signers.size(), 2);
}

TEST_F(RegistryBookTest, RefusedRepliesKeepTheHeldRegistry)
{
    serve_registry({&eu}, 5);
    RegistryBook seeded = make_book(host);
    run(seeded.refresh(api));

    struct Case {
        const char* name;
        HttpResponse reply;
        // Whether the book counts the fetch as done: an empty or unusable reply does, an error
        // status or a broken connection does not.
        bool fetched;
    };
    // Both manifests carry serial 9, above the held 5, so the signature left over from the first
    // text is the one thing that can get this reply refused.
    Json forged = Json::parse(registry_reply(manifest({&eu, &us}, 9)).toStdString());
    forged["manifest"] = manifest({&us}, 9);
    const std::vector<Case> cases = {
        {"no registry on the service", HttpResponse::with_status(204), true},
        {"a signature that does not verify", HttpResponse::json(QByteArray::fromStdString(forged.dump())), true},
        {"not a registry at all", HttpResponse::json("[1, 2]"), true},
        {"a refusal", HttpResponse::json(R"({"detail": "down"})", 503), false},
        {"no answer", HttpResponse::close_mid_body("{}", 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new book for each case, so fetched() starts afresh and serial 5 is read from the file
        // again.
        RegistryBook book = make_book(host);
        server.route("GET", QStringLiteral("/signers/registry"), c.reply);
        EXPECT_EQ(run(book.refresh(api))->serial, 5);
        EXPECT_EQ(book.fetched(), c.fetched);
        EXPECT_EQ(book.current()->serial, 5);
    }
    EXPECT_EQ(stored()[host.toStdString()]["manifest"], manifest({&eu}, 5));
}

TEST_F(RegistryBookTest, EnsureFetchesOncePerRunUnlessTheFetchFailed)
{
    // Trace of the count: the 502 is GET 1 and leaves nothing held, the next ensure is GET 2 and
    // succeeds, the third sends nothing. refresh does not look at that and sends GET 3.
    RegistryBook book = make_book(host);
    server.route("GET", QStringLiteral("/signers/registry"), HttpResponse::json(R"({"detail": "down"})", 502));
    EXPECT_FALSE(run(book.ensure(api)));
    serve_registry({&eu}, 1);
    EXPECT_TRUE(run(book.ensure(api)));
    EXPECT_TRUE(run(book.ensure(api)));
    EXPECT_EQ(registry_gets(), 2);
    run(book.refresh(api));
    EXPECT_EQ(registry_gets(), 3);
}

TEST_F(RegistryBookTest, EachHostKeepsItsOwnEntry)
{
    serve_registry({&eu}, 4);
    // The host here is just the key of the stored entry; both books fetch from the same loopback
    // server through `api`. Serial 2 is accepted after 4 because it is compared within its own
    // host's entry.
    RegistryBook first = make_book(QStringLiteral("core.example:8443"));
    run(first.refresh(api));
    serve_registry({&us}, 2);
    RegistryBook second = make_book(QStringLiteral("core.example"));
    run(second.refresh(api));

    const Json file_now = stored();
    EXPECT_EQ(file_now["core.example:8443"]["manifest"], manifest({&eu}, 4));
    EXPECT_EQ(file_now["core.example"]["manifest"], manifest({&us}, 2));
    // api_host lowers the case and keeps the port, so this finds the first entry and not the one
    // without a port.
    EXPECT_EQ(make_book(api_host(QStringLiteral("https://CORE.example:8443"))).current()->serial, 4);
    EXPECT_EQ(make_book(QStringLiteral("core.example")).current()->serial, 2);
}

TEST_F(RegistryBookTest, AnEditedStoredEntryIsIgnored)
{
    serve_registry({&eu}, 4);
    run(make_book(host).refresh(api));
    Json file_now = stored();
    // The serial stays 4 and the old signature is left beside the new text, so the entry no longer
    // verifies.
    file_now[host.toStdString()]["manifest"] = manifest({&eu, &us}, 4);
    config::JsonStore(file()).save(file_now);

    RegistryBook book = make_book(host);
    // With the entry ignored there is no held serial to compare with, which is why 2 can follow
    // the stored 4.
    EXPECT_FALSE(book.current());
    // The first good fetch writes a fresh entry, even with a lower serial.
    serve_registry({&eu}, 2);
    EXPECT_EQ(run(book.ensure(api))->serial, 2);
    EXPECT_EQ(stored()[host.toStdString()]["manifest"], manifest({&eu}, 2));
    EXPECT_EQ(make_book(host).current()->serial, 2);
}

}  // namespace
}  // namespace qv::signing::test
