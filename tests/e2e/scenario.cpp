/*
 * Drives the program in a terminal session by waiting for screen text, typing the next keys and
 * comparing rows with expected text. The longer steps are built from the shorter ones, so reaching
 * the print question runs through the title, track, date, race and horse in turn. They share one
 * session, which restartWith creates from a temporary directory that SetUp must have made first. A
 * step expects the screen its predecessor left, so calling steps out of order makes a wait give
 * up.
 */
#include "e2e/scenario.h"

#include <fstream>
#include <sstream>

namespace furlo::e2e {

std::string tooSmallNotice(int cols, int rows) {
    return "Furlomatic needs a terminal of at least 80 x 24; this one is " + std::to_string(cols) +
           " x " + std::to_string(rows) + ".";
}

std::string repeat(const std::string& piece, int n) {
    // Counts pieces, not bytes: a box character takes several bytes in UTF-8, so the string
    // constructor that repeats a single char could not build these rows. Zero or a negative n
    // gives an empty string.
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened adds nothing here, so a missing file reads as an empty string.
    text << in.rdbuf();
    return text.str();
}

std::string atColumn(int column, const std::string& text) {
    // Column 20 gives 19 spaces. Column 0 would turn -1 into a huge unsigned length and throw.
    return std::string(static_cast<std::size_t>(column - 1), ' ') + text;
}

void expectRows(const std::vector<std::string>& rows, int first,
                const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int r = first + static_cast<int>(i);
        EXPECT_EQ(row(rows, r), expected[i]) << "row " << r << "\n" << joined(rows);
    }
}

void expectFrame(const std::vector<std::string>& rows) {
    EXPECT_EQ(row(rows, 1), kHeader1);
    EXPECT_EQ(row(rows, 2), kHeader2);
    EXPECT_EQ(row(rows, 3), kHeader3);
    EXPECT_EQ(row(rows, 4), "");
    EXPECT_EQ(row(rows, 20), "");
    EXPECT_EQ(row(rows, 21), kHeader1);
    EXPECT_EQ(row(rows, 22), kVersion2);
    EXPECT_EQ(row(rows, 23), kHeader3);
}

void Scenario::SetUp() {
    dir = tempDir();
    paper = std::filesystem::path(dir) / "paper.txt";
    restartWith({});
}

void Scenario::TearDown() {
    // The session goes first, because its program was given a printer file inside this directory.
    session.reset();
    std::filesystem::remove_all(dir);
}

void Scenario::restartWith(const std::map<std::string, std::string>& env) {
    session.reset();
    Options options{.cols = 80, .rows = 25, .env = {{"FURLOMATIC_PRINTER", paper.string()}}};
    // Assigned after the default, so a caller's FURLOMATIC_PRINTER replaces the temporary file.
    for (const auto& [name, value] : env) options.env[name] = value;
    session = std::make_unique<TmuxSession>(std::vector<std::string>{furlomaticPath()}, options);
}

void Scenario::waitFor(const std::string& text, std::source_location where) {
    // Passing `where` on makes a failure point at the calling test instead of this helper.
    awaitText(*session, text, kWaitLimit, where);
}

void Scenario::waitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                         const std::string& what, std::source_location where) {
    awaitRows(*session, done, what, kWaitLimit, where);
}

void Scenario::waitForRow(int r, const std::string& text, std::source_location where) {
    waitUntil([&](const std::vector<std::string>& rows) { return row(rows, r) == text; },
              "row " + std::to_string(r) + " = \"" + text + "\"", where);
}

void Scenario::answer(const std::string& prompt, const std::string& text,
                      std::source_location where) {
    awaitPrompt(*session, prompt, where);
    session->type(text);
    session->press("Enter");
}

void Scenario::typeLines(const std::vector<std::string>& answers) {
    for (const std::string& a : answers) {
        // An empty answer is Enter alone.
        if (!a.empty()) session->type(a);
        session->press("Enter");
    }
}

void Scenario::expectExit(int status, std::source_location where) {
    // The qualification is needed: inside the class the plain name finds this member, which hides
    // the free function.
    e2e::expectExit(*session, status, where);
}

void Scenario::throughTitle() {
    waitFor(kPressAnyKeyText);
    session->type("x");
    waitFor(kTrackQuestion);
}

void Scenario::trackAndDate() {
    throughTitle();
    answer(kTrackQuestion, "belmont");
    answer(kDateQuestion, "June 1st");
}

void Scenario::raceStart(const std::string& number, const std::string& distance) {
    answer(kRaceNumberQuestion, number);
    answer(kRaceLengthQuestion, distance);
}

void Scenario::pressAnyKey() {
    waitFor(kPressAnyKeyText);
    session->type(" ");
}

void Scenario::toTheDismissal(const std::string& name, const std::string& capitals) {
    answer(kNameQuestion, name);
    // The name is typed as given but shown in capitals, so "sea biscuit" is awaited as "SEA
    // BISCUIT".
    waitFor("The first step is to determine whether " + capitals + " is");
    typeLines(kDismissingFormAnswers);
    waitFor("just isn't qualified on form");
}

void Scenario::dismissedHorse(const std::string& name, const std::string& capitals) {
    toTheDismissal(name, capitals);
    pressAnyKey();
    awaitPrompt(*session, kAnotherHorse);
}

void Scenario::raceOfOneDismissedHorse(const std::string& name, const std::string& capitals) {
    trackAndDate();
    raceStart("3", "4");
    dismissedHorse(name, capitals);
    // dismissedHorse leaves this question unanswered at the cursor, so the wait repeated here
    // succeeds at once.
    answer(kAnotherHorse, "n");
}

void Scenario::toThePrintQuestion(const std::string& name, const std::string& capitals) {
    raceOfOneDismissedHorse(name, capitals);
    awaitPrompt(*session, kPrintQuestion);
}

void Scenario::enterHorse(const std::string& name, const std::vector<std::string>& formAnswers) {
    answer(kNameQuestion, name);
    waitFor("The first step is to determine whether ");
    typeLines(formAnswers);
}

void Scenario::rateRace(const std::string& code, const std::vector<std::string>& figures) {
    answer(kRatedDistanceQuestion, code);
    waitFor(kFirstTimeQuestion);
    typeLines(figures);
}

}  // namespace furlo::e2e
