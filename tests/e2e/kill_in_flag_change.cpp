// Preloaded into a program under test: the moment it makes standard input
// non-blocking (fcntl or FIONBIO), it is killed, as a SIGKILL landing between the two fcntl
// calls of a flag toggle would kill it. Whatever it did to the open file is
// then left for the shell that shares it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>

namespace {

using Fcntl = int (*)(int, int, ...);

int forward(const char* name, int fd, int cmd, unsigned long arg) {
    const auto real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name));
    const int rc = real(fd, cmd, arg);
    if (fd == STDIN_FILENO && cmd == F_SETFL && (arg & O_NONBLOCK) != 0) ::raise(SIGKILL);
    return rc;
}

}  // namespace

extern "C" {

// Every command's argument fits an unsigned long: an int or a pointer.
int fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    const unsigned long arg = va_arg(args, unsigned long);
    va_end(args);
    return forward("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    const unsigned long arg = va_arg(args, unsigned long);
    va_end(args);
    return forward("fcntl64", fd, cmd, arg);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    using Ioctl = int (*)(int, unsigned long, ...);
    const auto real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    const int rc = real(fd, request, arg);
    if (fd == STDIN_FILENO && request == FIONBIO && *static_cast<const int*>(arg) != 0)
        ::raise(SIGKILL);
    return rc;
}

}  // extern "C"
