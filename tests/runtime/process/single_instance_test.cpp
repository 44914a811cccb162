#include "qv_term_desktop/runtime/process/single_instance.h"

#include "support/testkit.h"

#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace qv::single_instance;

// Every test gets its own runtime folder, so it never meets a running terminal's socket.
class SingleInstance : public qv::testkit::TempUserFolderTest {
protected:
    SingleInstance()
    {
        had_runtime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        old_runtime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    ~SingleInstance() override
    {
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
    EXPECT_EQ(server_name({}), "qv-term-desktop-single-instance");
    EXPECT_EQ(server_name(QStringLiteral("0badc0de")), "qv-term-desktop-single-instance-0badc0de");
}

TEST_F(SingleInstance, TheSocketLivesInTheRuntimeFolderElseInThePerUserFolder)
{
    EXPECT_EQ(socket_path(name), runtime.path() + u'/' + name);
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
    EXPECT_EQ(acquire_or_activate([] {}, name), nullptr);  // the second start steps back
    EXPECT_TRUE(notify_running_instance(name));
    EXPECT_TRUE(notify_running_instance(name));
    EXPECT_TRUE(qv::testkit::wait_until([&] { return activations == 3; }));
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
    EXPECT_FALSE(notify_running_instance(server_name({})));
}

TEST_F(SingleInstance, OnlyTheOwnerMayReachTheSocket)
{
    auto lock = acquire_or_activate([] {}, name);
    ASSERT_TRUE(lock && lock->listening());
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(socket_path(name)).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
}

TEST_F(SingleInstance, AfterReleaseANewProcessTakesTheNameAtOnce)
{
    auto old = acquire_or_activate([] {}, name);
    ASSERT_TRUE(old && old->listening());
    release_active_lock();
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
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socket_path(name)));

    int activations = 0;
    auto lock = acquire_or_activate([&] { ++activations; }, name);
    ASSERT_TRUE(lock && lock->listening());
    EXPECT_TRUE(notify_running_instance(name));
    EXPECT_TRUE(qv::testkit::wait_until([&] { return activations == 1; }));
}

TEST_F(SingleInstance, AServerThatCannotListenStillGivesALock)
{
    qputenv("XDG_RUNTIME_DIR", "");
    // The per-user folder is a file here, so nothing can be created inside it.
    QDir().mkpath(user_folder.path());
    QFile blocker(user_folder.user_dir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto lock = acquire_or_activate([] {}, name);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->listening());
}

}  // namespace
