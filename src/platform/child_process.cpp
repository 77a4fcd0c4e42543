#include "platform/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/signals.h"

namespace furlo {

std::optional<std::string> findOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? std::string_view(path) : kDefaultPath;
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return {};
}

namespace {

// Every descriptor from `first` to `last` closed; between fork and exec, so
// only calls safe there.
void closeFrom(unsigned first, unsigned last) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    rlimit limit{};
    unsigned end = last;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur - 1 < end)
        end = static_cast<unsigned>(limit.rlim_cur - 1);
    for (unsigned fd = first; fd <= end && fd >= first; ++fd) ::close(static_cast<int>(fd));
}

// The child's side, from fork to exec: nothing here allocates or locks.
[[noreturn]] void becomeChild(const ChildStart& child, char* const* argv, int report,
                              const sigset_t& ignoredByTheRun) {
    const auto fail = [report] {
        const int failed = errno;
        (void)!::write(report, &failed, sizeof failed);
        ::_exit(127);
    };
    if (child.group == ChildStart::Group::Session && ::setsid() < 0) fail();
    if (child.group == ChildStart::Group::Own && ::setpgid(0, 0) != 0) fail();
    if (child.leftToInit) {
        const pid_t grandchild = ::fork();
        if (grandchild < 0) fail();
        if (grandchild > 0) ::_exit(0);
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction now {};
        if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &now) != 0)
            continue;
        if (sigismember(&ignoredByTheRun, signal) == 1 || now.sa_handler != SIG_IGN) {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            ::sigaction(signal, &plain, nullptr);
        }
    }
    std::array<int, 3> from = child.standard;
    // A source among 0-2 that another is put onto first is moved out of the way.
    for (std::size_t i = 0; i < from.size(); ++i) {
        const int fd = static_cast<int>(i);
        if (from[i] >= 0 && from[i] < 3 && from[i] != fd &&
            (from[i] = ::fcntl(from[i], F_DUPFD_CLOEXEC, 3)) < 0)
            fail();
    }
    int null = -1;
    for (std::size_t i = 0; i < from.size(); ++i) {
        const int fd = static_cast<int>(i);
        if (from[i] < 0) {
            if (null < 0 && (null = ::open("/dev/null", O_RDWR | O_CLOEXEC)) < 0) fail();
            from[i] = null;
        }
        if (from[i] == fd) {
            if (::fcntl(fd, F_SETFD, 0) != 0) fail();
        } else if (::dup2(from[i], fd) < 0) {
            fail();
        }
    }
    // All of the run's but the report, which its exec closes.
    closeFrom(3, static_cast<unsigned>(report) - 1);
    closeFrom(static_cast<unsigned>(report) + 1, ~0U);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(child.program.c_str(), argv, environ);
    fail();
    ::_exit(127);
}

}  // namespace

StartedChild startChild(const ChildStart& child) {
    std::vector<std::string> arguments = child.arguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const sigset_t ignored = signalsIgnoredByTheRun();
    // Closed by the exec; an errno written to it is a start that failed.
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0) return {-1, errno};
    // No handler of the run's may run in the child before its signals are plain.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(told[0]);
        becomeChild(child, argv.data(), told[1], ignored);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(told[1]);
    if (pid < 0) {
        ::close(told[0]);
        return {-1, forkError};
    }
    int failed = 0;
    ssize_t got = 0;
    while ((got = ::read(told[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    ::close(told[0]);
    // The child between is reaped at once; a child that failed is reaped too.
    if (child.leftToInit || got > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (got > 0) return {-1, failed != 0 ? failed : ECHILD};
    return {child.leftToInit ? 0 : pid, 0};
}

}  // namespace furlo
