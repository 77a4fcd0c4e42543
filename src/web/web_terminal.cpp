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

// A page that stops reading must not make the program hold its frames for ever.
constexpr std::size_t kQueuedLimit = 1 << 20;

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
    Screen model;
    Screen sent;  // what the driving page shows
    Waiting waitingNow = Waiting::None;
    unsigned char borderNow = 0;
    std::string live;  // the current question, for a page that comes later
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
    void send(std::string frame);
};

namespace {

// A page's WebSocket: frames out in order, one write at a time; frames in
// read, bounded, and taken only from the page that drives the run.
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
        queued_ += frame.size();
        if (queued_ > kQueuedLimit) {
            beast::get_lowest_layer(ws_).socket().close();
            return;
        }
        out_.push_back(std::move(frame));
        if (!writing_) writeNext();
    }

    // Sends what is queued, then closes.
    void closeAfterSending() {
        closing_ = true;
        if (!writing_) closeNow(closeCode_);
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
        const std::optional<PageInput> input =
            ws_.got_text() ? readPageFrame(frame) : std::nullopt;
        if (!input) {
            // The connection goes; the run does not notice. A frame being written stays.
            server_.detach(this);
            out_.erase(writing_ ? out_.begin() + 1 : out_.begin(), out_.end());
            closing_ = true;
            closeCode_ = websocket::close_code::policy_error;
            // Such a page is not waited for to answer the close: a second, then it is cut off.
            ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(1),
                                                           websocket::stream_base::none(), false});
            if (!writing_) closeNow(closeCode_);
            return;
        }
        if (server_.driver.get() == this) server_.take(*input);
        read();
    }

    void writeNext() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(asio::buffer(out_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->onWritten(ec);
                        });
    }

    void onWritten(beast::error_code ec) {
        writing_ = false;
        if (ec) {
            finished_ = true;
            server_.detach(this);
            return;
        }
        queued_ -= out_.front().size();
        out_.pop_front();
        if (!out_.empty()) {
            writeNext();
        } else if (closing_) {
            closeNow(closeCode_);
        }
    }

    void closeNow(websocket::close_code code) {
        if (closeSent_) return;
        closeSent_ = true;
        ws_.async_close(code, [self = shared_from_this()](beast::error_code) {
            self->finished_ = true;
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    WebTerminal::Server& server_;
    std::deque<std::string> out_;
    std::size_t queued_ = 0;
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
        // Emptied here; the flags themselves are read by readKey.
        while (::read(wake->native_handle(), wakeBuffer, sizeof wakeBuffer) > 0) {
        }
        watchSignals();
    });
}

void WebTerminal::Server::attach(const std::shared_ptr<PageSession>& page) {
    if (driver && driver != page) {
        driver->send(takenFrame());
        driver->closeAfterSending();
    }
    driver = page;
    sent = model;
    page->send(fullFrame(model, waitingNow, borderNow));
    if (!live.empty()) page->send(liveFrame(live));
}

void WebTerminal::Server::detach(const PageSession* page) {
    if (driver.get() != page) return;
    driver.reset();
    unattendedSince = clock.now();
}

void WebTerminal::Server::take(const PageInput& input) {
    keys.insert(keys.end(), input.keys.begin(), input.keys.end());
    if (input.shift && waitingNow == Waiting::None) shiftEnds = true;
}

void WebTerminal::Server::send(std::string frame) {
    if (driver) driver->send(std::move(frame));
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

void WebTerminal::show(const Screen& screen) {
    Server& s = *server_;
    s.model = screen;
    if (!s.driver) return;
    std::string frame = cellsFrame(s.model, s.sent);
    s.sent = s.model;
    if (!frame.empty()) s.send(std::move(frame));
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

void WebTerminal::beep() { server_->send(beepFrame()); }

void WebTerminal::waiting(Waiting what) {
    Server& s = *server_;
    s.shiftEnds = false;
    if (what == s.waitingNow) return;
    s.waitingNow = what;
    s.send(waitingFrame(what));
}

void WebTerminal::border(unsigned char colour) {
    Server& s = *server_;
    if (colour == s.borderNow) return;
    s.borderNow = colour;
    s.send(borderFrame(colour));
}

void WebTerminal::question(std::string_view line) {
    server_->live = std::string(line);
    server_->send(liveFrame(line));
}

void WebTerminal::refusal(std::string_view message) { server_->send(liveFrame(message)); }

void WebTerminal::end(int status, const std::vector<std::string>& messages,
                      std::chrono::milliseconds linger) {
    Server& s = *server_;
    if (s.ended) return;
    s.waitingNow = Waiting::None;
    std::weak_ptr<PageSession> page = s.driver;
    if (s.driver) {
        s.driver->send(waitingFrame(Waiting::None));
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
