// The web terminal over real sockets: a Beast client in a thread of its own
// plays the page (or an intruder) while the test's thread runs the server.
#include "web/web_terminal.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "console/console.h"
#include "console/cp437.h"
#include "console/program_end.h"
#include "journal/gates.h"
#include "journal/session.h"
#include "platform/printer_devices.h"
#include "support/scripted.h"

namespace furlo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;

// Real time, that a test can move on at once (the minutes without a page).
class JumpingClock : public Clock {
public:
    // Steady time plus the offset: adding 29min to `offset` makes the next call answer 29 minutes
    // later at once. A deadline made from now() carries the offset too, so it keeps its real
    // length as long as the offset stays put.
    Duration now() override {
        return std::chrono::duration_cast<Duration>(
                   std::chrono::steady_clock::now().time_since_epoch()) +
               offset;
    }
    Duration offset{};
};

// Fields not set here keep their defaults; a test that wants a question, a side table, refusals or
// a beep count fills them in on the result.
Display displayOf(const Screen& screen, Waiting waiting = Waiting::None, unsigned char border = 0) {
    Display display;
    display.screen = screen;
    display.waiting = waiting;
    display.border = border;
    return display;
}

// A client's reads give up rather than hang a test that fails.
void limitWaits(tcp::socket& socket) {
    timeval limit{5, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// `receiveBuffer` (bytes, 0: the system's own, which grows) for a page that reads slowly.
tcp::socket connectTo(asio::io_context& io, unsigned short port, int receiveBuffer = 0) {
    tcp::socket socket(io);
    // Opened by hand because the buffer size must be set on a descriptor that exists and before
    // the connection is made: TCP settles its window scaling in the handshake.
    socket.open(tcp::v4());
    if (receiveBuffer > 0)
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                     sizeof receiveBuffer);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    limitWaits(socket);
    return socket;
}

// The parts of an HTTP answer that the tests compare. A header the server did not send becomes an
// empty string, so comparing with "" checks for its absence.
struct Reply {
    unsigned status = 0;
    std::string body;
    std::string contentType;
    std::string setCookie;
    std::string referrerPolicy;
    bool keepAlive = false;
    bool closed = false;  // the server closed the connection after it (not kept alive)
};

// One request on a connection of its own. It blocks until the answer is in, so it has to run
// beside a thread that serves, as `client` arranges. The overloads without an error code throw
// when the connection fails, and that exception reaches the test through the future.
Reply request(unsigned short port, const std::string& target, const std::string& host,
              const std::string& cookie = {}, http::verb verb = http::verb::get,
              const std::vector<std::pair<std::string, std::string>>& more = {}) {
    asio::io_context io;
    tcp::socket socket = connectTo(io, port);
    http::request<http::empty_body> req{verb, target, 11};
    // An empty host or cookie leaves the header out altogether, which is how a test sends a
    // request with no Host.
    if (!host.empty()) req.set(http::field::host, host);
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    for (const auto& [name, value] : more) req.set(name, value);
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    Reply reply;
    reply.status = res.result_int();
    reply.body = res.body();
    reply.contentType = std::string(res[http::field::content_type]);
    reply.setCookie = std::string(res[http::field::set_cookie]);
    reply.referrerPolicy = std::string(res["Referrer-Policy"]);
    reply.keepAlive = res.keep_alive();
    // A kept-alive connection stays open, so the read below would only wait; `closed` then keeps
    // its false.
    if (reply.keepAlive) return reply;
    char byte;
    beast::error_code ec;
    socket.read_some(asio::buffer(&byte, 1), ec);
    // A close can arrive as an orderly end or as a reset, for example when the server closes with
    // bytes still unread; both count. A byte that arrives instead leaves `closed` false.
    reply.closed = ec == asio::error::eof || ec == asio::error::connection_reset;
    return reply;
}

// What a page sees: the screen as full and cells frames leave it.
struct PageView {
    // One string for each cell, not one for each row: a CP437 character can take up to three bytes
    // in UTF-8, so a byte offset would not find a column. Both grids count from 0, while frames
    // and Screen count from 1.
    std::vector<std::vector<std::string>> chars;
    std::vector<std::vector<int>> attrs;

    // Cuts a row into its characters by the lead byte of each. The bytes 41 E2 96 88 give two
    // entries: 41 is below C0 and stands alone, E2 lies between E0 and F0 and takes three bytes.
    // The text is taken to be well-formed UTF-8.
    static std::vector<std::string> split(const std::string& utf8) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < utf8.size();) {
            std::size_t n = 1;
            // Plain char may be signed, and a lead byte would then be negative and fail all three
            // comparisons.
            const auto b = static_cast<unsigned char>(utf8[i]);
            if (b >= 0xF0)
                n = 4;
            else if (b >= 0xE0)
                n = 3;
            else if (b >= 0xC0)
                n = 2;
            out.push_back(utf8.substr(i, n));
            i += n;
        }
        return out;
    }
    // A full frame replaces both grids and a cells frame patches them; other kinds leave the view
    // alone. The cell [5,7,"x",31] puts "x" in chars[4][6] and 31 in attrs[4][6]. A cell outside
    // the grid, or one that comes before a full frame, makes at() throw.
    void apply(const json& frame) {
        if (frame["t"] == "full") {
            chars.clear();
            attrs.clear();
            for (const auto& row : frame["rows"]) chars.push_back(split(row.get<std::string>()));
            for (const auto& row : frame["attrs"]) attrs.push_back(row.get<std::vector<int>>());
        } else if (frame["t"] == "cells") {
            for (const auto& cell : frame["cells"]) {
                const int r = cell[0].get<int>() - 1, c = cell[1].get<int>() - 1;
                chars.at(static_cast<std::size_t>(r)).at(static_cast<std::size_t>(c)) = cell[2];
                attrs.at(static_cast<std::size_t>(r)).at(static_cast<std::size_t>(c)) = cell[3];
            }
        }
    }
    // True when the view is 25 rows of 80 and each cell has the character and the attribute of
    // `screen`. Before the first full frame the grid is empty and the answer is false. Cursor and
    // border are not part of it; tests read those from the frames.
    bool shows(const Screen& screen) const {
        if (chars.size() != 25) return false;
        for (int r = 1; r <= 25; ++r) {
            if (chars[static_cast<std::size_t>(r - 1)].size() != 80) return false;
            for (int c = 1; c <= 80; ++c) {
                const Cell& cell = screen.at(r, c);
                const char byte = static_cast<char>(cell.ch);
                const auto rr = static_cast<std::size_t>(r - 1),
                           cc = static_cast<std::size_t>(c - 1);
                // The screen holds CP437 codes and the page gets UTF-8, so the code is converted
                // before the two are compared.
                if (chars[rr][cc] != cp437ToUtf8(std::string_view(&byte, 1)) ||
                    attrs[rr][cc] != cell.attr)
                    return false;
            }
        }
        return true;
    }
    // Rows count from 1, as on the screen. It throws if no full frame has come yet.
    std::string row(int r) const {
        std::string text;
        for (const std::string& c : chars.at(static_cast<std::size_t>(r - 1))) text += c;
        return text;
    }
};

// A page's WebSocket, or an attempt at one.
class Page {
public:
    // The tests fill this by position (host, origin, cookie, target, receive buffer), so a new
    // field belongs at the end. The default target carries no key.
    struct Ask {
        std::string host;
        std::string origin;  // empty: none sent
        std::string cookie;
        std::string target = "/ws";
        int receiveBuffer = 0;
    };

    // Connects and asks for the upgrade. A refusal is no exception: it leaves `open` false for the
    // test to look at. The handshake needs the server to answer, so a Page is built in a client
    // thread and not in the one that serves.
    Page(unsigned short port, const Ask& ask) : ws_(connectTo(io_, port, ask.receiveBuffer)) {
        // Beast writes the upgrade request itself; the decorator adds the two headers it does not
        // send. The lambda keeps its own copy of `ask`, as the stream holds on to it after this
        // constructor.
        ws_.set_option(websocket::stream_base::decorator([ask](websocket::request_type& req) {
            if (!ask.origin.empty()) req.set(http::field::origin, ask.origin);
            if (!ask.cookie.empty()) req.set(http::field::cookie, ask.cookie);
        }));
        websocket::response_type res;
        beast::error_code ec;
        ws_.handshake(res, ask.host, ask.target, ec);
        open = !ec;
        // A limit of 1,048,576 bytes for one message, far above a whole-screen frame.
        if (open) ws_.read_message_max(1 << 20);
    }

    // The next frame; null once the connection is closed.
    json next() {
        // Each read takes exactly one message, and the stream itself keeps whatever arrived after
        // it, so a new buffer for each call loses nothing.
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws_.read(buffer, ec);
        if (ec) {
            open = false;
            return nullptr;
        }
        json frame = json::parse(beast::buffers_to_string(buffer.data()));
        // Applied before it is returned, so a test that has the frame can compare the view at
        // once.
        view.apply(frame);
        return frame;
    }
    // The next frame of a kind, the others taken in on the way.
    json nextOf(const std::string& type) {
        for (;;) {
            json frame = next();
            // Null is tested first: indexing a null json value turns it into an object, and the
            // caller would no longer see that the connection had closed.
            if (frame.is_null() || frame["t"] == type) return frame;
        }
    }
    // Whether the server closes the connection, whatever comes before.
    bool closes() {
        while (!next().is_null()) {
        }
        return true;
    }
    // Sends one message, as text or as binary. A write error is dropped on purpose, since some
    // tests write to a connection the server may already have closed; they learn of the close from
    // the next read. The frames are small enough for the socket's buffers, so the serving thread
    // can call this without waiting for itself.
    void send(const std::string& frame, bool text = true) {
        ws_.text(text);
        beast::error_code ec;
        ws_.write(asio::buffer(frame), ec);
    }
    // Building the frame with json escapes quotes and control characters, so "7\r" arrives as a 7
    // followed by a carriage return.
    void type(const std::string& text) { send(json{{"t", "text"}, {"text", text}}.dump()); }
    void key(const std::string& name) { send(json{{"t", "key"}, {"key", name}}.dump()); }

    bool open = false;
    PageView view;

private:
    // Declared before ws_, whose socket is made from it and must be destroyed first.
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
};

// Owns the server and the facts a page needs to reach it. The server works only while the test's
// thread is inside one of its calls, so anything that waits for an answer goes through `client`,
// or through a thread started by hand while this one serves.
class WebTerminalTest : public ::testing::Test {
protected:
    // Starts a server and derives the address parts from it. A test that wants other settings or
    // signals resets `terminal` and calls this again, which also renews port, key and the rest.
    // The request timeout is set here whatever the caller passed, so that silent connections end
    // quickly.
    void start(WebSettings settings = {}, WebSignals signals = {}) {
        settings.requestTimeout = 300ms;
        terminal = std::make_unique<WebTerminal>(clock, std::move(signals), std::move(settings));
        port = terminal->port();
        const std::string url = terminal->url();
        // The 5 is the length of "?key=": what follows it, to the end of the address, is the key.
        key = url.substr(url.find("?key=") + 5);
        host = "127.0.0.1:" + std::to_string(port);
        origin = "http://" + host;
        keyed = "/ws?key=" + key;
        // What the page's cookie held once: it must open nothing.
        cookie = "furlomatic-" + std::to_string(port) + "=" + key;
    }
    void SetUp() override { start(); }

    // Runs `work` in a thread of its own while this one serves; its result.
    template <class Work>
    auto client(Work work) {
        // The work blocks on the socket while this thread serves in turns of 2 ms, looking between
        // them whether it is done. Running the work here directly would wait for an answer that
        // nobody sends. get() passes on the result or an exception of the work. Capturing locals
        // by reference is fine, because this returns only after the work has ended.
        auto done = std::async(std::launch::async, work);
        while (done.wait_for(0ms) != std::future_status::ready) terminal->serveFor(2ms);
        return done.get();
    }
    std::unique_ptr<Page> page(Page::Ask ask) {
        return client([&] { return std::make_unique<Page>(port, ask); });
    }
    std::unique_ptr<Page> goodPage() { return page({host, origin, "", keyed}); }
    json next(Page& p) {
        return client([&] { return p.next(); });
    }
    json nextOf(Page& p, const std::string& type) {
        return client([&] { return p.nextOf(type); });
    }
    // The deadline is a point on the test's clock, not a length. With 0s it has already come, so
    // only keys that are there by then are returned.
    std::optional<Key> keyWithin(Duration wait) { return terminal->readKey(clock.now() + wait); }

    // The run takes keys from a page that has just connected: it is unharmed.
    void expectUnharmed() {
        // This page takes the place of any page connected before and goes when the method returns.
        // A failed ASSERT here leaves this method only; the calling test goes on.
        std::unique_ptr<Page> fresh = goodPage();
        ASSERT_TRUE(fresh->open);
        EXPECT_EQ(next(*fresh)["t"], "full");
        fresh->type("q");
        EXPECT_EQ(keyWithin(5s), Key::character('q'));
    }

    // Declared before `terminal`, so it is destroyed after the server that was given it.
    JumpingClock clock;
    std::unique_ptr<WebTerminal> terminal;
    unsigned short port = 0;
    std::string key, host, origin, keyed, cookie;
};

TEST_F(WebTerminalTest, TheAddressIsLoopbackWithAKeyOf128Bits) {
    EXPECT_EQ(terminal->url(), "http://" + host + "/?key=" + key);
    // 32 characters of four bits each make the 128.
    EXPECT_EQ(key.size(), 32u);
    EXPECT_NE(port, 0);
}

TEST_F(WebTerminalTest, RequestsWithoutTheRightHostGet403AndNothingElse) {
    struct Case {
        const char* what;
        std::string target, hostHeader;
    };
    // The targets with a key carry the right one, and the cookie sent with each request holds it
    // as well, so Host alone decides these refusals. The rows with /app.js and / show that files
    // served without a key are refused too.
    const Case cases[] = {
        {"a foreign Host", "/?key=" + key, "evil.example:" + std::to_string(port)},
        {"a foreign Host, a file", "/app.js", "evil.example"},
        {"another port", "/?key=" + key, "127.0.0.1:1"},
        {"no port", "/", "127.0.0.1"},
        {"no Host", "/?key=" + key, ""},
    };
    for (const Case& c : cases) {
        const Reply reply = client([&] { return request(port, c.target, c.hostHeader, cookie); });
        EXPECT_EQ(reply.status, 403u) << c.what;
        EXPECT_EQ(reply.body, "") << c.what;
        EXPECT_EQ(reply.contentType, "") << c.what;
        EXPECT_EQ(reply.setCookie, "") << c.what;
        EXPECT_TRUE(reply.closed) << c.what;
    }
    expectUnharmed();
}

// They hold no secret, so no key is asked for them, and no cookie is ever set.
TEST_F(WebTerminalTest, ThePagesOwnFilesWithoutAKeyAndNothingElse) {
    const Reply first = client([&] { return request(port, "/?key=" + key, host); });
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.contentType, "text/html; charset=utf-8");
    EXPECT_NE(first.body.find("<html"), std::string::npos);
    // The page is the same for everyone: the key from the address is not written into it, and the
    // request without a key below gets an identical body.
    EXPECT_EQ(first.body.find(key), std::string::npos);
    EXPECT_EQ(first.setCookie, "");
    EXPECT_EQ(first.referrerPolicy, "no-referrer");

    const Reply bare = client([&] { return request(port, "/", host); });
    EXPECT_EQ(bare.status, 200u);
    EXPECT_EQ(bare.body, first.body);
    EXPECT_EQ(bare.setCookie, "");
    EXPECT_TRUE(bare.keepAlive);  // for the page's other files
    for (const char* file : {"/app.js", "/style.css", "/icon.svg"}) {
        const Reply reply = client([&] { return request(port, file, host); });
        EXPECT_EQ(reply.status, 200u) << file;
        EXPECT_EQ(reply.setCookie, "") << file;
        EXPECT_EQ(reply.referrerPolicy, "no-referrer") << file;
    }

    // The name is accepted beside the number, though the address given out uses 127.0.0.1.
    const std::string localhost = "localhost:" + std::to_string(port);
    EXPECT_EQ(client([&] { return request(port, "/", localhost); }).status, 200u);

    // /ws is in the list because a plain GET, without the upgrade headers, finds no file there.
    for (const char* path : {"/etc/passwd", "/../CMakeLists.txt", "/index.htm", "/ws"})
        EXPECT_EQ(client([&] { return request(port, path, host); }).status, 404u) << path;
    EXPECT_EQ(client([&] { return request(port, "/", host, {}, http::verb::post); }).status, 404u);
}

TEST_F(WebTerminalTest, AWebSocketWithoutTheKeyTheHostOrThePagesOriginGets403) {
    // As long as the real key, so that its content and not its length has to tell it apart.
    const std::string wrong = "/ws?key=" + std::string(32, 'f');
    struct Case {
        const char* what;
        Page::Ask ask;
    };
    // Each row spoils one thing and keeps the rest right, so a refusal can be put down to that one
    // check. The foreign Host comes with an Origin that matches it: agreeing with each other is
    // not enough, they must be the server's own.
    const Case cases[] = {
        {"no key", {host, origin, "", "/ws"}},
        {"the key as the cookie once was", {host, origin, cookie, "/ws"}},
        {"a wrong key", {host, origin, "", wrong}},
        {"a key cut short", {host, origin, "", keyed.substr(0, keyed.size() - 1)}},
        {"a foreign Host",
         {"evil.example:" + std::to_string(port), "http://evil.example:" + std::to_string(port), "",
          keyed}},
        {"a foreign Origin", {host, "http://evil.example", "", keyed}},
        {"the Origin of another port", {host, "http://127.0.0.1:1", "", keyed}},
        {"an https Origin", {host, "https://" + host, "", keyed}},
        {"no Origin", {host, "", "", keyed}},
        {"another path", {host, origin, "", "/socket?key=" + key}},
        {"the page's path", {host, origin, "", "/?key=" + key}},
    };
    for (const Case& c : cases) {
        // As a browser asks; Beast's own client keeps a refusal's reply to itself.
        std::vector<std::pair<std::string, std::string>> upgrade = {
            {"Upgrade", "websocket"},
            {"Connection", "Upgrade"},
            {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
            {"Sec-WebSocket-Version", "13"}};
        // An empty origin sends no header at all, which is the "no Origin" row.
        if (!c.ask.origin.empty()) upgrade.emplace_back("Origin", c.ask.origin);
        const Reply reply = client([&] {
            return request(port, c.ask.target, c.ask.host, c.ask.cookie, http::verb::get, upgrade);
        });
        EXPECT_EQ(reply.status, 403u) << c.what;
        EXPECT_EQ(reply.body, "") << c.what;
        EXPECT_TRUE(reply.closed) << c.what;
        // The same attempt once more through Beast's own handshake, to see that it does not open
        // there either.
        EXPECT_FALSE(page(c.ask)->open) << c.what;
    }
    EXPECT_FALSE(terminal->pageConnected());
    expectUnharmed();
}

TEST_F(WebTerminalTest, AnOversizedOrMalformedFrameClosesThatConnectionOnly) {
    struct Case {
        const char* what;
        std::string frame;
        bool text;
    };
    // Each frame has a single fault. The oversized one is valid JSON of a known kind, and the
    // binary one would type an "a" if it were sent as text.
    const Case cases[] = {
        {"oversized", json{{"t", "text"}, {"text", std::string(5000, 'a')}}.dump(), true},
        {"not JSON", "{\"t\":", true},
        {"an unknown key", R"({"t":"key","key":"Hyper"})", true},
        {"an unknown frame", R"({"t":"paste","text":"a"})", true},
        {"binary", R"({"t":"text","text":"a"})", false},
    };
    Screen busy;
    // The code 0xDB becomes three bytes in UTF-8, so this row alone is 240 bytes of the full
    // frame.
    for (int c = 1; c <= 80; ++c) busy.at(1, c) = {0xDB, 0x1E};
    terminal->show(displayOf(busy));
    // The five frames are sent twice, to a page that has read its screen and to one that has not,
    // and each time the connection must close.
    for (const bool readFirst : {true, false}) {
        for (const Case& c : cases) {
            std::unique_ptr<Page> bad = goodPage();
            ASSERT_TRUE(bad->open) << c.what;
            // Unread, the whole screen may still be on its way when the bad frame comes.
            if (readFirst) {
                EXPECT_EQ(next(*bad)["t"], "full") << c.what;
            }
            bad->send(c.frame, c.text);
            EXPECT_TRUE(client([&] { return bad->closes(); })) << c.what;
            EXPECT_FALSE(bad->open) << c.what;
            // The close has been seen by now, so the frame has been dealt with; no letter of it
            // may be waiting as a key.
            EXPECT_EQ(keyWithin(0s), std::nullopt) << c.what;
            expectUnharmed();
        }
    }
}

TEST_F(WebTerminalTest, ANewerPageTakesOverAndTheOlderTypesNoMore) {
    std::unique_ptr<Page> older = goodPage();
    EXPECT_EQ(next(*older)["t"], "full");
    older->type("o");
    EXPECT_EQ(keyWithin(5s), Key::character('o'));

    std::unique_ptr<Page> newer = goodPage();
    EXPECT_EQ(next(*newer)["t"], "full");
    // The older page is told why before it is cut off: this frame comes first, and the read after
    // it finds the connection closed.
    EXPECT_EQ(next(*older), json::parse(R"({"t":"taken"})"));
    // The connection is going or gone, and send() ignores the error. What counts is that no x
    // turns up among the keys below.
    older->type("x");
    EXPECT_TRUE(next(*older).is_null());
    newer->type("n");
    EXPECT_EQ(keyWithin(5s), Key::character('n'));
    EXPECT_EQ(keyWithin(0s), std::nullopt);
}

TEST_F(WebTerminalTest, AReconnectedPageGetsTheWholeScreenAsItStands) {
    // Shown while no page is connected: the terminal keeps the display, and the page that comes
    // later gets it as its first frame.
    Screen first;
    first.at(1, 1) = {0xC9, 0x1E};
    first.at(3, 10) = {'A', 0x0E};
    first.row = 3;
    first.col = 11;
    terminal->show(displayOf(first, Waiting::Line, 4));

    std::unique_ptr<Page> p = goodPage();
    const json full = next(*p);
    EXPECT_EQ(full["t"], "full");
    EXPECT_TRUE(p->view.shows(first));
    EXPECT_EQ(full["cursor"], json::array({3, 11}));
    EXPECT_EQ(full["border"], 4);
    EXPECT_EQ(full["waiting"], "line");
    p.reset();  // the tab closed
    // Closing the tab is noticed only while the server runs, so it is served for some 50 ms with a
    // client that merely sleeps.
    client([] {
        std::this_thread::sleep_for(50ms);
        return 0;
    });
    EXPECT_FALSE(terminal->pageConnected());

    Screen second = first;
    second.at(25, 80) = {'Z', 0x4F};
    terminal->show(displayOf(second, Waiting::Key, 4));
    // The new page starts with an empty view, so it can match `second` only if the frame holds the
    // whole screen and not just the Z that was added.
    std::unique_ptr<Page> back = goodPage();
    EXPECT_EQ(next(*back)["waiting"], "key");
    EXPECT_TRUE(back->view.shows(second));
}

TEST_F(WebTerminalTest, ShowSendsOnlyTheCellsThatChanged) {
    Screen screen;
    terminal->show(displayOf(screen));
    std::unique_ptr<Page> p = goodPage();
    EXPECT_EQ(next(*p)["t"], "full");

    // Attributes travel as decimal numbers: 0x1F is the 31 and 0x70 the 112 in the expected frame.
    // A changed attribute is enough, as the space at column 8 shows.
    screen.at(5, 7) = {'x', 0x1F};
    screen.at(5, 8) = {' ', 0x70};
    screen.col = 9;
    terminal->show(displayOf(screen));
    const json cells = next(*p);
    EXPECT_EQ(cells["t"], "cells");
    EXPECT_EQ(cells["cells"], json::parse(R"([[5,7,"x",31],[5,8," ",112]])"));
    EXPECT_EQ(cells["cursor"], json::array({1, 9}));
    EXPECT_TRUE(p->view.shows(screen));

    // Frames arrive in order, so the beep being the next one read proves that this call sent none.
    terminal->show(displayOf(screen));  // nothing changed: nothing sent
    Display beeped = displayOf(screen);
    beeped.beeps = 1;
    terminal->beep();  // the beep goes with the display that counts it
    terminal->show(beeped);
    EXPECT_EQ(next(*p), json::parse(R"({"t":"beep"})"));

    // The remainder of c by 3 gives the codes 0xB0 to 0xB2, each three bytes in UTF-8. The whole
    // row changes and comes as one frame of 80 cells.
    for (int c = 1; c <= 80; ++c)
        screen.at(12, c) = {static_cast<unsigned char>(0xB0 + c % 3), 0x2E};
    terminal->show(displayOf(screen));
    EXPECT_EQ(next(*p)["cells"].size(), 80u);
    EXPECT_TRUE(p->view.shows(screen));
}

TEST_F(WebTerminalTest, TheWaitTheBorderAndTheLiveLineGoToThePage) {
    std::unique_ptr<Page> p = goodPage();
    EXPECT_EQ(next(*p)["t"], "full");
    Display asked = displayOf(Screen{}, Waiting::Line, 2);
    asked.question = "Distance (furlongs)?";
    asked.asked = 1;
    asked.refusals = {"Redo from start"};
    terminal->show(asked);
    // What happened first, then how the screen stands.
    EXPECT_EQ(next(*p), json::parse(R"({"t":"live","text":"Redo from start"})"));
    EXPECT_EQ(next(*p), json::parse(R"({"t":"border","colour":2})"));
    EXPECT_EQ(next(*p), json::parse(R"({"t":"waiting","what":"line"})"));
    EXPECT_EQ(next(*p), json::parse(R"({"t":"live","text":"Distance (furlongs)?"})"));
    // A refusal left in the display would belong to the next show as well; the question is now the
    // only thing to be heard.
    asked.refusals.clear();
    terminal->show(asked);  // shown again: nothing new
    // The count tells a new asking from a redraw, since the text is the same both times.
    asked.asked = 2;        // the same line asked again is heard again
    terminal->show(asked);
    EXPECT_EQ(next(*p), json::parse(R"({"t":"live","text":"Distance (furlongs)?"})"));
    // A page that comes later hears the question it is asked.
    std::unique_ptr<Page> later = goodPage();
    EXPECT_EQ(next(*later)["t"], "full");
    EXPECT_EQ(next(*later), json::parse(R"({"t":"live","text":"Distance (furlongs)?"})"));
}

TEST_F(WebTerminalTest, TheSideTableGoesToThePageWhenItChanges) {
    std::unique_ptr<Page> p = goodPage();
    EXPECT_EQ(next(*p)["t"], "full");
    Display asked = displayOf(Screen{}, Waiting::Line, 0);
    // Read as start and length, the mark {0, 3} covers "PP1", and the {4, 3} set further down
    // covers "Jul".
    asked.side = {{"PP1 Jul 31", {{0, 3}}, true}, {"PP2 Jul 17", {}, false}};
    terminal->show(asked);
    EXPECT_EQ(next(*p), json::parse(R"({"t":"waiting","what":"line"})"));
    EXPECT_EQ(next(*p), json::parse(R"({"t":"side","side":[)"
                                    R"({"text":"PP1 Jul 31","marked":[[0,3]],"current":true},)"
                                    R"({"text":"PP2 Jul 17","marked":[],"current":false}]})"));
    // The same table again sends nothing; a mark moved sends it again; none empties it.
    terminal->show(asked);
    asked.side[0].marked = {{4, 3}};
    terminal->show(asked);
    // This frame having the moved mark also proves that the repeated show sent nothing: a second
    // copy would have come first, with the old mark.
    EXPECT_EQ(next(*p)["side"][0]["marked"], json::parse("[[4,3]]"));
    asked.side.clear();
    terminal->show(asked);
    EXPECT_EQ(next(*p), json::parse(R"({"t":"side","side":[]})"));
    // A page that comes later has it in its full frame.
    asked.side = {{"PP1", {}, true}};
    terminal->show(asked);
    EXPECT_EQ(next(*p)["t"], "side");
    std::unique_ptr<Page> later = goodPage();
    EXPECT_EQ(next(*later)["side"][0]["text"], "PP1");
}

TEST_F(WebTerminalTest, AShiftAloneEndsAPauseButTypesNothingAtALine) {
    std::unique_ptr<Page> p = goodPage();
    EXPECT_EQ(next(*p)["t"], "full");
    terminal->show(displayOf(Screen{}, Waiting::None));
    p->key("Shift");
    const Duration before = clock.now();
    // No key comes back, yet the wait is over long before its 20 seconds: the Shift ended it. The
    // 10 seconds in the next check leave room for a slow machine.
    EXPECT_EQ(keyWithin(20s), std::nullopt);
    EXPECT_LT(clock.now() - before, Duration(10s));

    terminal->show(displayOf(Screen{}, Waiting::Line));
    // Sent ahead of the letter: had the Shift ended this wait, the result would be empty instead
    // of an a.
    p->key("Shift");
    p->type("a");
    EXPECT_EQ(keyWithin(5s), Key::character('a'));
    p->key("Shift");
    EXPECT_EQ(keyWithin(100ms), std::nullopt);
}

TEST_F(WebTerminalTest, KeysPastTheDeadlineAreStillTakenInOrder) {
    std::unique_ptr<Page> p = goodPage();
    EXPECT_EQ(next(*p)["t"], "full");
    p->type("ab");
    p->key("Escape");
    // Serves for some 50 ms so that all three frames are in before the first key is asked for.
    client([] {
        std::this_thread::sleep_for(50ms);
        return 0;
    });
    // Each deadline is already due when the call is made. The keys come out one at a time, the two
    // letters of the single text frame included, and the fourth call finds nothing left.
    EXPECT_EQ(terminal->readKey(clock.now()), Key::character('a'));
    EXPECT_EQ(terminal->readKey(clock.now()), Key::character('b'));
    EXPECT_EQ(terminal->readKey(clock.now()), Key::of(Key::Kind::Escape));
    EXPECT_EQ(terminal->readKey(clock.now()), std::nullopt);
}

TEST_F(WebTerminalTest, ThirtyMinutesWithNoPageEndTheRunAsALostTerminal) {
    // One minute short of the limit, with no page since the start.
    clock.offset += 29min;
    EXPECT_EQ(keyWithin(0s), std::nullopt);
    std::unique_ptr<Page> p = goodPage();
    EXPECT_EQ(next(*p)["t"], "full");
    clock.offset += 2h;  // with a page there, any time
    EXPECT_EQ(keyWithin(0s), std::nullopt);
    p.reset();
    client([] {
        std::this_thread::sleep_for(50ms);
        return 0;
    });
    // A turn of the server after the page has gone; its result does not matter.
    keyWithin(0s);
    EXPECT_FALSE(terminal->pageConnected());
    // The clock has been moved by 2 hours and 58 minutes in all, so a count from the start would
    // have ended the run long ago. One more minute makes 30 since the page left.
    clock.offset += 29min;  // counted from when the page went
    EXPECT_EQ(keyWithin(0s), std::nullopt);
    clock.offset += 1min;
    try {
        // Without a deadline the call cannot simply run out, so the end of the run has to come as
        // the exception. It is caught by hand because both its status and its reason are compared.
        terminal->readKey(std::nullopt);
        FAIL() << "the run went on with no page";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, kExitHangup);
        EXPECT_EQ(end.reason, "furlomatic: no page was connected for 30 minutes");
    }
}

TEST_F(WebTerminalTest, ASignalWakesTheWaitThroughItsPipe) {
    int pipeFds[2];
    // Both ends are non-blocking, so neither a read of an empty pipe nor a write to a full one can
    // hold a thread.
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    std::atomic<int> caught{0};  // 1: an end, 2: Control-C
    WebSignals signals;
    signals.wakeFd = pipeFds[0];
    // Takes the 1 and puts back 0 in a single step, so one signal ends the run once. A failed
    // exchange overwrites `one` with the value it found, which is why it is a fresh local in each
    // call.
    signals.checkEnds = [&] {
        int one = 1;
        if (caught.compare_exchange_strong(one, 0))
            throw ProgramEnd{kExitTerminated, "furlomatic: terminated"};
    };
    signals.takeInterrupt = [&] {
        int two = 2;
        return caught.compare_exchange_strong(two, 0);
    };
    // The old server goes first: start() builds the new one before it assigns, and the two would
    // otherwise exist side by side.
    terminal.reset();
    start({}, std::move(signals));
    // Stands in for a signal handler: the value is stored before the byte is written, so whoever
    // the pipe wakes finds it. The pause lets readKey begin to wait first. The caller must keep
    // the future, because destroying it would wait for the thread at once.
    const auto signal = [&](int what) {
        return std::async(std::launch::async, [&, what] {
            std::this_thread::sleep_for(50ms);
            caught = what;
            (void)!::write(pipeFds[1], "s", 1);
        });
    };
    auto interrupt = signal(2);
    EXPECT_EQ(terminal->readKey(std::nullopt), Key::of(Key::Kind::Break));
    interrupt.get();
    auto end = signal(1);
    const Duration before = clock.now();
    // The deadline is 30 seconds away; ending within 10 shows that the pipe and not the deadline
    // ended the wait.
    EXPECT_THROW(terminal->readKey(clock.now() + 30s), ProgramEnd);
    EXPECT_LT(clock.now() - before, Duration(10s));
    end.get();
    // Before the pipe is closed, since the server was given its read end to wait on.
    terminal.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST_F(WebTerminalTest, AFloodOfConnectionsNeitherKeepsThePageOutNorHoldsTheRun) {
    terminal.reset();
    WebSettings settings;
    // The 40 connections below are ten times this limit.
    settings.pendingLimit = 4;
    start(settings);
    // An io_context cannot be moved, hence the pointers. The list stands before `flood`, so the
    // sockets are destroyed before the contexts they belong to.
    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::vector<tcp::socket> flood;
    client([&] {
        for (int i = 0; i < 40; ++i) {
            ios.push_back(std::make_unique<asio::io_context>());
            flood.push_back(connectTo(*ios.back(), port));
        }
        return 0;
    });
    // All 40 are held open on this side and have sent nothing, and still a new page must connect
    // and type.
    expectUnharmed();
    // Silent connections are let go after the request timeout.
    const int closed = client([&] {
        int n = 0;
        for (tcp::socket& s : flood) {
            char byte;
            beast::error_code ec;
            s.read_some(asio::buffer(&byte, 1), ec);
            n += ec == asio::error::eof || ec == asio::error::connection_reset;
        }
        return n;
    });
    EXPECT_EQ(closed, 40);
}

TEST_F(WebTerminalTest, AtTheEndThePageIsToldWithTheMessages) {
    std::unique_ptr<Page> p = goodPage();
    EXPECT_EQ(next(*p)["t"], "full");
    terminal->show(displayOf(Screen{}, Waiting::Key));
    // end() runs on this thread and not through `client`, so a thread started beforehand reads the
    // frames. It collects them until the connection closes, which makes the last one in the list
    // the last one sent.
    auto frames = std::async(std::launch::async, [&] {
        std::vector<json> got;
        for (json f = p->next(); !f.is_null(); f = p->next()) got.push_back(f);
        return got;
    });
    terminal->end(kExitStop, {"furlomatic: a message", "furlomatic: another"});
    const std::vector<json> got = frames.get();
    // Stops the test here if frames are missing: the index size() - 2 below would wrap round.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.back(), json::parse(R"({"t":"ended","status":1,
        "messages":["furlomatic: a message","furlomatic: another"]})"));
    EXPECT_EQ(got[got.size() - 2], json::parse(R"({"t":"waiting","what":"none"})"));
    // Nothing is served after the end.
    beast::error_code ec;
    asio::io_context io;
    tcp::socket s(io);
    // The terminal object still exists; end() alone must have closed the listener.
    s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_TRUE(ec);
}

// The inodes of this process's sockets bound to `port`: the server's own.
std::set<ino_t> socketsOn(unsigned short port, std::vector<int>& fds) {
    // A socket is known by its inode, the number that also appears as socket:[n] in a listing of
    // another process's descriptors. Descriptor numbers would mean nothing there.
    std::set<ino_t> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // Fails for files and pipes, which are passed over. The tests' own client sockets are in
        // this process too, but they have `port` as their peer and another port as their own, so
        // only the server's side matches.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.ss_family != AF_INET) continue;
        if (ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) != port) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0) inodes.insert(st.st_ino);
        fds.push_back(fd);
    }
    return inodes;
}

// A child started while a page is connected holds none of the server's
// sockets, and once the run is over its port refuses connections.
TEST_F(WebTerminalTest, EverySocketClosesOnExecAndThePortGoesWithTheRun) {
    std::unique_ptr<Page> p = goodPage();
    EXPECT_EQ(next(*p)["t"], "full");
    asio::io_context io;
    tcp::socket waiting = connectTo(io, port);  // a connection not yet a page's
    // Time for the server to accept the waiting connection; until then it has no descriptor for
    // it.
    terminal->serveFor(20ms);

    std::vector<int> fds;
    const std::set<ino_t> server = socketsOn(port, fds);
    ASSERT_GE(fds.size(), 3u) << "the listener, the page and the waiting connection";
    for (const int fd : fds) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;

    // Both ends close on exec, and the copy that adddup2 makes as descriptor 1 does not. The child
    // thus keeps the pipe as its output only.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // $$ is the shell's own process, so ls lists what the shell was given. The exec puts sleep in
    // the same process, which stays alive with those descriptors while the port is tested at the
    // end.
    const char* argv[] = {"sh", "-c", "ls -l /proc/$$/fd; echo end; exec sleep 60", nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawnp(&child, "sh", &actions, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string listing;
    char buffer[4096];
    // Reads up to the end mark and not to the end of the pipe, which sleep keeps open for a
    // minute. The whole text is searched each time, since the mark may be split between two reads.
    while (listing.find("\nend\n") == std::string::npos) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        listing.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ASSERT_NE(listing.find("\nend\n"), std::string::npos) << listing;
    for (const ino_t inode : server)
        EXPECT_EQ(listing.find("socket:[" + std::to_string(inode) + "]"), std::string::npos)
            << "the child holds socket " << inode << ":\n"
            << listing;

    // With the server gone, a socket left in the living child would keep the port answering; the
    // refusal below shows that none is.
    terminal.reset();
    tcp::socket after(io);
    beast::error_code ec;
    after.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_EQ(ec, asio::error::connection_refused);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A short dialogue, typed in the page: a question, a refused answer and its
// retyping, a key wait, all through the socket.
TEST_F(WebTerminalTest, AShortDialogueTypedInThePage) {
    testing::RecordingPrinter printer;
    Console console(*terminal, clock, printer);
    console.clearScreen();
    console.printText("How many horses are running");
    // The page types in a thread of its own, because the console calls further down hold this one
    // and serve the socket while they wait. Its handshake is answered only once the first question
    // is being asked.
    auto typist = std::async(std::launch::async, [&] {
        Page p(port, {host, origin, "", keyed});
        p.nextOf("full");
        std::string seen;
        // The loop waits until the x is echoed in the first row, so the Backspace is sent for a
        // letter known to be there.
        p.type("x");
        while (p.view.row(1).find("x") == std::string::npos) p.next();
        p.key("Backspace");
        // The é makes the answer no integer, so the console refuses it and asks again.
        p.type("1\u00e9");  // a character the answer then has no use for
        p.key("Enter");
        while (p.view.row(2).find("Redo from start") == std::string::npos &&
               p.view.row(3).find("Redo from start") == std::string::npos)
            if (p.next().is_null()) return std::string("closed");
        // The carriage return in the text does the work of the Enter key, and the 7 is the answer
        // that counts.
        p.type("7\r");
        // A picture of all 25 rows with the refusal still on them, returned for the checks after
        // the dialogue.
        for (int r = 1; r <= 25; ++r) seen += p.view.row(r) + "\n";
        // Takes in a change of the screen before typing the key that waitForKey is to get.
        p.nextOf("cells");
        p.type("k");
        return seen;
    });
    const std::int16_t horses = console.askInteger("?");
    console.printText("Hit any key");
    console.waitForKey();
    const std::string seen = typist.get();
    EXPECT_EQ(horses, 7);
    EXPECT_NE(seen.find("Redo from start"), std::string::npos) << seen;
    EXPECT_NE(seen.find("How many horses are running?"), std::string::npos) << seen;
}

// A colour set while the run is rebuilt (resumed, here) is in the display the
// page is shown once the user is asked.
TEST_F(WebTerminalTest, ABorderSetWhileTheRunIsRebuiltReachesThePage) {
    std::unique_ptr<Page> p = goodPage();
    EXPECT_EQ(next(*p)["t"], "full");
    TerminalGate gate(*terminal);
    testing::RecordingPrinter printer;
    PrinterGate printerGate(printer);
    Session session;
    // One answer is already known, so the first question is answered from it and the second needs
    // the page.
    session.resume({"a"});
    Console console(gate, clock, printerGate, &session);
    auto typist = std::async(std::launch::async, [&] {
        // Reads until the border frame comes, passing over the others; it is null if the
        // connection closes first.
        json border = p->nextOf("border");
        p->type("b\r");  // typed whatever came, so that the run goes on to its end
        return border;
    });
    std::string first, second;
    session.run(console, gate, printerGate, [&] {
        first = console.askText("First");
        // The third number is the border, the 5 the page is expected to get. It is set between the
        // answer that is replayed and the one that is typed.
        console.setColors(14, 1, 5);
        second = console.askText("Second");
    });
    EXPECT_EQ(typist.get(), json::parse(R"({"t":"border","colour":5})"));
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "b");
}

// A print job that takes nothing holds the run until the stall limit; the
// server goes on meanwhile, so a page that opens then gets the screen at once.
TEST_F(WebTerminalTest, APageThatOpensDuringAStalledPrintGetsTheScreenAtOnce) {
    Screen screen;
    screen.write("Printing");
    terminal->show(displayOf(screen));
    PrinterLimits limits;
    // The print must be given up after 2 seconds without progress, measured on the test's clock.
    limits.stall = 2s;
    limits.clock = &clock;
    // The printer hands its waiting to the terminal, which watches the printer's descriptors and
    // its own sockets together. Without this the page would get no answer until the write was
    // over.
    limits.wait = [this](pollfd* fds, nfds_t count, Duration left) {
        return terminal->wait(fds, count, left);
    };
    // The command never reads its input. With exec, sleep replaces the shell, so there is a single
    // process to end.
    CommandPrinterPort printer("/bin/sh", {"sh", "-c", "exec sleep 30"}, limits);
    // Written by this thread and read by the opener's, hence atomic.
    std::atomic<bool> printFailed{false};
    auto opener = std::async(std::launch::async, [&] {
        Page p(port, {host, origin, "", keyed});
        p.nextOf("full");
        // Looked at as soon as the full frame is in: still false means that it came while the
        // write was held up.
        const bool duringThePrint = !printFailed;
        return std::pair{p.view.row(1).substr(0, 8), duringThePrint};
    });
    // More than the pipe holds: the write waits for a reader that never reads.
    EXPECT_THROW(printer.write(std::string(256 * 1024, 'x')), PrinterError);
    // Set only after the write has thrown. If the page is still not served by then, the loop below
    // lets it finish, and the test fails on the flag instead of hanging.
    printFailed = true;
    while (opener.wait_for(0ms) != std::future_status::ready) terminal->serveFor(2ms);
    const auto [row, duringThePrint] = opener.get();
    EXPECT_EQ(row, "Printing");
    EXPECT_TRUE(duringThePrint) << "the page got the screen only after the print had failed";
}

// Screens shown faster than a page reads: each frame, once it has gone, is
// followed by the difference from what the page has, so the page gets fewer
// frames than screens shown, the last screen among them, and is never cut off.
TEST_F(WebTerminalTest, APageThatReadsSlowlyGetsFewerFramesAndIsNeverCut) {
    // A receive buffer of 16 KiB, so that little can pile up on the page's side.
    std::unique_ptr<Page> p = page({host, origin, "", keyed, 16 * 1024});
    ASSERT_TRUE(p->open);
    EXPECT_EQ(next(*p)["t"], "full");
    // Every cell changes every time: some 27 kB a frame, 16 MB in all, far more than the
    // sockets hold while the page reads nothing.
    constexpr int kShows = 600;
    Screen screen;
    for (int i = 1; i <= kShows; ++i) {
        // From one show to the next each letter moves on by one and the attribute changes too, so
        // all 1920 cells of the 24 rows differ. Row 25 stays blank.
        for (int r = 1; r <= 24; ++r)
            for (int c = 1; c <= 80; ++c)
                screen.at(r, c) = {static_cast<unsigned char>('A' + (i + r + c) % 26),
                                   static_cast<unsigned char>(1 + i % 127)};
        terminal->show(displayOf(screen));
        // A short turn in which the server can send what the sockets will take. The page reads
        // nothing in this loop, so they fill up.
        terminal->serveFor(1ms);
    }
    int frames = 0;
    const bool shown = client([&] {
        // Reads until the view equals the last screen shown, while the server goes on sending. A
        // closed connection ends the loop with false.
        while (!p->view.shows(screen)) {
            if (p->next().is_null()) return false;
            ++frames;
        }
        return true;
    });
    EXPECT_TRUE(shown) << "cut off after " << frames << " frames";
    // A frame for each show would make 600; fewer means that screens were skipped while an earlier
    // frame was still on its way.
    EXPECT_LT(frames, kShows);
    // Still the run's page.
    Display beeped = displayOf(screen);
    // The beep is the very next frame, so nothing older is left over and the connection still
    // serves the run.
    beeped.beeps = 1;
    terminal->show(beeped);
    EXPECT_EQ(next(*p), json::parse(R"({"t":"beep"})"));
}

}  // namespace
}  // namespace furlo
