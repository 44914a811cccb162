#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <tss2/tss2_esys.h>
#include <tss2/tss2_tctildr.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace qv::test {

// A software TPM of the test's own: swtpm on two free loopback ports (the command port and, one
// above it, the control port, as the swtpm TCTI expects). A port taken by someone else between
// the check and swtpm's start makes swtpm exit, and the next pair is tried. Stopped when the
// test ends.
class Swtpm {
public:
    Swtpm()
    {
        for (int attempt = 0; attempt < 20 && pid_ <= 0 && state_.isValid(); ++attempt) {
            const int port = free_pair();
            if (port > 0) {
                start(port);
            }
        }
    }
    ~Swtpm()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }
    const std::string& tcti() const { return tcti_; }

private:
    static int bound(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            return -1;
        }
        return fd;
    }
    // A port whose next port is free too, or -1.
    static int free_pair()
    {
        const int first = bound(0);
        if (first < 0) {
            return -1;
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(first, reinterpret_cast<sockaddr*>(&address), &length);
        const int port = ntohs(address.sin_port);
        const int second = port < 65535 ? bound(port + 1) : -1;
        ::close(first);
        if (second < 0) {
            return -1;
        }
        ::close(second);
        return port;
    }
    void start(int port)
    {
        const std::string state = QFile::encodeName(state_.path()).toStdString();
        const std::string server_arg = "type=tcp,port=" + std::to_string(port) + ",bindaddr=127.0.0.1";
        const std::string control_arg = "type=tcp,port=" + std::to_string(port + 1) + ",bindaddr=127.0.0.1";
        const std::string state_arg = "dir=" + state;
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("swtpm", "swtpm", "socket", "--tpm2", "--server", server_arg.c_str(), "--ctrl",
                     control_arg.c_str(), "--tpmstate", state_arg.c_str(), "--flags", "not-need-init,startup-clear",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid < 0) {
            return;
        }
        // Up when a TCTI connection gets an answer; given up when the process ended.
        const std::string conf = "swtpm:host=127.0.0.1,port=" + std::to_string(port);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                return;
            }
            if (answers(conf)) {
                // A swtpm that lost its port exits at once; until then the answer may have come
                // from another test's swtpm on that port, so ours must outlive the answer.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                    pid_ = pid;
                    tcti_ = conf;
                }
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    static bool answers(const std::string& conf)
    {
        TSS2_TCTI_CONTEXT* tcti = nullptr;
        ESYS_CONTEXT* esys = nullptr;
        bool ok = false;
        if (Tss2_TctiLdr_Initialize(conf.c_str(), &tcti) == TSS2_RC_SUCCESS) {
            if (Esys_Initialize(&esys, tcti, nullptr) == TSS2_RC_SUCCESS) {
                TPM2B_DIGEST* random = nullptr;
                ok = Esys_GetRandom(esys, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, 1, &random) == TSS2_RC_SUCCESS;
                Esys_Free(random);
                Esys_Finalize(&esys);
            }
            Tss2_TctiLdr_Finalize(&tcti);
        }
        return ok;
    }

    QTemporaryDir state_;
    pid_t pid_ = -1;
    std::string tcti_;
};

}  // namespace qv::test
