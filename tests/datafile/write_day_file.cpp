// Writes the whole-program tests' day file (day_file.h) to the path given, for
// the tests that are not C++ (the page's in a browser).
#include <cstdio>
#include <fstream>

#include "datafile/day_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_day_file OUT\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << furlo::datafile::test::threeHorseDay();
    out.close();
    return out ? 0 : 1;
}
