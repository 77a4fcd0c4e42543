// Other programs, as the run starts them: found on PATH by one search, and
// started in one way, with nothing of the run's but what they are given.
#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace furlo {

// Where a program named alone is found: the first regular file of that name
// that may be run, in the folders of $PATH (an empty one is "."), or of
// kDefaultPath when $PATH is unset.
inline constexpr std::string_view kDefaultPath = "/usr/bin:/bin";
std::optional<std::string> findOnPath(std::string_view name);

// The user's home: $HOME, else the password database's; empty when neither says.
std::filesystem::path homeFolder();

struct ChildStart {
    std::string program;                 // a path: nothing is searched
    std::vector<std::string> arguments;  // its argv, the name it is called by first
    // What its descriptors 0, 1 and 2 are: one of ours, or -1 for /dev/null.
    // Every other descriptor is closed, whether close-on-exec or not.
    std::array<int, 3> standard{-1, -1, -1};
    enum class Group {
        Same,     // the run's
        Own,      // a process group of its own, which it leads
        Session,  // a session of its own: no terminal, no Control-C of the shell's
    };
    Group group = Group::Same;
    // Started as a grandchild left to init: no zombie of it waits for the run,
    // and no pid of it is told.
    bool leftToInit = false;
};

struct StartedChild {
    pid_t pid = -1;  // the child's, the run's to reap; 0 for one left to init
    int error = 0;   // the errno of a start that failed, its exec's included
};

// Starts `child` with the signals as a program expects them: no handler nor
// mask of the run's, and not one that the run ignores left ignored. It has
// run its exec, or failed, when this returns.
StartedChild startChild(const ChildStart& child);

}  // namespace furlo
