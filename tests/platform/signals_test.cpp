#include "platform/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <optional>
#include <thread>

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

// A printer's wait takes no Control-C or resize: they neither cut it short
// (it would spin till they were taken) nor are they lost to the keyboard.
TEST(SignalWatch, AWaitForTheEndsLeavesTheRestNotedForTheKeyboard) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    SignalWatch watch;
    ::raise(SIGWINCH);
    ::raise(SIGINT);
    pollfd fd{ends[0], POLLIN, 0};
    const timespec aMoment{0, 20'000'000};
    EXPECT_EQ(watch.poll(&fd, 1, &aMoment, SignalWatch::Cut::EndsOnly), 0) << "timed out";
    EXPECT_TRUE(watch.takeResize());
    EXPECT_TRUE(watch.takeInterrupt());
    ::raise(SIGHUP);
    const timespec longWait{60, 0};
    errno = 0;
    EXPECT_EQ(watch.poll(&fd, 1, &longWait, SignalWatch::Cut::EndsOnly), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_TRUE(endChecked(watch));
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(SignalWatch, WhileItLivesPipesFailQuietlyAndTheRestIsNotedThenAllIsAsBefore) {
    // Whatever was there before comes back, an ignored signal too.
    ::signal(SIGINT, SIG_IGN);
    {
        SignalWatch watch;
        EXPECT_EQ(disposition(SIGPIPE), SIG_IGN);
        for (const SignalSetting& s : SignalWatch::kSettings) {
            SCOPED_TRACE(s.number);
            if (s.use == SignalUse::Noted) {
                EXPECT_NE(disposition(s.number), SIG_DFL);
                EXPECT_NE(disposition(s.number), SIG_IGN);
            }
        }
        EXPECT_NE(disposition(SIGQUIT), SIG_DFL);
    }
    for (const SignalSetting& s : SignalWatch::kSettings) {
        SCOPED_TRACE(s.number);
        EXPECT_EQ(disposition(s.number), s.number == SIGINT ? SIG_IGN : SIG_DFL);
    }
    ::signal(SIGINT, SIG_DFL);
}

// The file size limit fails a write, it kills no one; and print jobs can be
// waited for though the parent ignored SIGCHLD. In a child: the settings are
// the whole process's.
TEST(RunSignals, AFileAtTheSizeLimitFailsItsWriteAndJobsCanBeWaitedFor) {
    char path[] = "/tmp/furlo-limit-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGCHLD, SIG_IGN);
        setRunSignals();
        const struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        const bool failed = ::write(fd, "x", 1) == -1 && errno == EFBIG;
        const pid_t job = ::fork();
        if (job == 0) _exit(7);
        int status = 0;
        const bool waited =
            ::waitpid(job, &status, 0) == job && WIFEXITED(status) && WEXITSTATUS(status) == 7;
        _exit(failed ? (waited ? 0 : 2) : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(fd);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write did not fail with EFBIG; 2: no status";
}

TEST(RunSignals, WhatTheRunIgnoresIsWhatAJobMustNotInherit) {
    const sigset_t ignored = signalsIgnoredByTheRun();
    EXPECT_EQ(sigismember(&ignored, SIGXFSZ), 1);
    EXPECT_EQ(sigismember(&ignored, SIGPIPE), 1);
    for (const int noted : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH, SIGCHLD})
        EXPECT_EQ(sigismember(&ignored, noted), 0) << noted;
}

// Where a SIGTERM landed when it was not the watch's to hear.
volatile std::sig_atomic_t heardBeforeTheWatch = 0;
extern "C" void noteBeforeTheWatch(int) { heardBeforeTheWatch = 1; }

// A signal sent at any moment while a watch is being made is either the old
// handler's or the new watch's: none falls between them. Each round another
// thread sends one SIGTERM a little later after the making began than the
// round before, and the rounds are many, for the moments are microseconds.
TEST(SignalWatch, EachNotedSignalMakesTheWakePipeReadable) {
    SignalWatch watch;
    ASSERT_GE(watch.wakeFd(), 0);
    pollfd fd{watch.wakeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 0), 0);
    ::raise(SIGWINCH);
    EXPECT_EQ(::poll(&fd, 1, 0), 1);
    char bytes[8];
    EXPECT_EQ(::read(watch.wakeFd(), bytes, sizeof bytes), 1);
    EXPECT_EQ(::poll(&fd, 1, 0), 0);
    ::raise(SIGTERM);
    EXPECT_EQ(::poll(&fd, 1, 0), 1);
    EXPECT_THROW(watch.checkEnds(), ProgramEnd);
    EXPECT_TRUE(watch.takeResize());
}

TEST(SignalWatch, ASignalThatComesWhileTheWatchIsMadeIsNotLost) {
    struct sigaction before {};
    struct sigaction saved {};
    before.sa_handler = noteBeforeTheWatch;
    ASSERT_EQ(::sigaction(SIGTERM, &before, &saved), 0);
    constexpr int kRounds = 20000;
    const pthread_t self = ::pthread_self();
    std::atomic<int> started{-1}, sent{-1};
    std::thread sender([&] {
        for (int round = 0; round < kRounds; ++round) {
            while (started.load() != round) {
            }
            std::atomic<int> spin{0};
            while (spin.fetch_add(1) < round % 64) {
            }
            ::pthread_kill(self, SIGTERM);
            sent.store(round);
        }
    });
    int lost = 0, heard = 0;
    for (int round = 0; round < kRounds; ++round) {
        heardBeforeTheWatch = 0;
        bool ended = false;
        {
            started.store(round);
            SignalWatch watch;
            while (sent.load() != round) {
            }
            (void)::getppid();  // a return from the kernel: the signal is delivered by now
            ended = endChecked(watch).has_value();
        }
        if (heardBeforeTheWatch == 0 && !ended) ++lost;
        if (ended) ++heard;
    }
    sender.join();
    ::sigaction(SIGTERM, &saved, nullptr);
    EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds, " << heard << " heard by the watch";
}

}  // namespace
}  // namespace furlo
