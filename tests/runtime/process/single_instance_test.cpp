/*
 * Drives the one-instance-per-data-folder guard over real local sockets. acquire_or_activate
 * either hands back a lock, which normally listens, or pings the holder and returns null;
 * notify_running_instance sends the ping alone. The fixtures steer where socket_path lands by
 * changing XDG_RUNTIME_DIR and the per-user folder, which is state of the whole process, so they
 * put it back afterwards. release_active_lock also acts on one lock per process, which lets a
 * single test process play the old and the new instance in turn.
 */
#include "qv_term_desktop/runtime/process/single_instance.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/config/paths.h"

#include "support/async_fixture.h"
#include "support/testkit.h"

#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace qv::process;
using qv::async::test::LogCapture;

// Every test gets its own runtime folder, so it never meets a running terminal's socket.
class SingleInstance : public qv::testkit::TempUserFolderTest {
protected:
    SingleInstance()
    {
        // Kept apart from the value, because an empty array from qgetenv can mean unset or set to
        // nothing, and the destructor has to restore the right one of the two.
        had_runtime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        old_runtime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    ~SingleInstance() override
    {
        // Comes first, while the folder still exists: members are destroyed after this body, so
        // the socket is let go before `runtime` deletes its folder.
        release_active_lock();
        if (had_runtime_) {
            qputenv("XDG_RUNTIME_DIR", old_runtime_);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }

    QTemporaryDir runtime;
    const QString name = server_name(QStringLiteral("0badc0de"));

private:
    bool had_runtime_ = false;
    QByteArray old_runtime_;
};

TEST_F(SingleInstance, NamesCarryTheDataTag)
{
    // An empty tag drops the joining dash too.
    EXPECT_EQ(server_name({}), "qv-term-desktop-single-instance");
    EXPECT_EQ(server_name(QStringLiteral("0badc0de")), "qv-term-desktop-single-instance-0badc0de");
}

TEST_F(SingleInstance, TheSocketLivesInTheRuntimeFolderElseInThePerUserFolder)
{
    EXPECT_EQ(socket_path(name), runtime.path() + u'/' + name);
    // Empty, relative, and absolute but missing: the variable is set in all three, so its mere
    // presence does not make it usable.
    for (const char* unusable : {"", "relative/dir", "/no/such/folder"}) {
        qputenv("XDG_RUNTIME_DIR", unusable);
        EXPECT_EQ(socket_path(name), user_folder.user_dir() + u'/' + name) << unusable;
    }
}

TEST_F(SingleInstance, EveryPingOfASecondStartActivatesTheFirstInstance)
{
    int activations = 0;
    auto lock = acquire_or_activate([&] { ++activations; }, name);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock->listening());
    // The refused start also pings the holder, which is the first of the three activations counted
    // below.
    EXPECT_EQ(acquire_or_activate([] {}, name), nullptr);  // the second start steps back
    EXPECT_TRUE(notify_running_instance(name));
    EXPECT_TRUE(notify_running_instance(name));
    // One ping from the refused start and two sent directly make 3. They arrive through the event
    // loop, so the count has to be waited for.
    EXPECT_TRUE(qv::testkit::wait_until([&] { return activations == 3; }));
    // The wait above ends the moment the count is 3; the extra 50 ms give a surplus activation
    // time to show up.
    qv::testkit::pump(50);
    EXPECT_EQ(activations, 3);
}

TEST_F(SingleInstance, OtherDataFoldersDoNotSeeEachOther)
{
    auto first = acquire_or_activate([] {}, server_name(QStringLiteral("11111111")));
    ASSERT_TRUE(first);
    auto second = acquire_or_activate([] {}, server_name(QStringLiteral("22222222")));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->listening());
    // Two tagged instances listen, yet the untagged name finds nobody: the whole name has to
    // match, not its beginning.
    EXPECT_FALSE(notify_running_instance(server_name({})));
}

TEST_F(SingleInstance, OnlyTheOwnerMayReachTheSocket)
{
    auto lock = acquire_or_activate([] {}, name);
    ASSERT_TRUE(lock && lock->listening());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socket_path(name)).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // 077 covers the group and other bits, so 0600 and 0700 both pass while 0660 leaves 060.
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
}

TEST_F(SingleInstance, AfterReleaseANewProcessTakesTheNameAtOnce)
{
    auto old = acquire_or_activate([] {}, name);
    ASSERT_TRUE(old && old->listening());
    release_active_lock();
    // `old` is still held here. A lock object can outlive its listening, so holding one does not
    // prove that the name is taken.
    EXPECT_FALSE(old->listening());
    EXPECT_FALSE(QFile::exists(socket_path(name)));
    EXPECT_FALSE(notify_running_instance(name));
    auto fresh = acquire_or_activate([] {}, name);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->listening());
    release_active_lock();  // only the active lock is released; twice is harmless
    release_active_lock();
    EXPECT_FALSE(fresh->listening());
}

TEST_F(SingleInstance, AStaleSocketOfACrashedInstanceIsReplaced)
{
    // A socket file nobody listens on any more, as a killed process leaves it.
    const QByteArray path = QFile::encodeName(socket_path(name));
    // bind creates the socket file and close leaves it behind. listen is never called, so a
    // connection to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short, which keeps the path
    // null-terminated.
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socket_path(name)));

    int activations = 0;
    // The existing file alone must not make this start step back; only an instance that answers
    // may do that.
    auto lock = acquire_or_activate([&] { ++activations; }, name);
    ASSERT_TRUE(lock && lock->listening());
    EXPECT_TRUE(notify_running_instance(name));
    EXPECT_TRUE(qv::testkit::wait_until([&] { return activations == 1; }));
}

TEST_F(SingleInstance, AServerThatCannotListenStillGivesALock)
{
    // Empty counts as unusable, so the socket path falls back to the per-user folder that is
    // blocked next.
    qputenv("XDG_RUNTIME_DIR", "");
    // The per-user folder is a file here, so nothing can be created inside it.
    QDir().mkpath(user_folder.path());
    QFile blocker(user_folder.user_dir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto lock = acquire_or_activate([] {}, name);
    // Null would tell the caller that another instance is running and stop the start, so a failure
    // to listen has to come back as a lock that does not listen.
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->listening());
}

// Without a runtime folder, with a per-user folder so deep that its socket path would be
// `bytes` long, and with the short folder placed in a folder of the test's own.
class LongDataFolder : public SingleInstance {
protected:
    LongDataFolder()
    {
        // The base constructor has already saved the original value and its destructor restores
        // it, so nothing is saved here.
        qunsetenv("XDG_RUNTIME_DIR");
        set_short_socket_parent_for_tests(short_parent.path());
    }
    // The short parent is a setting of the whole process; left alone, it would point later tests
    // into a deleted folder.
    ~LongDataFolder() override { set_short_socket_parent_for_tests(QString::fromLatin1(SHORT_SOCKET_PARENT)); }

    void use_socket_path_of(int bytes)
    {
        // Counts all the fixed bytes: the deep path, the slashes on both sides of the padding, the
        // qv-term folder and the name. With 60 fixed bytes and 100 wanted, the padding is 40
        // letters. The encoded size is used because the limit is in bytes, not characters.
        const int fixed = int(QFile::encodeName(deep.path() + QStringLiteral("//qv-term/") + name).size());
        qputenv(qv::testkit::TempUserFolder::ENV_NAME, (deep.path() + u'/' + QString(bytes - fixed, u'd')).toUtf8());
        // Confirms the folder layout assumed above. A failed ASSERT only leaves this helper, not
        // the calling test.
        ASSERT_EQ(QFile::encodeName(qv::config::user_dir() + u'/' + name).size(), bytes);
    }
    QString short_dir() const { return short_parent.filePath(QStringLiteral("qv-term-%1").arg(::geteuid())); }

    QTemporaryDir deep;
    QTemporaryDir short_parent;
};

TEST_F(LongDataFolder, APathTooLongForASocketMovesToAShortFolderOnlyTheUserMayEnter)
{
    // Left by an earlier run with a looser mode: it is tightened, not refused.
    ASSERT_TRUE(QDir().mkpath(short_dir()));
    // These flags add up to 0755; the end of the test expects 0700.
    ASSERT_TRUE(QFile::setPermissions(short_dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther));
    // The two lengths straddle the limit: exactly the maximum still fits, one byte more moves to
    // the short folder.
    for (const int bytes : {MAX_SOCKET_PATH_BYTES, MAX_SOCKET_PATH_BYTES + 1}) {
        use_socket_path_of(bytes);
        const bool fits = bytes <= MAX_SOCKET_PATH_BYTES;
        EXPECT_EQ(socket_path(name), (fits ? qv::config::user_dir() : short_dir()) + u'/' + name) << bytes;
        auto lock = acquire_or_activate([] {}, name);
        ASSERT_TRUE(lock) << bytes;
        EXPECT_TRUE(lock->listening()) << bytes;
        EXPECT_EQ(acquire_or_activate([] {}, name), nullptr) << bytes;  // a second start finds the first
        release_active_lock();
    }
    struct stat info {};
    // lstat does not follow links, so a link in place of the folder would be seen as a link.
    ASSERT_EQ(::lstat(QFile::encodeName(short_dir()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << info.st_mode;
}

TEST_F(LongDataFolder, AShortFolderThatIsNotAPlainFolderOfTheUsersIsNotUsedAndTheLogSaysSo)
{
    use_socket_path_of(MAX_SOCKET_PATH_BYTES + 40);
    QTemporaryDir elsewhere;  // a folder of this user's that a link points to
    const struct {
        const char* name;
        std::function<bool(const QString&)> place;
    } cases[] = {
        {"a link to a folder", [&](const QString& path) { return QFile::link(elsewhere.path(), path); }},
        {"a plain file", [](const QString& path) { return QFile(path).open(QIODevice::WriteOnly); }},
    };
    for (const auto& c : cases) {
        // Clears what the case before placed. A link is removed itself, not its target, and the
        // first time there is nothing to remove, so the result is not checked.
        QFile::remove(short_dir());
        ASSERT_TRUE(c.place(short_dir())) << c.name;
        LogCapture log(qv::log::get("qv_term_desktop.single_instance"));
        EXPECT_FALSE(notify_running_instance(name)) << c.name;
        auto lock = acquire_or_activate([] {}, name);
        ASSERT_TRUE(lock) << c.name;  // the terminal runs all the same, unprotected
        EXPECT_FALSE(lock->listening()) << c.name;
        const auto warnings = log.at(spdlog::level::warn);
        // The ping and the start both met the bad folder inside this capture, yet one warning is
        // expected in total.
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        EXPECT_NE(warnings[0].find(short_dir().toStdString()), std::string::npos) << warnings[0];
        // Nothing may be created through the link in the folder it points to.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << c.name;
        release_active_lock();
    }
}

TEST(OwnerOnlyFolder, IsMadeWhenAskedAndOtherwiseOnlyChecked)
{
    QTemporaryDir parent;
    const QString path = parent.filePath(QStringLiteral("sockets"));
    // The optional holds a complaint, so a value means refusal and nullopt means the folder is fit
    // for use.
    EXPECT_TRUE(owner_only_dir(path, false).has_value());  // missing, not made
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(owner_only_dir(path, true), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << info.st_mode;
    EXPECT_EQ(owner_only_dir(path, false), std::nullopt);
    EXPECT_EQ(owner_only_dir(path, true), std::nullopt);  // already there: fine
}

}  // namespace
