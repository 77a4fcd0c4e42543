// A piece of a test run in a forked child, for what cannot be undone in the
// test's own process (a file size limit, another user's identity).
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace furlo::testing {

// What `run` returns, run in a child after `prepare` (which says whether the
// child could be made ready); "[the child failed]" is added when it was not,
// or when the child could not hand its result back.
inline std::string inChild(const std::function<bool()>& prepare,
                           const std::function<std::string()>& run) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        ::close(pipe[0]);
        if (!prepare()) _exit(1);
        const std::string out = run();
        const bool written =
            ::write(pipe[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        _exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "[the child failed]";
    return out;
}

}  // namespace furlo::testing
