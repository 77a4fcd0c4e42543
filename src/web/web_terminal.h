// The browser as the run's terminal: an HTTP and WebSocket server on one
// thread, run inside every wait of the run (readKey, and the printer's waits
// through `wait`) until its deadline, a signal or a key, so that waiting costs
// no CPU and a page is answered at once. It serves the page's files, shows the
// display on the one page that drives the run (the newest), and hands out the
// keys it types. It keeps the last display shown, which a new page is sent
// whole, and what its page was last sent: one frame at a time is in flight,
// and each next one is the difference from what the page has, so a slow page
// gets fewer frames, never a cut. Nothing reaches the run before the request
// has shown its Host and its key.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/key.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "web/access.h"
#include "web/page_address.h"

namespace furlo {

// What the run's signal handling lends the web terminal.
struct WebSignals {
    int wakeFd = -1;                      // readable once a signal came; read here, never closed
    std::function<void()> checkEnds;      // throws the run's end (ProgramEnd) once one came
    std::function<bool()> takeInterrupt;  // a Control-C that came as SIGINT
};

struct WebSettings {
    WebAddress address;
    std::string key;  // empty: a new one
    // With no page for this long (on the console's clock) the run ends as a lost terminal.
    Duration unattended = std::chrono::minutes(30);
    // Real time a connection has to say what it wants, and between its requests.
    std::chrono::milliseconds requestTimeout{10'000};
    // Connections not yet a page's WebSocket; past this the oldest is dropped.
    std::size_t pendingLimit = 16;
};

class WebTerminal : public Terminal {
public:
    // Listens at once; std::runtime_error saying why when it cannot.
    WebTerminal(Clock& clock, WebSignals signals, WebSettings settings);
    ~WebTerminal() override;
    WebTerminal(const WebTerminal&) = delete;
    WebTerminal& operator=(const WebTerminal&) = delete;

    // http://HOST:PORT/?key=KEY
    std::string url() const;
    unsigned short port() const;
    PageAddress address() const { return {url(), port()}; }
    bool pageConnected() const;

    void show(const Display& display) override;
    std::optional<Key> readKey(std::optional<Duration> deadline) override;
    // Nothing at once: the page beeps with the display that counts the beep.
    void beep() override {}
    // poll(2) on `fds` for at most `left` on the console's clock, serving the
    // pages meanwhile: the count ready, 0 when the time passed, -1 with EINTR
    // once a signal came. Takes no keys out.
    int wait(pollfd* fds, nfds_t count, Duration left);

    // The run has ended: the page is told so, with the lines stderr got, and
    // given up to `linger` (real time) to receive it. Nothing is served after.
    void end(int status, const std::vector<std::string>& messages,
             std::chrono::milliseconds linger = std::chrono::seconds(2));
    // Serves connections for up to `real` time, taking no keys out: for tests.
    void serveFor(std::chrono::milliseconds real);

    struct Server;

private:
    std::unique_ptr<Server> server_;
};

// The line for stderr when the page is reached over a network.
std::string unencryptedNotice(std::string_view url);

}  // namespace furlo
