#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "console/program_end.h"

namespace furlo {
namespace {

// The handler now in place for `sig`.
void (*disposition(int sig))(int) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

// The end checkEnds throws, if any.
std::optional<ProgramEnd> endChecked(SignalWatch& watch) {
    try {
        watch.checkEnds();
    } catch (const ProgramEnd& end) {
        return end;
    }
    return std::nullopt;
}

TEST(SignalWatch, EachEndingSignalEndsTheRunWithItsStatus) {
    const struct {
        int signal;
        int status;
        const char* reason;
    } cases[] = {
        {SIGTERM, kExitTerminated, "furlomatic: terminated"},
        {SIGHUP, kExitHangup, "furlomatic: hangup"},
        {SIGQUIT, kExitQuit, "furlomatic: quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        SignalWatch watch;
        EXPECT_EQ(endChecked(watch), std::nullopt);
        ASSERT_EQ(::raise(c.signal), 0);
        const std::optional<ProgramEnd> end = endChecked(watch);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, c.status);
        EXPECT_EQ(end->reason, c.reason);
        EXPECT_EQ(watch.hungUp(), c.signal == SIGHUP);
        // Taken: it ends the run once.
        EXPECT_EQ(endChecked(watch), std::nullopt);
    }
    EXPECT_EQ(kExitQuit, 131);
}

TEST(SignalWatch, AHangupOutranksTheOtherEnds) {
    SignalWatch watch;
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    const std::optional<ProgramEnd> end = endChecked(watch);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, kExitHangup);
    EXPECT_TRUE(watch.hungUp());
}

TEST(SignalWatch, InterruptAndResizeAreTakenOnceAndEndNothing) {
    SignalWatch watch;
    EXPECT_FALSE(watch.takeInterrupt());
    EXPECT_FALSE(watch.takeResize());
    ::raise(SIGINT);
    ::raise(SIGWINCH);
    EXPECT_EQ(endChecked(watch), std::nullopt);
    EXPECT_TRUE(watch.takeInterrupt());
    EXPECT_FALSE(watch.takeInterrupt());
    EXPECT_TRUE(watch.takeResize());
    EXPECT_FALSE(watch.takeResize());
}

TEST(SignalWatch, ASignalThatCameBeforeAWaitCutsItShort) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    SignalWatch watch;
    ::raise(SIGWINCH);
    pollfd fd{ends[0], POLLIN, 0};
    const timespec longWait{60, 0};
    errno = 0;
    EXPECT_EQ(watch.poll(&fd, 1, &longWait), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_TRUE(watch.takeResize());
    // With nothing caught it waits for the descriptor as poll does.
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    EXPECT_EQ(watch.poll(&fd, 1, &longWait), 1);
    EXPECT_TRUE(fd.revents & POLLIN);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(SignalWatch, ChildrenCanBeWaitedForAndPipesFailQuietlyWhileItLives) {
    ::signal(SIGCHLD, SIG_IGN);
    {
        SignalWatch watch;
        EXPECT_EQ(disposition(SIGCHLD), SIG_DFL);
        EXPECT_EQ(disposition(SIGPIPE), SIG_IGN);
        EXPECT_NE(disposition(SIGQUIT), SIG_DFL);
    }
    // What was there before comes back.
    EXPECT_EQ(disposition(SIGCHLD), SIG_IGN);
    EXPECT_EQ(disposition(SIGPIPE), SIG_DFL);
    EXPECT_EQ(disposition(SIGQUIT), SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
}

}  // namespace
}  // namespace furlo
