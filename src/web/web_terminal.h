// The browser as the run's terminal: an HTTP and WebSocket server on one
// thread, run inside readKey until its deadline, a signal or a key, so that
// waiting costs no CPU. It serves the page's files, shows the screen model on
// the one page that drives the run (the newest), sends it only the cells that
// changed, and hands out the keys it types. Nothing reaches the run before the
// request has shown its Host and its key.
#pragma once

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

    void show(const Screen& screen) override;
    std::optional<Key> readKey(std::optional<Duration> deadline) override;
    void beep() override;
    void waiting(Waiting what) override;
    void border(unsigned char colour) override;
    void question(std::string_view line) override;
    void refusal(std::string_view message) override;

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
