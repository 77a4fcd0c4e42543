// Who may reach the page: the address it listens on, the key a page must
// carry, and the checks every request passes before anything else is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace furlo {

// Where the page listens: a numeric address and a port (0: a free one).
struct WebAddress {
    std::string host = "127.0.0.1";  // "::1" for IPv6, no brackets
    unsigned short port = 0;
};

// "" (loopback, a free port), ":8080", "127.0.0.1:0", "[::1]:8080". A line
// for stderr when the text is none of these.
struct ParsedWebAddress {
    WebAddress address;
    std::string error;
};
ParsedWebAddress parseWebAddress(std::string_view text);

bool isLoopback(std::string_view host);
// host:port as a Host header and an address bar write it ("[::1]:8080").
std::string hostAndPort(std::string_view host, unsigned short port);

// 128 bits from getrandom(2) as 32 hex digits; throws std::runtime_error when
// the system gives none.
std::string newKey();
// Equal, in a time that does not depend on where they differ.
bool sameKey(std::string_view given, std::string_view key);

// What a request must show to be let in.
struct Access {
    std::string key;
    unsigned short port = 0;
    std::vector<std::string> hosts;  // the Host headers that name this server

    // The listening address and port, and localhost:PORT too on loopback.
    static Access of(std::string_view host, unsigned short port, std::string key);

    bool hostAllowed(std::string_view hostHeader) const;
    // A WebSocket's Origin must be the page's own: http:// and its Host.
    bool originAllowed(std::string_view origin, std::string_view hostHeader) const;
    // The key as ?key= in the target. Never a cookie: a browser sends those to
    // every port of the host, another user's listener among them.
    bool keyInQuery(std::string_view target) const;
};

// What the head of a request may reach.
struct RequestHead {
    std::string_view target;
    std::string_view host;    // the Host header
    std::string_view origin;  // the Origin header
    bool upgrade = false;     // it asks to become a WebSocket
};
enum class Admission {
    Refused,     // 403 and nothing else
    PageFiles,   // the page's own files, which hold no secret
    PageSocket,  // the page's WebSocket, that drives the run
};
// Decided before anything else of the request is read: the Host first, and
// for the WebSocket the path, the key and the page's own Origin.
Admission admission(const Access& access, const RequestHead& head);

// The path of a request target, without its query.
std::string_view pathOf(std::string_view target);

}  // namespace furlo
