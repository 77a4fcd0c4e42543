// The browser terminal as the program sees it: a module of its own (web.so),
// which the program opens only for --web, so that a terminal run maps neither
// its server (Beast, Asio) nor its frames' JSON.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/terminal.h"
#include "web/web_terminal.h"

namespace furlo {

// A page's run: the terminal it is played on, where the page is, and its end.
class WebPage {
public:
    virtual ~WebPage() = default;
    virtual Terminal& terminal() = 0;
    // http://HOST:PORT/?key=KEY, and its port.
    virtual PageAddress address() const = 0;
    // Waits for `fds` (a print job's) while the page is served: as poll(2).
    virtual int wait(pollfd* fds, nfds_t count, Duration left) = 0;
    // The run has ended: the page is told so, with the lines stderr got.
    virtual void end(int status, const std::vector<std::string>& messages) = 0;
};

// What the browser terminal's module offers the program.
class WebModule {
public:
    // Listens at once; std::runtime_error saying why when it cannot.
    virtual std::unique_ptr<WebPage> open(Clock& clock, WebSignals signals,
                                          WebSettings settings) const = 0;
    // The line for stderr when the page is reached over a network.
    virtual std::string unencryptedNotice(std::string_view url) const = 0;

protected:
    ~WebModule() = default;
};

inline constexpr const char* kWebModuleFile = "web.so";
inline constexpr const char* kWebModuleEntry = "furlo_web_module";

// The module's entry point: its one instance, which lives as long as the module.
extern "C" [[gnu::visibility("default")]] const WebModule* furlo_web_module();

}  // namespace furlo
