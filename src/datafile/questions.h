// The dialogue's line questions as the proposer tells them apart: by the words
// of their prompt paragraphs, which hold the horse's name only in capitals.
#pragma once

#include <string_view>

namespace furlo::datafile {

enum class Asked {
    Other,
    Track,
    Date,
    RaceNumber,
    RaceDistance,
    HorseName,
    // The form interview, by question number.
    Form1,
    Form2,
    Form3,
    Form4,
    Form5,
    Form6,
    Form7,
    Form8,
    Form9,
    Form10,
    Form11,
    Form12,
    Form13,
    Form14,
    Form15,
    Form16,
    Form17,
    Form18,
    Form19,
    Form20,
    Form21,
    Form22,
    Form23,
    RatedDistance,
    FirstTime,
    SecondTime,
    LengthsAt4,
    SecondLengths,
    AnotherRatedRace,
    EarlySpeedWithin2,
    EarlySpeedWithin5,
    AnotherHorse,
    AnotherRace,
    Print,
};

Asked classify(std::string_view question);

}  // namespace furlo::datafile
