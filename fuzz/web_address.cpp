// Fuzz target: the address of --web, as typed on a command line. Every text
// is either an address or one line saying why not, naming the text; an
// address is numeric, one to listen on (never every address), and reads back
// as itself when written as a Host header writes it.
//
// Input: the text.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/access.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "web_address: %s for [%.*s]\n", what, static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

void check(bool ok, const char* what, std::string_view text) {
    if (!ok) fail(what, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const furlo::ParsedWebAddress parsed = furlo::parseWebAddress(text);
    if (!parsed.error.empty()) {
        check(parsed.error.rfind("furlomatic: --web ", 0) == 0, "a fault not the program's line",
              text);
        check(parsed.error.find(text) != std::string::npos, "a fault that does not name the text",
              text);
        check(parsed.error.find('\n') == std::string::npos || text.find('\n') != text.npos,
              "a fault of more than one line", text);
        return 0;
    }
    const furlo::WebAddress& address = parsed.address;
    in_addr four{};
    in6_addr six{};
    const bool v4 = ::inet_pton(AF_INET, address.host.c_str(), &four) == 1;
    const bool v6 = ::inet_pton(AF_INET6, address.host.c_str(), &six) == 1;
    check(v4 != v6, "an address neither IPv4 nor IPv6", text);
    check(!(v4 && four.s_addr == htonl(INADDR_ANY)) && !(v6 && IN6_IS_ADDR_UNSPECIFIED(&six)),
          "every address taken", text);
    if (text.empty()) {
        check(address.host == "127.0.0.1" && address.port == 0, "no text is not loopback", text);
        return 0;
    }
    const std::string written = furlo::hostAndPort(address.host, address.port);
    const furlo::ParsedWebAddress again = furlo::parseWebAddress(written);
    check(again.error.empty(), "an address written back is refused", text);
    check(again.address.host == address.host && again.address.port == address.port,
          "an address written back reads as another", text);
    (void)furlo::isLoopback(address.host);
    return 0;
}
