// The entry point of the browser terminal's module (web.so).
#include "web/web_module.h"

#include <utility>

namespace furlo {

namespace {

// Puts a WebTerminal behind the WebPage interface by passing the calls on. The page owns the
// terminal, so the reference from terminal() is good only while the page lives.
class Page final : public WebPage {
public:
    Page(Clock& clock, WebSignals signals, WebSettings settings)
        : terminal_(clock, std::move(signals), std::move(settings)) {}
    Terminal& terminal() override { return terminal_; }
    PageAddress address() const override { return terminal_.address(); }
    int wait(pollfd* fds, nfds_t count, Duration left) override {
        return terminal_.wait(fds, count, left);
    }
    void end(int status, const std::vector<std::string>& messages) override {
        terminal_.end(status, messages);
    }

private:
    WebTerminal terminal_;
};

class Pages final : public WebModule {
public:
    std::unique_ptr<WebPage> open(Clock& clock, WebSignals signals,
                                  WebSettings settings) const override {
        return std::make_unique<Page>(clock, std::move(signals), std::move(settings));
    }
    std::string unencryptedNotice(std::string_view url) const override {
        // The qualifier is needed: the member hides the free function of the same name, and
        // without it this would call itself for ever.
        return furlo::unencryptedNotice(url);
    }
};

}  // namespace

// C linkage keeps the symbol's name plain, so it can be looked up by that name in the loaded
// module. The one static object serves all calls, and the caller must not delete it.
extern "C" const WebModule* furlo_web_module() {
    static const Pages pages;
    return &pages;
}

}  // namespace furlo
