// The page's files in the program are the files of src/web/page/, byte for byte, and nothing
// else is served.
#include "web/page_files.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace furlo {
namespace {

// Binary mode keeps the bytes as they are on disk, line ends included. A file that cannot be
// opened gives an empty string and no error.
std::string sourceFile(const std::string& name) {
    std::ifstream in(std::string(PAGE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(PageFiles, EachPathServesItsFileWithItsType) {
    struct Case {
        const char* path;
        const char* file;
        const char* type;
    };
    const Case cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/app.js", "app.js", "text/javascript; charset=utf-8"},
        {"/style.css", "style.css", "text/css; charset=utf-8"},
        {"/icon.svg", "icon.svg", "image/svg+xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto file = pageFile(c.path);
        // An assertion that stops the test, because the lines below dereference the optional.
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->contentType, c.type);
        const std::string expected = sourceFile(c.file);
        // A source file that could not be read would come back empty; that stops the test here
        // instead of passing for the file's content.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(file->body, expected);
    }
}

TEST(PageFiles, NoOtherPathIsServed) {
    // Only the exact string counts: a query, a trailing or doubled slash, other letter case or a
    // missing leading slash makes it another path.
    for (const char* path : {"", "/index.html", "/app.js/", "/APP.JS", "/ws", "/../app.js",
                             "app.js", "/style.css?x", "/favicon.ico", "//app.js"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(pageFile(path).has_value());
    }
}

}  // namespace
}  // namespace furlo
