// A day's data file for the whole-program tests: race 1 at PEN of three horses,
// one with three past races, one with one, one with none.
#pragma once

#include <string>

namespace furlo::datafile::test {

std::string threeHorseDay();

}  // namespace furlo::datafile::test
