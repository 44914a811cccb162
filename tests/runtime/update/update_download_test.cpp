/*
 * Tests the updater end to end against loopback servers: reading the signed feed, downloading and
 * checking an installer, clearing old downloads and starting the installer at exit.
 * `fetch_release` yields a release only from a feed whose signature holds, and `download` stores a
 * file only when its size and SHA-256 fit that release. `request_install` merely records a path
 * and digest, and `run_pending_install` hashes the file again before starting it. That pending
 * request is state of the whole process, shared by the tests that run in it. Refusals come back as
 * empty results or false, not as exceptions.
 */
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/runtime/process/single_instance.h"
#include "qv_term_desktop/runtime/update/service.h"
#include "qv_term_desktop/runtime/update/signing.h"

#include "runtime/update/update_test_keys.h"
#include "support/async_fixture.h"
#include "support/hostile_http_server.h"
#include "support/testkit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace qv::update;
using qv::async::test::LogCapture;
using qv::async::test::run_until_done;
using qv::testkit::HostileHttpServer;
using qv::testkit::HttpResponse;
using qv::testkit::LoopbackHttpServer;

QString sha256_of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Neighbouring bytes differ by 31 modulo 256, starting with 7 and 38. A copy shifted by one byte
// therefore differs at each position, which a body of equal bytes would not show.
QByteArray payload(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 31 + 7) & 0xff);
    }
    return bytes;
}

// Hidden files are listed as well, so a temporary file left under a dotted name would be noticed.
QStringList files_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class UpdateDownload : public qv::testkit::TempUserFolderTest {
protected:
    UpdateDownload()
    {
        qv::net::ClientOptions options;
        options.base = server.url();
        // The feed that trickles in relies on this deadline: a longer one here would also need a
        // higher time limit in that test.
        options.timeout = std::chrono::milliseconds(3000);
        client = qv::net::async_client(std::move(options));
    }

    // The digest always belongs to `body`, while the size is whatever the caller wants announced.
    // A test makes them disagree with the answer by routing something else on the server.
    Release release_for(const QByteArray& body, qint64 size) const
    {
        return Release{QStringLiteral("2.42.0"), server.url("/files/setup.exe").toString(), sha256_of(body), size};
    }

    // Runs download() to its end and gives its result.
    std::optional<QString> run(const Release& release)
    {
        // The result is an optional inside an optional: the outer one is empty if the task gave no
        // value, the inner one if the download was refused. `value_or` folds both into one, so the
        // two expectations before it are what tells a crash from a refusal.
        auto finished = run_until_done(download(release, client.get(), dir()), std::chrono::seconds(10));
        EXPECT_TRUE(finished->done);
        EXPECT_EQ(finished->failure(), "");
        return finished->value.value_or(std::nullopt);
    }

    QString dir() const { return user_folder.file(QStringLiteral("updates")); }
    // The stored name is built from the version, not from the last part of the URL, which is
    // `setup.exe`.
    QString installer() const { return dir() + QStringLiteral("/Quenvale-Velthorn-2.42.0-setup.exe"); }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    LoopbackHttpServer server;
    std::unique_ptr<qv::net::HttpClient> client;
    LogCapture log{qv::log::get("qv_term_desktop.update.service")};
};

TEST_F(UpdateDownload, StoresACompleteMatchingInstallerUnderItsReleaseName)
{
    const QByteArray body = payload(200'000);  // several read chunks
    server.route("GET", "/files/setup.exe", HttpResponse::ok(body, "application/octet-stream"));
    const auto path = run(release_for(body, body.size()));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, installer());
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    // The finished installer must be the only file, with no partial download beside it.
    EXPECT_EQ(files_in(dir()), QStringList{QStringLiteral("Quenvale-Velthorn-2.42.0-setup.exe")});
}

TEST_F(UpdateDownload, WithoutASizeTheCapStillAcceptsAnOrdinaryInstaller)
{
    const QByteArray body = payload(70'000);
    // The body goes out as chunks of 30,000 and 40,000 bytes, and the release announces size 0,
    // meaning unknown. The download then has only its own cap and the digest to go by.
    server.route("GET", "/files/setup.exe", HttpResponse::chunked({body.left(30'000), body.mid(30'000)}));
    EXPECT_EQ(run(release_for(body, 0)), installer());
}

TEST_F(UpdateDownload, EveryRefusedAnswerLeavesNoFileBehind)
{
    const QByteArray body = payload(1000);
    // It has the right length but starts one byte later in the pattern, so the size check passes
    // and only the digest can refuse it.
    const QByteArray wrong = payload(1001).right(1000);
    // Answers that contradict the release are logged as warnings: a redirect, too many bytes or a
    // wrong digest. A cut connection or an error status may just be an outage and is logged as
    // info. `logged` is a fragment of the expected line, so rewording the service's messages means
    // changing it here.
    const struct {
        const char* name;
        HttpResponse response;
        qint64 size;
        spdlog::level::level_enum level;
        const char* logged;
    } cases[] = {
        {"redirect", HttpResponse::redirect(302, "https://elsewhere.example/setup.exe"), 1000, spdlog::level::warn,
         "не следует перенаправлениям"},
        {"permanent redirect", HttpResponse::redirect(308, "/other.exe"), 1000, spdlog::level::warn,
         "не следует перенаправлениям"},
        {"larger than announced", HttpResponse::ok(body + "x"), 1000, spdlog::level::warn, "больше объявленного"},
        {"larger than the cap given by size", HttpResponse::ok(payload(5000)), 4999, spdlog::level::warn,
         "больше объявленного"},
        {"wrong digest", HttpResponse::ok(wrong), 1000, spdlog::level::warn, "SHA-256"},
        {"short body, connection cut", HttpResponse::close_mid_body(body, 600), 1000, spdlog::level::info,
         "не удалась"},
        {"not found", HttpResponse::not_found(), 1000, spdlog::level::info, "статус 404"},
        {"server error", HttpResponse::with_status(500, body), 1000, spdlog::level::info, "статус 500"},
    };
    for (const auto& c : cases) {
        server.route("GET", "/files/setup.exe", c.response);
        // The count of requests below has to cover this case alone.
        server.clear_requests();
        EXPECT_EQ(run(release_for(body, c.size)), std::nullopt) << c.name;
        EXPECT_EQ(files_in(dir()), QStringList()) << c.name;
        EXPECT_EQ(server.requests().size(), 1) << c.name;  // a redirect is never followed
        bool logged = false;
        for (const auto& text : log.at(c.level)) {
            logged = logged || text.find(c.logged) != std::string::npos;
        }
        EXPECT_TRUE(logged) << c.name;
    }
}

// The file is started as a program: a downloaded installer must run, not fall to the restart.
TEST_F(UpdateDownload, ADownloadedInstallerCanBeStarted)
{
    // The script writes its arguments into a file next to itself, which proves both that it ran
    // and how it was called.
    const QByteArray script = "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/arguments\"\n";
    server.route("GET", "/files/setup.exe", HttpResponse::ok(script, "application/octet-stream"));
    const auto path = run(release_for(script, script.size()));
    ASSERT_EQ(path, installer());
    // A newly written file is not executable by default on Unix, so the download has to set this
    // permission itself.
    EXPECT_TRUE(QFileInfo(*path).permissions().testFlag(QFileDevice::ExeOwner));
    request_install(*path, sha256_of(script));
    ASSERT_TRUE(run_pending_install());
    const QString arguments = dir() + QStringLiteral("/arguments");
    // The installer runs as a separate process, so the test has to wait. It waits for content and
    // not for existence, because the shell creates the file before `echo` writes to it.
    EXPECT_TRUE(qv::testkit::wait_until([&] { return QFileInfo(arguments).size() > 0; }));
    EXPECT_EQ(user_folder.read(QStringLiteral("updates/arguments")), "/SILENT /NOCANCEL /NORESTART\n");
}

TEST_F(UpdateDownload, ReusesAMatchingInstallerWithoutAnyRequest)
{
    const QByteArray body = payload(4096);
    // Left by an earlier check, as a plain file that may not be run yet.
    ASSERT_TRUE(user_folder.write(QStringLiteral("updates/Quenvale-Velthorn-2.42.0-setup.exe"), body));
    // Takes the execute permission away, so that the last expectation shows the reuse path
    // restoring it.
    QFile::setPermissions(installer(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(run(release_for(body, body.size())), installer());
    // No route is set up either, so the result can only come from the file on disk.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(QFileInfo(installer()).permissions().testFlag(QFileDevice::ExeOwner));
}

TEST_F(UpdateDownload, ReplacesAStaleInstallerOfTheSameName)
{
    const QByteArray body = payload(4096);
    // The name fits but the digest does not, so the file must be fetched again and overwritten.
    ASSERT_TRUE(user_folder.write(QStringLiteral("updates/Quenvale-Velthorn-2.42.0-setup.exe"), "old bytes"));
    server.route("GET", "/files/setup.exe", HttpResponse::ok(body));
    EXPECT_EQ(run(release_for(body, body.size())), installer());
    EXPECT_EQ(user_folder.read(QStringLiteral("updates/Quenvale-Velthorn-2.42.0-setup.exe")), body);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdateDownload, FetchReturnsTheReleaseOfAVerifiedFeedOnly)
{
    const qv::update::test::TestKey key;
    qv::wire::Json feed;
    feed["version"] = "2.42.0";
    // The address starts with the prefix the updater accepts, so the good feed is not turned down
    // for its URL.
    feed["url"] = (allowed_prefix() + "Quenvale-Velthorn-2.42.0-setup.exe").toStdString();
    // Nothing is downloaded in this test, so the digest only needs the right form: 64 hex digits.
    feed["sha256"] = std::string(64, 'c');
    feed["size"] = 1234;
    const QByteArray good = QByteArray::fromStdString(key.signed_feed(feed).dump(2));
    QByteArray tampered = good;
    // Changing one digit keeps the feed valid JSON with a plausible size, which leaves the
    // signature to reveal the change.
    tampered.replace("1234", "1235");
    // The error status carries the good feed as its body: the status alone has to rule it out.
    const struct {
        const char* name;
        HttpResponse response;
        bool found;
    } cases[] = {
        {"signed feed", HttpResponse::json(good), true},
        {"tampered feed", HttpResponse::json(tampered), false},
        {"not JSON", HttpResponse::ok("<html>"), false},
        {"redirect", HttpResponse::redirect(302, "https://elsewhere.example/appcast.json"), false},
        {"error status", HttpResponse::with_status(503, good), false},
    };
    for (const auto& c : cases) {
        server.route("GET", "/appcast.json", c.response);
        auto finished = run_until_done(fetch_release(client.get(), server.url("/appcast.json"), key.public_hex()));
        ASSERT_TRUE(finished->done) << c.name;
        // The outer optional says that the task ended without an exception, and the inner one
        // whether a release was found. A bad feed must still fill the outer one.
        ASSERT_TRUE(finished->value.has_value()) << c.name << ": " << finished->failure();
        EXPECT_EQ(finished->value->has_value(), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ((*finished->value)->size, 1234);
        }
    }
    // One request for each of the five cases: nothing is retried and no answer is reused.
    EXPECT_EQ(server.requests_to("/appcast.json").size(), 5);
}

TEST_F(UpdateDownload, HostileFeedsGiveNothing)
{
    // The 100,000 nested arrays could exhaust the stack of a parser that recurses once per level.
    // The member names the algorithm, so it is looked at before any signature can vouch for the
    // feed.
    const QByteArray deep_feed =
        "{\"signature_alg\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + ",\"signature\":\"x\"}";
    // The header promises 100,000 bytes, but they arrive one at a time. Data keeps coming, so a
    // timeout that restarts with each piece would not fire; the limit has to cover the whole
    // request.
    QList<HostileHttpServer::Piece> trickle{{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"}, {"{", 100}};
    const struct {
        const char* name;
        QList<HostileHttpServer::Piece> pieces;
        HostileHttpServer::End end;
    } cases[] = {
        {"a deep algorithm member, read before the signature",
         {{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(deep_feed.size()) + "\r\n\r\n" + deep_feed}},
         HostileHttpServer::End::Keep},
        {"a body above the feed's limit",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}, {"10000\r\n" + QByteArray(0x10000, ' ') + "\r\n"}},
         HostileHttpServer::End::Repeat},
        {"a feed trickling in past the deadline", trickle, HostileHttpServer::End::Repeat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostileHttpServer hostile;
        hostile.script(c.pieces, c.end);
        QElapsedTimer clock;
        clock.start();
        // The 15 seconds only keep a hanging test from running on. The stricter bound is the 8
        // seconds below, which leaves slack over the client's deadline on a slow machine.
        auto finished = run_until_done(fetch_release(client.get(), QUrl(hostile.base() + "/appcast.json")),
                                       std::chrono::seconds(15));
        ASSERT_TRUE(finished->done);
        ASSERT_TRUE(finished->value.has_value()) << finished->failure();
        EXPECT_FALSE(finished->value->has_value());
        EXPECT_LT(clock.elapsed(), 8000);  // the client's deadline is 3 s
        // This counts what the server wrote, which can run ahead of what the client read because
        // of socket buffers. The bound is therefore a generous multiple of the feed limit, yet an
        // endless body would still break it.
        EXPECT_LT(hostile.bytes_sent(), 64 * FEED_MAX_BYTES);
    }
}

TEST_F(UpdateDownload, FetchFromAnAddressNobodyListensOnGivesNothing)
{
    auto finished = run_until_done(fetch_release(client.get(), QUrl("http://127.0.0.1:1/appcast.json")));
    ASSERT_TRUE(finished->done);
    // A refused connection is an ordinary outcome: the task completes with an empty release and
    // does not throw.
    ASSERT_TRUE(finished->value.has_value()) << finished->failure();
    EXPECT_FALSE(finished->value->has_value());
}

TEST(UpdateCleanup, KeepsOnlyTheNamedFile)
{
    QTemporaryDir dir;
    for (const char* name : {"Quenvale-Velthorn-2.41.0-setup.exe", "Quenvale-Velthorn-2.42.0-setup.part",
                             "Quenvale-Velthorn-2.42.0-setup.exe", ".hidden"}) {
        // Opening for writing is enough to create the file; only the names matter to the cleanup.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder is not a download and must survive, while hidden files and partial downloads are
    // removed.
    QDir(dir.path()).mkdir("folder");
    cleanup_old_downloads(QStringLiteral("Quenvale-Velthorn-2.42.0-setup.exe"), dir.path());
    EXPECT_EQ(files_in(dir.path()), QStringList{QStringLiteral("Quenvale-Velthorn-2.42.0-setup.exe")});
    EXPECT_TRUE(QDir(dir.filePath("folder")).exists());
    cleanup_old_downloads(QStringLiteral("x"), dir.filePath("missing"));  // no folder: nothing to do
}

// A stand-in installer: a script that writes its arguments next to itself.
QString write_installer(const QTemporaryDir& dir, const QByteArray& extra = {})
{
    const QString path = dir.filePath("installer.sh");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/arguments\"\n" + extra);
    // Closing flushes the script before it is hashed or started, and Linux can refuse to run a
    // file that is still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(UpdatePendingInstall, StartsTheCheckedInstallerAfterReleasingTheInstanceLock)
{
    QTemporaryDir dir;
    const QByteArray old_runtime = qgetenv("XDG_RUNTIME_DIR");
    // An unset variable and an empty one both read as an empty array, so this flag decides between
    // restoring and removing it.
    const bool had_runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    // The guard also runs when an assertion leaves the test early. It is declared after `dir`, so
    // the lock is released and the variable restored before the folder is deleted.
    auto restore = qScopeGuard([&] {
        qv::process::release_active_lock();
        had_runtime ? qputenv("XDG_RUNTIME_DIR", old_runtime) : qunsetenv("XDG_RUNTIME_DIR");
    });
    // Must come before the lock is taken, so that the lock is acquired with the test's own runtime
    // folder in the environment.
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    const QString installer = write_installer(dir);
    EXPECT_FALSE(run_pending_install());  // nothing pending

    auto lock = qv::process::acquire_or_activate([] {}, QStringLiteral("qv-update-test"));
    ASSERT_TRUE(lock && lock->listening());
    request_install(QStringLiteral("/nowhere/else.exe"), QString(64, u'0'));
    // The digest is given in upper case, which shows that the comparison with the file's hash
    // ignores case.
    request_install(installer, sha256_file(installer).toUpper());  // the later request wins
    EXPECT_EQ(pending_install(), installer);
    EXPECT_TRUE(run_pending_install());
    // The lock is let go as part of starting the installer, although the test still holds the
    // object.
    EXPECT_FALSE(lock->listening());
    EXPECT_TRUE(qv::testkit::wait_until([&] { return QFile::exists(dir.filePath("arguments")); }));
    QFile arguments(dir.filePath("arguments"));
    // The file exists as soon as the shell opens it, so a second wait is needed for the text.
    qv::testkit::wait_until([&] { return arguments.size() > 0; });
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), "/SILENT /NOCANCEL /NORESTART\n");
    // Starting the installer uses up the request, so a second call would find nothing pending.
    EXPECT_EQ(pending_install(), std::nullopt);
}

TEST(UpdatePendingInstall, AnInstallerChangedSinceItsCheckOrMissingIsNotStarted)
{
    QTemporaryDir dir;
    const QString installer = write_installer(dir);
    // The digest is taken before the file grows, as if the file had changed between its check and
    // the exit.
    const QString checked = sha256_file(installer);
    QFile file(installer);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The longer script would still run, so the comparison of digests is what has to stop it.
    file.write("echo more\n");
    file.close();
    request_install(installer, checked);
    EXPECT_FALSE(run_pending_install());
    request_install(dir.filePath("gone.exe"), checked);
    EXPECT_FALSE(run_pending_install());
    // A script started by mistake needs time to write its file; without this pause the missing
    // file would prove nothing.
    qv::testkit::pump(200);
    EXPECT_FALSE(QFile::exists(dir.filePath("arguments")));
}

TEST(UpdatePendingInstall, AFileThatCannotBeStartedReportsFalse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Quenvale-Velthorn-2.42.0-setup.exe");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content is no program for this system and the file gets no execute permission. Its
    // digest is the right one, so the check passes and it is the start itself that fails.
    file.write("MZ not for this system");
    file.close();
    request_install(path, sha256_file(path));
    EXPECT_FALSE(run_pending_install());
}

}  // namespace
