/*
 * Decides who may reach the page, in two stages. At the start, parseWebAddress turns the option's
 * text into one numeric address, newKey makes the key, and Access::of joins the key with the Host
 * names this server answers to. Then admission holds the head of a request against that Access and
 * refuses whatever fails a check. The checks change nothing in the Access, so their outcome
 * depends only on it and on the head given.
 */
#include "web/access.h"

#include <sys/random.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace furlo {

namespace {

// inet_pton reads up to a NUL: an address with one inside is none.
bool isIPv4(std::string_view host, in_addr& out) {
    if (host.find('\0') != std::string_view::npos) return false;
    // inet_pton needs a NUL at the end, which a string_view does not promise, hence the copy.
    const std::string text(host);
    return ::inet_pton(AF_INET, text.c_str(), &out) == 1;
}

bool isIPv6(std::string_view host, in6_addr& out) {
    if (host.find('\0') != std::string_view::npos) return false;
    const std::string text(host);
    return ::inet_pton(AF_INET6, text.c_str(), &out) == 1;
}

// One parameter of a query string, by name.
std::optional<std::string_view> parameter(std::string_view query, std::string_view name) {
    // The first match wins, and its value is a view into the query, not percent-decoded. For "key"
    // in "a=1&key=5" the item "a=1" is too short to match and the next gives "5"; "keys=5" fails
    // because an "s" stands where the "=" must be.
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view item = query.substr(0, end);
        if (item.size() > name.size() && item.substr(0, name.size()) == name &&
            item[name.size()] == '=')
            return item.substr(name.size() + 1);
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

ParsedWebAddress parseWebAddress(std::string_view text) {
    ParsedWebAddress parsed;
    if (text.empty()) return parsed;
    // Callers must look at the error before the address: the last check below fails when the
    // address has already been filled in.
    const auto bad = [&](std::string why) {
        parsed.error = "furlomatic: --web " + std::string(text) + ": " + why;
        return parsed;
    };
    std::string_view host;
    std::string_view port;
    // An IPv6 address has colons of its own, so brackets must mark its end. In "[::1]:8080" the
    // bracket closes at 4, the host is "::1" and the port starts at 6.
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return bad("give the address as [IPV6]:PORT");
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        in6_addr six{};
        if (!isIPv6(host, six)) return bad("not an IPv6 address");
    } else {
        // With ":8080" the host is empty and the default address stays. An IPv6 address without
        // brackets is refused: "::1" splits into the host ":" and the port "1", and ":" is no IPv4
        // address.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return bad("give the address as ADDRESS:PORT or :PORT");
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        in_addr four{};
        if (!host.empty() && !isIPv4(host, four))
            return bad("give a numeric address (127.0.0.1, [::1])");
    }
    unsigned value = 0;
    // The number is read into a wider type, so that 65536 is seen as too large and does not wrap
    // to 0. Comparing the end refuses trailing text, as in "80x".
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value > 65535)
        return bad("the port is a number from 0 to 65535");
    if (!host.empty()) parsed.address.host = std::string(host);
    parsed.address.port = static_cast<unsigned short>(value);
    // Which Host a page would name such a server by cannot be known: no address, no way in.
    in_addr four{};
    in6_addr six{};
    if ((isIPv4(parsed.address.host, four) && four.s_addr == htonl(INADDR_ANY)) ||
        (isIPv6(parsed.address.host, six) && IN6_IS_ADDR_UNSPECIFIED(&six)))
        return bad("give the one address to listen on, not every address");
    return parsed;
}

bool isLoopback(std::string_view host) {
    in_addr four{};
    in6_addr six{};
    if (isIPv4(host, four)) return (ntohl(four.s_addr) >> 24) == 127;
    if (isIPv6(host, six)) return IN6_IS_ADDR_LOOPBACK(&six);
    return false;
}

std::string hostAndPort(std::string_view host, unsigned short port) {
    const bool six = host.find(':') != std::string_view::npos;
    return (six ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

std::string newKey() {
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from what it has until all 16 are there.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random key for the page: ") +
                                     std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char b : bytes) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

bool sameKey(std::string_view given, std::string_view key) {
    // Every byte of the key is looked at, whatever was given; only the length shows.
    unsigned diff = given.size() == key.size() ? 0U : 1U;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto g = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        diff |= static_cast<unsigned>(g ^ static_cast<unsigned char>(key[i]));
    }
    // Two empty strings leave diff at 0, so without the second test an unset key would let in a
    // request with an empty one.
    return diff == 0 && !key.empty();
}

Access Access::of(std::string_view host, unsigned short port, std::string key) {
    Access access;
    access.key = std::move(key);
    access.port = port;
    // The port must be the one really listened on: a 0 would end up in the names as ":0". The name
    // localhost is added only when the address is loopback.
    for (const std::string_view name : {host, std::string_view("localhost")}) {
        if (name == "localhost" && !isLoopback(host)) break;
        access.hosts.push_back(hostAndPort(name, port));
        // A browser leaves the default port out of Host.
        if (port == 80) {
            const std::string bare = hostAndPort(name, port);
            access.hosts.push_back(bare.substr(0, bare.size() - 3));
        }
    }
    return access;
}

bool Access::hostAllowed(std::string_view hostHeader) const {
    for (const std::string& host : hosts)
        if (equalNoCase(hostHeader, host)) return true;
    return false;
}

bool Access::originAllowed(std::string_view origin, std::string_view hostHeader) const {
    if (!hostAllowed(hostHeader)) return false;
    constexpr std::string_view kScheme = "http://";
    return origin.size() > kScheme.size() && origin.substr(0, kScheme.size()) == kScheme &&
           equalNoCase(origin.substr(kScheme.size()), hostHeader);
}

bool Access::keyInQuery(std::string_view target) const {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return false;
    const std::optional<std::string_view> given = parameter(target.substr(question + 1), "key");
    return given && sameKey(*given, key);
}

Admission admission(const Access& access, const RequestHead& head) {
    if (!access.hostAllowed(head.host)) return Admission::Refused;
    // Without an upgrade the Host alone decides; neither the path nor the key is looked at here.
    if (!head.upgrade) return Admission::PageFiles;
    if (pathOf(head.target) != "/ws" || !access.keyInQuery(head.target) ||
        !access.originAllowed(head.origin, head.host))
        return Admission::Refused;
    return Admission::PageSocket;
}

// With no "?" find gives npos, and substr then returns the whole target.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace furlo
