#include "dialogue/phrases.h"

#include "console/console.h"

namespace furlo {

std::string toUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void keyPause(Console& console) {
    console.endLine();
    console.endLine();
    console.moveToColumn(18);
    console.printText(kPressAnyKey);
    console.endLine();
    console.waitForKey();
}

void printDistanceMenu(Console& console) {
    static constexpr const char* kLines[] = {
        "1>  4 1/2 furlongs        7>  1 mile",
        "2>  5 furlongs            8>  1 mile 70 yds.",
        "3>  5 1/2 furlongs        9>  1 1/16 miles",
        "4>  6 furlongs           10>  1 1/8 miles",
        "5>  6 1/2 furlongs       11>  1 1/4 miles",
        "6>  7 furlongs           12>  1 1/2 miles",
    };
    for (const char* line : kLines) {
        console.moveToColumn(20);
        console.printText(line);
        console.endLine();
    }
}

}  // namespace furlo
