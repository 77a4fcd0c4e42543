#include "web/web_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <deque>
#include <list>
#include <stdexcept>

#include "console/program_end.h"
#include "web/frames.h"
#include "web/page_files.h"

namespace furlo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

template <class Text>
std::string_view view(const Text& text) {
    return {text.data(), text.size()};
}

// Beeps and refusals kept for a page that is behind; older ones are let go.
constexpr std::size_t kEventsKept = 32;

class PageSession;

// Asio opens and accepts without close-on-exec: without it every child (the
// browser xdg-open starts, a printer command) would keep the port open.
void closeOnExec(int fd, beast::error_code& ec) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0)
        ec.assign(errno, boost::system::system_category());
}

}  // namespace

struct WebTerminal::Server {
    Server(Clock& c, WebSignals s, WebSettings w)
        : clock(c), signals(std::move(s)), settings(std::move(w)) {}

    // First, so that it goes last: the sockets below unregister from it.
    asio::io_context io{1};
    Clock& clock;
    WebSignals signals;
    WebSettings settings;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptDelay{io};
    std::optional<asio::posix::stream_descriptor> wake;
    char wakeBuffer[64]{};
    std::string host;
    Access access;

    std::deque<Key> keys;
    bool shiftEnds = false;  // a Shift alone came during a pause
    bool woken = false;      // the signals' pipe was read since a wait began
    Display shown;           // the last display shown, its beeps and refusals gone
    // What the driving page was sent: the screen, border and wait it shows,
    // the question it heard; and the beeps and refusals it has yet to hear.
    Display sent;
    std::deque<std::string> events;
    std::shared_ptr<PageSession> driver;
    Duration unattendedSince{};
    std::list<std::weak_ptr<void>> pending;
    std::list<std::function<void()>> pendingClosers;
    bool ended = false;

    void listen();
    void accept();
    void watchSignals();
    void admit(tcp::socket socket);
    void attach(const std::shared_ptr<PageSession>& page);
    void detach(const PageSession* page);
    void take(const PageInput& input);
    // The next frame for the driving page: what it has yet to hear, then the
    // difference between what it was sent and the display shown. None when it
    // has all.
    std::optional<std::string> nextFrame();
};

namespace {

// A page's WebSocket: one frame in flight at a time, the frames told to it
// (the whole screen, "taken", "ended") first, then, for the driving page, what
// the server has for it next; frames in read, bounded, and taken only from the
// page that drives the run.
class PageSession : public std::enable_shared_from_this<PageSession> {
public:
    PageSession(beast::tcp_stream stream, WebTerminal::Server& server)
        : ws_(std::move(stream)), server_(server) {}

    void accept(http::request<http::empty_body> request) {
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kPageFrameLimit);
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec || self->server_.ended) return;
            self->server_.attach(self);
            self->read();
        });
    }

    void send(std::string frame) {
        if (closing_) return;
        told_.push_back(std::move(frame));
        pump();
    }

    // Writes the next frame unless one is in flight.
    void pump() {
        if (writing_ || finished_) return;
        if (!told_.empty()) {
            writing_ = true;
            frame_ = std::move(told_.front());
            told_.pop_front();
        } else if (closing_) {
            closeNow(closeCode_);
            return;
        } else if (server_.driver.get() != this) {
            return;
        } else if (std::optional<std::string> next = server_.nextFrame()) {
            writing_ = true;
            frame_ = std::move(*next);
        } else {
            return;
        }
        ws_.text(true);
        ws_.async_write(asio::buffer(frame_),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->onWritten(ec);
                        });
    }

    // Sends what is told, then closes.
    void closeAfterSending() {
        closing_ = true;
        pump();
    }

    void drop() { beast::get_lowest_layer(ws_).socket().close(); }
    bool finished() const { return finished_; }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->onRead(ec);
        });
    }

    void onRead(beast::error_code ec) {
        if (ec) {
            finished_ = true;
            server_.detach(this);
            return;
        }
        const std::string frame = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        const std::optional<PageInput> input = ws_.got_text() ? readPageFrame(frame) : std::nullopt;
        if (!input) {
            // The connection goes; the run does not notice. A frame being written stays.
            server_.detach(this);
            told_.clear();
            closing_ = true;
            closeCode_ = websocket::close_code::policy_error;
            // Such a page is not waited for to answer the close: a second, then it is cut off.
            ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(1),
                                                           websocket::stream_base::none(), false});
            pump();
            return;
        }
        if (server_.driver.get() == this) server_.take(*input);
        read();
    }

    void onWritten(beast::error_code ec) {
        writing_ = false;
        frame_.clear();
        if (ec) {
            finished_ = true;
            server_.detach(this);
            return;
        }
        pump();
    }

    void closeNow(websocket::close_code code) {
        if (closeSent_) return;
        closeSent_ = true;
        ws_.async_close(code,
                        [self = shared_from_this()](beast::error_code) { self->finished_ = true; });
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    WebTerminal::Server& server_;
    std::deque<std::string> told_;
    std::string frame_;  // in flight
    bool writing_ = false;
    bool closing_ = false;
    bool closeSent_ = false;
    websocket::close_code closeCode_ = websocket::close_code::normal;
    bool finished_ = false;
};

// One connection before it is a page's WebSocket: requests for the page's
// files, each checked for its Host and key before anything else.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, WebTerminal::Server& server)
        : stream_(std::move(socket)), server_(server) {}

    void start() { read(); }
    void drop() {
        beast::error_code ignored;
        stream_.socket().close(ignored);
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        stream_.expires_after(server_.settings.requestTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->drop();
                             self->handle(self->parser_->release());
                         });
    }

    void handle(http::request<http::empty_body> request) {
        const std::string_view target = view(request.target());
        const Admission admitted =
            admission(server_.access, {.target = target,
                                       .host = view(request[http::field::host]),
                                       .origin = view(request[http::field::origin]),
                                       .upgrade = websocket::is_upgrade(request)});
        if (admitted == Admission::Refused) return refuse(request.version());
        if (admitted == Admission::PageSocket) {
            auto page = std::make_shared<PageSession>(std::move(stream_), server_);
            page->accept(std::move(request));
            return;
        }
        response_ = {};
        response_.version(request.version());
        response_.keep_alive(request.keep_alive());
        const std::optional<PageFile> file =
            request.method() == http::verb::get ? pageFile(pathOf(target)) : std::nullopt;
        if (!file) {
            response_.result(http::status::not_found);
        } else {
            response_.result(http::status::ok);
            response_.set(http::field::content_type, std::string(file->contentType));
            response_.body() = std::string(file->body);
        }
        // The key stands in the address until the page takes it out: it goes nowhere else.
        response_.set(http::field::cache_control, "no-store");
        response_.set("Referrer-Policy", "no-referrer");
        response_.set("X-Content-Type-Options", "nosniff");
        response_.set("Content-Security-Policy",
                      "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
        response_.prepare_payload();
        write();
    }

    // 403 and nothing else: no body, no page, and the connection closed.
    void refuse(unsigned version) {
        response_ = {};
        response_.version(version);
        response_.result(http::status::forbidden);
        response_.keep_alive(false);
        response_.prepare_payload();
        write();
    }

    void write() {
        http::async_write(stream_, response_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec || !self->response_.keep_alive()) {
                                  beast::error_code ignored;
                                  self->stream_.socket().shutdown(tcp::socket::shutdown_send,
                                                                  ignored);
                                  return self->drop();
                              }
                              self->read();
                          });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> response_;
    WebTerminal::Server& server_;
};

}  // namespace

void WebTerminal::Server::listen() {
    beast::error_code ec;
    const asio::ip::address address = asio::ip::make_address(settings.address.host, ec);
    const std::string where = hostAndPort(settings.address.host, settings.address.port);
    if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
    const tcp::endpoint endpoint(address, settings.address.port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) closeOnExec(acceptor.native_handle(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(static_cast<int>(settings.pendingLimit), ec);
    if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
    host = settings.address.host;
    const unsigned short port = acceptor.local_endpoint().port();
    access = Access::of(host, port, settings.key.empty() ? newKey() : settings.key);
    unattendedSince = clock.now();
    accept();
    watchSignals();
}

void WebTerminal::Server::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || ended) return;
        if (ec) {
            // Out of files, say: try again shortly rather than spin.
            acceptDelay.expires_after(std::chrono::milliseconds(100));
            acceptDelay.async_wait([this](beast::error_code waited) {
                if (!waited) accept();
            });
            return;
        }
        beast::error_code unmarked;
        closeOnExec(socket.native_handle(), unmarked);
        // One that a child could keep is not served.
        if (!unmarked) admit(std::move(socket));
        accept();
    });
}

void WebTerminal::Server::admit(tcp::socket socket) {
    // Connections that are gone make room; past the limit, the oldest goes.
    auto closer = pendingClosers.begin();
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->expired()) {
            it = pending.erase(it);
            closer = pendingClosers.erase(closer);
        } else {
            ++it;
            ++closer;
        }
    }
    if (pending.size() >= settings.pendingLimit) {
        pendingClosers.front()();
        pending.pop_front();
        pendingClosers.pop_front();
    }
    auto session = std::make_shared<HttpSession>(std::move(socket), *this);
    std::weak_ptr<HttpSession> weak = session;
    pending.push_back(weak);
    pendingClosers.push_back([weak] {
        if (auto alive = weak.lock()) alive->drop();
    });
    session->start();
}

void WebTerminal::Server::watchSignals() {
    if (signals.wakeFd < 0) return;
    if (!wake) {
        const int fd = ::fcntl(signals.wakeFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("cannot watch the signals");
        wake.emplace(io, fd);
    }
    wake->async_wait(asio::posix::descriptor_base::wait_read, [this](beast::error_code ec) {
        if (ec) return;
        // Emptied here; the flags themselves are read by the wait that was woken.
        while (::read(wake->native_handle(), wakeBuffer, sizeof wakeBuffer) > 0) {
        }
        woken = true;
        watchSignals();
    });
}

void WebTerminal::Server::attach(const std::shared_ptr<PageSession>& page) {
    if (driver && driver != page) {
        driver->send(takenFrame());
        driver->closeAfterSending();
    }
    driver = page;
    sent = shown;
    events.clear();
    page->send(fullFrame(shown));
    if (!shown.question.empty()) page->send(liveFrame(shown.question));
}

void WebTerminal::Server::detach(const PageSession* page) {
    if (driver.get() != page) return;
    driver.reset();
    unattendedSince = clock.now();
}

void WebTerminal::Server::take(const PageInput& input) {
    keys.insert(keys.end(), input.keys.begin(), input.keys.end());
    if (input.shift && shown.waiting == Waiting::None) shiftEnds = true;
}

std::optional<std::string> WebTerminal::Server::nextFrame() {
    if (!events.empty()) {
        std::string frame = std::move(events.front());
        events.pop_front();
        return frame;
    }
    if (std::string cells = cellsFrame(shown.screen, sent.screen); !cells.empty()) {
        sent.screen = shown.screen;
        return cells;
    }
    if (sent.border != shown.border) {
        sent.border = shown.border;
        return borderFrame(shown.border);
    }
    if (sent.waiting != shown.waiting) {
        sent.waiting = shown.waiting;
        return waitingFrame(shown.waiting);
    }
    if (sent.side != shown.side) {
        sent.side = shown.side;
        return sideFrame(shown.side);
    }
    if (sent.asked != shown.asked) {
        sent.asked = shown.asked;
        sent.question = shown.question;
        if (!shown.question.empty()) return liveFrame(shown.question);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------

WebTerminal::WebTerminal(Clock& clock, WebSignals signals, WebSettings settings)
    : server_(std::make_unique<Server>(clock, std::move(signals), std::move(settings))) {
    server_->listen();
}

WebTerminal::~WebTerminal() {
    Server& s = *server_;
    s.ended = true;
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.acceptDelay.cancel();
    if (s.wake) s.wake->cancel(ignored);
    if (s.driver) s.driver->drop();
    for (auto& closer : s.pendingClosers) closer();
    s.driver.reset();
    // What was aborted runs now, while the server it reports to is still here.
    s.io.restart();
    s.io.poll();
}

std::string WebTerminal::url() const {
    return "http://" + hostAndPort(server_->host, port()) + "/?key=" + server_->access.key;
}

unsigned short WebTerminal::port() const { return server_->access.port; }

bool WebTerminal::pageConnected() const { return server_->driver != nullptr; }

void WebTerminal::show(const Display& display) {
    Server& s = *server_;
    // A Shift that came before this wait does not end it.
    s.shiftEnds = false;
    s.shown = display;
    s.shown.beeps = 0;
    s.shown.refusals.clear();
    if (!s.driver) return;
    for (int i = 0; i < display.beeps; ++i) s.events.push_back(beepFrame());
    for (const std::string& refusal : display.refusals) s.events.push_back(liveFrame(refusal));
    while (s.events.size() > kEventsKept) s.events.pop_front();
    s.driver->pump();
}

std::optional<Key> WebTerminal::readKey(std::optional<Duration> deadline) {
    Server& s = *server_;
    for (;;) {
        if (s.signals.checkEnds) s.signals.checkEnds();
        if (s.signals.takeInterrupt && s.signals.takeInterrupt()) return Key::of(Key::Kind::Break);
        if (!s.keys.empty()) {
            const Key key = s.keys.front();
            s.keys.pop_front();
            return key;
        }
        const Duration now = s.clock.now();
        if (s.shiftEnds) {
            s.shiftEnds = false;
            // Only a wait that has time left ends on it: a pause, not its drain.
            if (deadline && *deadline > now) return std::nullopt;
        }
        std::optional<Duration> until = deadline;
        if (!s.driver) {
            const Duration lost = s.unattendedSince + s.settings.unattended;
            if (now >= lost) {
                const auto minutes =
                    std::chrono::duration_cast<std::chrono::minutes>(s.settings.unattended);
                throw ProgramEnd{kExitHangup, "furlomatic: no page was connected for " +
                                                  std::to_string(minutes.count()) + " minutes"};
            }
            if (!until || lost < *until) until = lost;
        }
        s.io.restart();
        if (deadline && now >= *deadline) {
            // Past the deadline what has arrived is still taken, then the wait ends.
            s.io.poll();
            if (!s.keys.empty()) continue;
            if (s.signals.checkEnds) s.signals.checkEnds();
            if (s.signals.takeInterrupt && s.signals.takeInterrupt())
                return Key::of(Key::Kind::Break);
            return std::nullopt;
        }
        if (until) {
            s.io.run_one_for(std::max(Duration::zero(), *until - now));
        } else {
            s.io.run_one();
        }
    }
}

int WebTerminal::wait(pollfd* fds, nfds_t count, Duration left) {
    Server& s = *server_;
    const Duration until = s.clock.now() + left;
    // Each descriptor watched by the server's loop as well, where the system
    // lets it be (not a plain file, say); the others are looked at between
    // short rounds of serving.
    auto ready = std::make_shared<bool>(false);
    std::vector<std::unique_ptr<asio::posix::stream_descriptor>> watched;
    bool unwatched = false;
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd < 0 || (fds[i].events & (POLLIN | POLLOUT)) == 0) continue;
        auto watch = std::make_unique<asio::posix::stream_descriptor>(s.io);
        beast::error_code ec;
        watch->assign(fds[i].fd, ec);
        if (ec) {
            unwatched = true;
            continue;
        }
        const auto on = [ready](beast::error_code) { *ready = true; };
        if (fds[i].events & POLLIN) watch->async_wait(asio::posix::descriptor_base::wait_read, on);
        if (fds[i].events & POLLOUT)
            watch->async_wait(asio::posix::descriptor_base::wait_write, on);
        watched.push_back(std::move(watch));
    }
    constexpr Duration kRound = std::chrono::milliseconds(10);
    // Asio makes a watched descriptor non-blocking: those waited for here are already.
    s.woken = false;
    s.io.restart();
    int got = 0;
    for (;;) {
        got = ::poll(fds, count, 0);
        if (got != 0 || s.woken) break;
        const Duration now = s.clock.now();
        if (now >= until) break;
        *ready = false;
        Duration round = until - now;
        if (unwatched) round = std::min(round, kRound);
        if (s.io.run_one_for(round) == 0 && s.io.stopped()) {
            // Nothing left to serve (the server has ended): a plain wait.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(round).count();
            got = ::poll(fds, count, static_cast<int>(std::min<long long>(ms, 60'000)));
            if (got != 0) break;
        }
        if (*ready) unwatched = true;  // that watch has fired: look again in short rounds
    }
    const int error = got < 0 ? errno : EINTR;
    for (auto& watch : watched) {
        beast::error_code ignored;
        watch->cancel(ignored);
        // The descriptor stays the caller's.
        (void)watch->release();
    }
    if (got == 0 && s.woken) got = -1;
    if (got < 0) errno = error;
    return got;
}

void WebTerminal::end(int status, const std::vector<std::string>& messages,
                      std::chrono::milliseconds linger) {
    Server& s = *server_;
    if (s.ended) return;
    s.shown.waiting = Waiting::None;
    std::weak_ptr<PageSession> page = s.driver;
    if (s.driver) {
        // What the page has yet to see goes before the end.
        while (std::optional<std::string> frame = s.nextFrame()) s.driver->send(std::move(*frame));
        s.driver->send(endedFrame(status, messages));
        s.driver->closeAfterSending();
        s.driver.reset();
    }
    s.ended = true;
    beast::error_code ignored;
    s.acceptor.close(ignored);
    for (auto& closer : s.pendingClosers) closer();
    const auto until = std::chrono::steady_clock::now() + linger;
    s.io.restart();
    while (true) {
        const std::shared_ptr<PageSession> alive = page.lock();
        if (!alive || alive->finished()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        s.io.run_one_for(until - now);
    }
}

void WebTerminal::serveFor(std::chrono::milliseconds real) {
    Server& s = *server_;
    s.io.restart();
    s.io.run_for(real);
}

std::string unencryptedNotice(std::string_view url) {
    return "furlomatic: the page at " + std::string(url.substr(0, url.find("/?"))) +
           " is not encrypted: anyone on the network between can read it; to reach it from "
           "another machine, keep the loopback address and forward it with ssh -L";
}

}  // namespace furlo
