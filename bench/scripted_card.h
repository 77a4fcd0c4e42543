// The day's card the benchmark plays: every step a screen to wait for and
// the keys to type then. Data only; measurements.h plays it.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Step {
    enum class Kind {
        Prompt,     // wait for the prompt at the cursor, type the answer and Enter
        IntoPause,  // wait for the text, let the pause begin, type the keys unwatched
        KeyPause,   // wait for the text, press a key
    };
    Kind kind = Kind::Prompt;
    std::string expect;
    std::string answer;
    std::string context;  // text that must also be on the screen, when not empty
};

struct Script {
    std::vector<Step> steps;

    void ask(std::string expect, std::string answer, std::string context = {});
    void intoPause(std::string expect, std::string keys);
    void keyPause(std::string context = {});
};

extern const char* const kPressAnyKey;
extern const char* const kFarewell;

// Two races of 15 horses: every path of the form interview, rated races of
// every distance, a report printed.
Script dayCard();

// `races` races of 15 horses, as the day's card plays them turn about, the
// last one not followed by another: a long card for taking answers back.
Script longCard(int races);

}  // namespace bench
