/*
 * Checks what a request must bring to reach the web page and its socket. The helpers that parse an
 * address and that make and compare keys are tested alone first, then an Access built from host,
 * port and key, and last admission, which sorts a whole request head into page files, page socket
 * or refusal. The tests share no state.
 */
#include "web/access.h"

#include <gtest/gtest.h>

#include <set>

namespace furlo {
namespace {

TEST(WebAddress, TheFormsOfTheOptionAndTheirFaults) {
    // Host and port mean nothing in a row with fault set: the loop checks the error and goes on
    // before reading them.
    struct Case {
        const char* text;
        const char* host;
        unsigned short port;
        bool fault;
    };
    const Case cases[] = {
        {"", "127.0.0.1", 0, false},
        {":8080", "127.0.0.1", 8080, false},
        {"127.0.0.1:0", "127.0.0.1", 0, false},
        {"[::1]:8080", "::1", 8080, false},
        {"192.168.1.4:80", "192.168.1.4", 80, false},
        {"8080", "", 0, true},
        {"localhost:8080", "", 0, true},
        {"127.0.0.1:65536", "", 0, true},
        {"127.0.0.1:", "", 0, true},
        {"127.0.0.1:80x", "", 0, true},
        {"[::1]8080", "", 0, true},
        {"[127.0.0.1]:80", "", 0, true},
        {"0.0.0.0:8080", "", 0, true},
        {"[::]:8080", "", 0, true},
    };
    for (const Case& c : cases) {
        const ParsedWebAddress parsed = parseWebAddress(c.text);
        EXPECT_EQ(!parsed.error.empty(), c.fault) << c.text << ": " << parsed.error;
        if (c.fault) {
            EXPECT_NE(parsed.error.find(c.text), std::string::npos) << parsed.error;
            continue;
        }
        EXPECT_EQ(parsed.address.host, c.host) << c.text;
        EXPECT_EQ(parsed.address.port, c.port) << c.text;
    }
}

// The system reads an address up to a NUL; the whole text must be the address.
TEST(WebAddress, ANulInsideIsNoAddress) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the bytes after the NUL; a view made from a plain literal would end
    // there, and the last text would be a valid :80.
    for (const std::string_view text : {"127.0.0.1\0junk:80"sv, "[::1\0x]:80"sv, ":80\0"sv}) {
        EXPECT_FALSE(parseWebAddress(text).error.empty()) << text.size();
    }
    EXPECT_FALSE(isLoopback("127.0.0.1\0x"sv));
}

TEST(WebAddress, LoopbackAndHowAHostHeaderWritesIt) {
    EXPECT_TRUE(isLoopback("127.0.0.1"));
    // In IPv4 the whole 127 block is loopback, in IPv6 only ::1.
    EXPECT_TRUE(isLoopback("127.3.2.1"));
    EXPECT_TRUE(isLoopback("::1"));
    EXPECT_FALSE(isLoopback("192.168.1.4"));
    EXPECT_FALSE(isLoopback("::2"));
    // Brackets keep the address's own colons apart from the one before the port.
    EXPECT_EQ(hostAndPort("::1", 8080), "[::1]:8080");
    EXPECT_EQ(hostAndPort("127.0.0.1", 80), "127.0.0.1:80");
}

TEST(WebKey, HexOf128RandomBitsNeverTheSameTwice) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string key = newKey();
        ASSERT_EQ(key.size(), 32u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_TRUE(seen.insert(key).second);
    }
}

TEST(WebKey, SameKeyOnlyForTheWholeKey) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(sameKey(key, key));
    EXPECT_FALSE(sameKey("", key));
    EXPECT_FALSE(sameKey(key.substr(0, 31), key));
    EXPECT_FALSE(sameKey(key + "0", key));
    // Keys that differ only in the last or only in the first character show that the comparison
    // covers both ends.
    std::string last = key;
    last.back() = 'e';
    EXPECT_FALSE(sameKey(last, key));
    std::string first = key;
    first.front() = '1';
    EXPECT_FALSE(sameKey(first, key));
    EXPECT_FALSE(sameKey("", ""));  // no key lets nobody in
}

TEST(WebAccess, HostsKeysAndOrigins) {
    // For a loopback address localhost is accepted as well, in any letter case, but the port must
    // match.
    const Access loop = Access::of("127.0.0.1", 4242, "k1");
    EXPECT_TRUE(loop.hostAllowed("127.0.0.1:4242"));
    EXPECT_TRUE(loop.hostAllowed("localhost:4242"));
    EXPECT_TRUE(loop.hostAllowed("LocalHost:4242"));
    EXPECT_FALSE(loop.hostAllowed("127.0.0.1:4243"));
    EXPECT_FALSE(loop.hostAllowed("127.0.0.1"));
    EXPECT_FALSE(loop.hostAllowed("evil.example:4242"));
    EXPECT_FALSE(loop.hostAllowed(""));

    const Access lan = Access::of("192.168.1.4", 80, "k1");
    EXPECT_TRUE(lan.hostAllowed("192.168.1.4:80"));
    EXPECT_TRUE(lan.hostAllowed("192.168.1.4"));  // the default port, left out
    // This address is not loopback, so localhost does not stand for it, with or without the port.
    EXPECT_FALSE(lan.hostAllowed("localhost:80"));
    EXPECT_FALSE(lan.hostAllowed("localhost"));
    EXPECT_FALSE(loop.hostAllowed("localhost"));
    EXPECT_TRUE(Access::of("::1", 80, "k").hostAllowed("[::1]"));

    const Access six = Access::of("::1", 8080, "k1");
    EXPECT_TRUE(six.hostAllowed("[::1]:8080"));
    EXPECT_TRUE(six.hostAllowed("localhost:8080"));

    EXPECT_TRUE(loop.originAllowed("http://localhost:4242", "localhost:4242"));
    EXPECT_FALSE(loop.originAllowed("http://127.0.0.1:4242", "localhost:4242"));
    EXPECT_FALSE(loop.originAllowed("https://localhost:4242", "localhost:4242"));
    EXPECT_FALSE(loop.originAllowed("http://evil.example", "localhost:4242"));
    EXPECT_FALSE(loop.originAllowed("", "localhost:4242"));
    EXPECT_FALSE(loop.originAllowed("null", "localhost:4242"));
    // Origin and Host agree here, but the Host itself is not an allowed one.
    EXPECT_FALSE(loop.originAllowed("http://evil.example:4242", "evil.example:4242"));

    EXPECT_TRUE(loop.keyInQuery("/?key=k1"));
    EXPECT_TRUE(loop.keyInQuery("/app.js?x=1&key=k1"));
    EXPECT_FALSE(loop.keyInQuery("/"));
    EXPECT_FALSE(loop.keyInQuery("/?key=k2"));
    // The name must be exactly key, the value the whole key, and both must stand in the query
    // after the question mark.
    EXPECT_FALSE(loop.keyInQuery("/?akey=k1"));
    EXPECT_FALSE(loop.keyInQuery("/?key=k1x"));
    EXPECT_FALSE(loop.keyInQuery("/key=k1"));
    EXPECT_EQ(pathOf("/app.js?key=1"), "/app.js");
    EXPECT_EQ(pathOf("/"), "/");
}

// The page's files are no secret; only its WebSocket drives the run, and
// nothing but the key in its address opens it (a cookie goes to every port).
TEST(WebAccess, WhatARequestHeadMayReach) {
    const Access access = Access::of("127.0.0.1", 4242, "k1");
    const std::string_view host = "127.0.0.1:4242", origin = "http://127.0.0.1:4242";
    struct Case {
        const char* what;
        // Holds, in order, the target, the Host, the Origin and whether a WebSocket is asked for.
        RequestHead head;
        Admission admitted;
    };
    // Page files need no key but do need an allowed Host. Each refused socket row spoils one
    // condition and keeps the others right: in the last, path and key fit and the Origin matches
    // the Host, so only the foreign Host can be the reason.
    const Case cases[] = {
        {"the page, bare", {"/", host, "", false}, Admission::PageFiles},
        {"the page, keyed", {"/?key=k1", host, "", false}, Admission::PageFiles},
        {"a file", {"/app.js", host, "", false}, Admission::PageFiles},
        {"the page, a foreign Host", {"/", "evil.example:4242", "", false}, Admission::Refused},
        {"the page, no Host", {"/?key=k1", "", "", false}, Admission::Refused},
        {"the socket", {"/ws?key=k1", host, origin, true}, Admission::PageSocket},
        {"the socket by localhost",
         {"/ws?key=k1", "localhost:4242", "http://localhost:4242", true},
         Admission::PageSocket},
        {"the socket, no key", {"/ws", host, origin, true}, Admission::Refused},
        {"the socket, a wrong key", {"/ws?key=k2", host, origin, true}, Admission::Refused},
        {"the socket, elsewhere", {"/?key=k1", host, origin, true}, Admission::Refused},
        {"the socket, a foreign Origin",
         {"/ws?key=k1", host, "http://evil.example", true},
         Admission::Refused},
        {"the socket, no Origin", {"/ws?key=k1", host, "", true}, Admission::Refused},
        {"the socket, a foreign Host",
         {"/ws?key=k1", "evil.example:4242", "http://evil.example:4242", true},
         Admission::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(admission(access, c.head), c.admitted) << c.what;
}

}  // namespace
}  // namespace furlo
