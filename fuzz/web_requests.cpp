// Fuzz target: the checks every request to the page's server passes before
// anything else of it is read. Only a Host that names this server reaches
// anything; only a WebSocket to /ws whose address carries the whole key and
// whose Origin is the page's own drives the run; nothing else is needed for
// the page's files, and nothing else (a cookie, a key elsewhere) opens more.
//
// Input: one byte of flags (bit 0: a WebSocket; bit 1: the head as raw HTTP
// bytes read by the server's parser, else fields; bits 2-3: the address
// listened on), then, for fields, the target, Host and Origin apart by NULs.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/access.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using furlo::Admission;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "web_requests: %s for [%.*s]\n", what,
                 static_cast<int>(std::min<std::size_t>(input.size(), 300)), input.data());
    std::abort();
}

void check(bool ok, const char* what, std::string_view input) {
    if (!ok) fail(what, input);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Whether the query holds key=KEY as one whole parameter.
bool carriesKey(std::string_view target) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return false;
    std::string_view query = target.substr(question + 1);
    while (true) {
        const std::size_t end = query.find('&');
        const std::string_view item = query.substr(0, end);
        if (item.rfind("key=", 0) == 0) return item.substr(4) == kKey;
        if (end == std::string_view::npos) return false;
        query.remove_prefix(end + 1);
    }
}

void checkHead(const furlo::Access& access, const furlo::RequestHead& head,
               std::string_view input) {
    const Admission admitted = furlo::admission(access, head);
    bool named = false;
    for (const std::string& host : access.hosts) named = named || equalNoCase(head.host, host);
    check(access.hostAllowed(head.host) == named, "a Host allowed that names another server",
          input);
    if (!named) {
        check(admitted == Admission::Refused, "a request for another Host let in", input);
        return;
    }
    if (!head.upgrade) {
        check(admitted == Admission::PageFiles, "the page's files refused, or more given", input);
        return;
    }
    check(admitted != Admission::PageFiles, "a WebSocket taken for the page's files", input);
    // A browser writes an origin's scheme in lower case; the host as it pleases.
    const bool own = furlo::pathOf(head.target) == "/ws" && carriesKey(head.target) &&
                     head.origin.rfind("http://", 0) == 0 &&
                     equalNoCase(head.origin.substr(7), head.host);
    check((admitted == Admission::PageSocket) == own,
          own ? "the page's own WebSocket refused" : "a WebSocket let in without the key", input);
}

const char* const kListened[] = {"127.0.0.1", "::1", "192.168.1.4", "127.0.0.1"};
const unsigned short kPorts[] = {4242, 8080, 80, 80};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned flags = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const unsigned where = (flags >> 2) & 3;
    const furlo::Access access =
        furlo::Access::of(kListened[where], kPorts[where], std::string(kKey));

    if (flags & 2) {
        // As the server reads it: a head of at most 8 KiB, no body.
        http::request_parser<http::empty_body> parser;
        parser.header_limit(8 * 1024);
        parser.eager(false);
        beast::error_code ec;
        std::string_view rest = input;
        while (!rest.empty() && !parser.is_header_done()) {
            const std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
            if (ec || used == 0) break;
            rest.remove_prefix(used);
        }
        if (ec || !parser.is_header_done()) return 0;
        const auto& request = parser.get();
        const auto text = [](beast::string_view v) { return std::string_view(v.data(), v.size()); };
        checkHead(access,
                  {.target = text(request.target()),
                   .host = text(request[http::field::host]),
                   .origin = text(request[http::field::origin]),
                   .upgrade = beast::websocket::is_upgrade(request)},
                  input);
        return 0;
    }
    std::string_view fields[3];
    std::string_view rest = input;
    for (std::string_view& field : fields) {
        const std::size_t end = rest.find('\0');
        field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    checkHead(
        access,
        {.target = fields[0], .host = fields[1], .origin = fields[2], .upgrade = (flags & 1) != 0},
        input);
    return 0;
}
