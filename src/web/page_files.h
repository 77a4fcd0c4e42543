// The page's own files, compiled into the program from src/web/page/.
#pragma once

#include <optional>
#include <string_view>

namespace furlo {

struct PageFile {
    std::string_view contentType;
    std::string_view body;
};

// The page's own file at a request path ("/" is index.html); empty for any other path.
std::optional<PageFile> pageFile(std::string_view path);

}  // namespace furlo
