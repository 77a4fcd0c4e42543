#include "e2e/scenario.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

namespace furlo::e2e {

const std::string kHeader1 = "╔" + repeat("═", 78) + "╗";
const std::string kHeader2 = "║" + repeat("░", 32) + "  Furlomatic  " + repeat("░", 32) + "║";
const std::string kHeader3 = "╚" + repeat("═", 78) + "╝";
const std::string kVersion2 = "║" + repeat("░", 32) + "  Version 1.4  " + repeat("░", 31) + "║";
const std::string kPressAnyKeyText = "Press any key when you are ready to continue...";

std::string joined(const std::vector<std::string>& rows) {
    std::string all;
    for (std::size_t i = 0; i < rows.size(); ++i)
        all += std::to_string(i + 1) + "|" + rows[i] + "\n";
    return all;
}

std::string row(const std::vector<std::string>& rows, int r) {
    return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r - 1)]
                                                        : "";
}

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string atColumn(int column, const std::string& text) {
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

std::optional<long> cpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    long utime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) return utime + std::stol(field);
    }
    return std::nullopt;
}

void expectIdleForASecond(int pid) {
    const std::optional<long> before = cpuTicks(pid);
    ASSERT_TRUE(before) << "process " << pid << " is gone";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::optional<long> after = cpuTicks(pid);
    ASSERT_TRUE(after) << "process " << pid << " ended while it should wait";
    EXPECT_LT(*after - *before, 20) << "busy while waiting";
}

void expectTerminalRestored(TmuxSession& s) {
    EXPECT_EQ(s.format("#{alternate_on}"), "0");
    EXPECT_EQ(s.format("#{cursor_flag}"), "1") << "cursor hidden";
    EXPECT_FALSE(s.ttyModesBefore().empty());
    EXPECT_EQ(s.ttyModesAfter(), s.ttyModesBefore());
}

void Scenario::SetUp() {
    dir = tempDir();
    paper = std::filesystem::path(dir) / "paper.txt";
    restartWith({});
}

void Scenario::TearDown() {
    session.reset();
    std::filesystem::remove_all(dir);
}

void Scenario::restartWith(const std::map<std::string, std::string>& env) {
    session.reset();
    Options options{.cols = 80, .rows = 25, .env = {{"FURLOMATIC_PRINTER", paper.string()}}};
    for (const auto& [name, value] : env) options.env[name] = value;
    session = std::make_unique<TmuxSession>(std::vector<std::string>{furlomaticPath()}, options);
}

void Scenario::waitFor(const std::string& text) {
    ASSERT_TRUE(session->waitForText(text)) << "waiting for: " << text << "\n"
                                            << joined(session->lines());
}

void Scenario::waitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                         const std::string& what) {
    ASSERT_TRUE(session->waitFor(done)) << "waiting for: " << what << "\n"
                                        << joined(session->lines());
}

void Scenario::waitForRow(int r, const std::string& text) {
    waitUntil([&](const std::vector<std::string>& rows) { return row(rows, r) == text; },
              "row " + std::to_string(r) + " = \"" + text + "\"");
}

void Scenario::answer(const std::string& prompt, const std::string& text) {
    waitFor(prompt);
    session->type(text);
    session->press("Enter");
}

void Scenario::typeLines(const std::vector<std::string>& answers) {
    for (const std::string& a : answers) {
        if (!a.empty()) session->type(a);
        session->press("Enter");
    }
}

void Scenario::throughTitle() {
    waitFor(kPressAnyKeyText);
    session->type("x");
    waitFor("Track where today's race is being run?");
}

void Scenario::trackAndDate() {
    throughTitle();
    answer("Track where today's race is being run?", "belmont");
    answer("Today's date?", "June 1st");
}

void Scenario::raceStart(const std::string& number, const std::string& distance) {
    answer("Race number being handicapped?", number);
    answer("Length of the race being Handicapped?", distance);
}

void Scenario::pressAnyKey() {
    waitFor(kPressAnyKeyText);
    session->type(" ");
}

void Scenario::dismissedHorse(const std::string& name, const std::string& capitals) {
    answer("Name of Horse?", name);
    waitFor("The first step is to determine whether " + capitals + " is");
    typeLines({"y", "1", "1", "n", "n", "n", "n", "n", "n", "n"});
    waitFor("just isn't qualified on form");
    pressAnyKey();
    waitFor("Do you want to rate another horse in today's race (y/n)?");
}

void Scenario::enterHorse(const std::string& name, const std::vector<std::string>& formAnswers) {
    answer("Name of Horse?", name);
    waitFor("The first step is to determine whether ");
    typeLines(formAnswers);
}

void Scenario::rateRace(const std::string& code, const std::vector<std::string>& figures) {
    answer("Length of race for which Ability Speed is being computed?", code);
    waitFor("Time after 4 furlongs (in seconds and fifths)?");
    typeLines(figures);
}

}  // namespace furlo::e2e
