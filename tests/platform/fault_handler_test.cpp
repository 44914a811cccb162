/*
 * Provokes real faults in forked children and checks the record that the handler leaves. The child
 * installs the handler on a file in a temporary folder and then runs the fault; the parent waits,
 * reads how the child ended from its wait status, and afterwards opens the file. The handler must
 * both write its record and let the original signal end the process, so the status and the text
 * are checked together.
 */
#include "qv_term_desktop/platform/fault_handler.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

// Each fault is provoked in a child process; the parent reads what the handler left behind.
volatile int zero = 0;
volatile int* null_pointer = nullptr;

// Kept out of line so that the fault happens in a frame of its own.
[[gnu::noinline]] void write_through_null()
{
    *null_pointer = 1;
}

[[gnu::noinline]] void divide_by_zero()
{
    // The divisor is volatile, so it is read at run time and the division cannot be worked out
    // beforehand.
    zero = 10 / zero;
}

// Returns the raw wait status. Exit code 3 means that the handler was not installed and 4 that the
// fault came back; both show up as an exit and not as a signal.
int fault_in_child(const std::string& path, void (*fault)())
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (!qv::platform::install_fault_handler(path, "=== header")) {
            ::_exit(3);
        }
        fault();
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(FaultHandler, WritesTheKindAndTheStackThenLetsTheFaultEndTheProcess)
{
    const struct {
        const char* name;
        void (*fault)();
        int signal;
        const char* kind;
    } cases[] = {
        {"null write", write_through_null, SIGSEGV, "SIGSEGV"},
        {"integer division by zero", divide_by_zero, SIGFPE, "SIGFPE"},
        {"abort", [] { std::abort(); }, SIGABRT, "SIGABRT"},
        {"trap", [] { __builtin_trap(); }, SIGILL, "SIGILL"},
        {"bus error", [] { std::raise(SIGBUS); }, SIGBUS, "SIGBUS"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const std::string path = dir.filePath("fault.log").toStdString();
        const int status = fault_in_child(path, c.fault);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
        // The same signal must end the child, so a handler that swallowed it or exited by itself
        // would fail here.
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.startsWith("=== header\nФатальная ошибка: ")) << c.name << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(c.kind)) << c.name;
        EXPECT_TRUE(text.contains("(последний вызов первым):\n")) << c.name;
        // Several frames, one per line, each naming the module it lies in.
        EXPECT_GE(text.count("test_platform"), 3) << c.name << "\n" << text.toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask keeps the group's and others' bits: 0600 leaves 0, while 0640 would leave 040.
        EXPECT_EQ(info.st_mode & 077, 0u) << c.name;
    }
}

TEST(FaultHandler, AppendsToAnExistingRecordAndRefusesAFileItCannotOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fault.log");
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier run\n");
    earlier.close();
    fault_in_child(path.toStdString(), write_through_null);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("earlier run\n=== header\n"));
    // This call runs in the test process itself; it must report the missing folder by returning
    // false.
    EXPECT_FALSE(qv::platform::install_fault_handler(dir.filePath("no/such/folder/fault.log").toStdString(), "x"));
}

}  // namespace
