// Where a running page is, as a value: made by the web terminal that listens
// there, kept in the state folder's record, and used as it is by the commands.
#pragma once

#include <string>

namespace furlo {

struct PageAddress {
    std::string url;  // http://HOST:PORT/?key=KEY, the page's key included
    unsigned short port = 0;
};

}  // namespace furlo
