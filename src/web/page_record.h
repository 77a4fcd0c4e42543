// Where a running --web can be found by the next: a record of its address
// (key included) in the state folder, of mode 0600, held under a lock for as
// long as the run lasts and removed at its end; and the file handed to the
// browser, which leads to the address without the key on a command line.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "web/page_address.h"

namespace furlo {

class PageRecord {
public:
    ~PageRecord();
    PageRecord(const PageRecord&) = delete;
    PageRecord& operator=(const PageRecord&) = delete;

    // The running page's address, for the next --web to open.
    bool write(const PageAddress& address);

    struct Claim {
        std::unique_ptr<PageRecord> record;  // this run's, when no other runs
        std::optional<PageAddress> running;  // the running one's, when one runs
        std::string error;                   // a line for stderr: neither
    };
    // For `folder`, made and vetted as the state folder is. A record that another run is still
    // writing is waited for, a little.
    static Claim claim(const std::filesystem::path& folder);

    static constexpr const char* kName = "web-page";

private:
    PageRecord(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
};

// A file of mode 0600 in `folder` that leads a browser to `url`, written anew
// (never through a link); its path, or none with `error` said why.
std::optional<std::filesystem::path> writeOpener(const std::filesystem::path& folder,
                                                 unsigned short port, const std::string& url,
                                                 std::string& error);

// The file for `port` in `folder` removed, if it is a plain file of this
// user's: the running run's end takes those a second --web left for its page.
void removeOpener(const std::filesystem::path& folder, unsigned short port);

}  // namespace furlo
