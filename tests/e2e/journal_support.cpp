/*
 * Builds scripted interviews as lists of steps, plays them against the program in a tmux session
 * and checks the screens, journals and exit results it leaves. A card is put together from shared
 * pieces, then either played a step at a time, waiting for each question before answering it, or
 * turned into the text its journal should hold. Captured screens are compared by text and cursor,
 * then cell by cell. The fixture gives a test its own folder and points the program's state and
 * printer there, through tmux or through a plain spawn with no terminal.
 */
#include "e2e/journal_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "e2e/scenario.h"

extern char** environ;

namespace furlo::e2e {

namespace fs = std::filesystem;

// The empty prompt is what marks a step as a key wait; the space is the key that give() sends for
// it.
Step keyWait() { return Step{"", " "}; }

namespace {

// Raced lately on dirt, won by more than 3 lengths, not ahead at the first
// call: a Big Win, rated on one five-furlong race.
std::vector<Step> firstRace() {
    // Ends at the print question, so each card adds what follows. The take-back tests pick steps
    // by position (9 is the win question, 14 the first time), so a step put in or taken out here
    // shifts their numbers too.
    return {
        keyWait(),
        {kTrackQuestion, "belmont"},
        {kDateQuestion, "June 1st"},
        {kRaceNumberQuestion, "5"},
        {kRaceLengthQuestion, "4"},
        {kNameQuestion, "secretariat"},
        {"Has this horse raced within the past 28 days (y/n)", "y"},
        {"Is the surface for today's race (1) dirt or (2) turf", "1"},
        {"Was the surface for this horse's last race (1) dirt or (2) turf", "1"},
        {"Did SECRETARIAT win its last race (y/n)", "y"},
        {"Was the win by more than 3 lengths (y/n)", "y"},
        {"call (y/n)", "n", "ahead by more than 1 length at the first"},
        keyWait(),
        {kRatedDistanceQuestion, "2"},
        {kFirstTimeQuestion, "45.3"},
        {"Time at end of race (in seconds and fifths)", "58.0"},
        {"Lengths behind leader after 4 furlongs", "1"},
        {"Lengths behind leader at end of race", "1"},
        {kAnotherRatedRace, "n"},
        {kEarlySpeedCall, "y", "within 2 lengths of the lead"},
        keyWait(),
        {kAnotherHorse, "n"},
        {kPrintQuestion, "y"},
    };
}

// Raced lately on dirt, every last-race test failed.
std::vector<Step> dismissal(const std::string& capitals) {
    // Two of these prompts end in the same words, "behind the leader (y/n)"; the gain of 5 or of 3
    // in `shows` tells them apart. `capitals` must be the name as the questions print it, in upper
    // case, while the card types it in lower case.
    return {
        {"Has this horse raced within the past 28 days (y/n)", "y"},
        {"Is the surface for today's race (1) dirt or (2) turf", "1"},
        {"Was the surface for this horse's last race (1) dirt or (2) turf", "1"},
        {"Did " + capitals + " win its last race (y/n)", "n"},
        {"behind the leader (y/n)", "n", "make a gain of 5"},
        {"Did " + capitals + " finish second in its last race (y/n)", "n"},
        {"two calls of its last race (y/n)", "n"},
        {"any two successive calls (y/n)", "n"},
        {"point in its last race (y/n)", "n"},
        {"behind the leader (y/n)", "n", "make a gain of 3"},
        {"", " ", "just isn't qualified on form"},
    };
}

// `first` is taken by value, so the caller's list stays as it was and calls can be nested.
std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

}  // namespace

std::vector<Step> oneRaceCard() {
    std::vector<Step> card = firstRace();
    card.push_back({kAnotherRace, "n"});
    return card;
}

// firstRace() has 23 steps, so this is 22. It holds for twoRaceCard() as well, since that card
// opens with the same race.
std::size_t printStep() { return firstRace().size() - 1; }

std::vector<Step> twoRaceCard() {
    // The second race starts at its number: no title wait, track or date comes again. The print
    // question found by printStep() is that of the first race.
    return then(then(firstRace(), {{kAnotherRace, "y"},
                                   {kRaceNumberQuestion, "7"},
                                   {kRaceLengthQuestion, "9"},
                                   {kNameQuestion, "war admiral"}}),
                then(dismissal("WAR ADMIRAL"),
                     {{kAnotherHorse, "n"}, {kPrintQuestion, "y"}, {kAnotherRace, "n"}}));
}

std::vector<Step> shortCard(const std::string& track) {
    return then(then({keyWait(),
                      {kTrackQuestion, track},
                      {kDateQuestion, "June 1st"},
                      {kRaceNumberQuestion, "3"},
                      {kRaceLengthQuestion, "4"},
                      {kNameQuestion, "sea biscuit"}},
                     dismissal("SEA BISCUIT")),
                {{kAnotherHorse, "n"}, {kPrintQuestion, "n"}, {kAnotherRace, "n"}});
}

// Compares the whole prompt, not its ending, and ignores `shows`, so of two steps with the same
// prompt the earlier is found.
std::size_t stepAsking(const std::vector<Step>& steps, const std::string& prompt) {
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].prompt == prompt) return i;
    ADD_FAILURE() << "no step asks \"" << prompt << "\"";
    // ADD_FAILURE does not stop the test, so a caller goes on with this value; it is one past the
    // last step and must not be used as an index.
    return steps.size();
}

std::string answersText(const std::vector<Step>& steps, std::size_t from, std::size_t to) {
    std::string text;
    // The default `to` is the largest size_t, cut down here to the number of steps. Steps 0 to 2
    // of oneRaceCard() give "\nbelmont\n": the key wait's space is left out and its line stays
    // empty.
    for (std::size_t i = from; i < std::min(to, steps.size()); ++i)
        text += (steps[i].keyWait() ? std::string() : steps[i].answer) + "\n";
    return text;
}

namespace {

// The number of columns of a row's text.
std::size_t columns(const std::string& text) {
    std::size_t n = 0;
    // Steps from one character's first byte to the next, so a character of several bytes counts as
    // one column.
    for (std::size_t i = 0; i < text.size(); i += utf8Length(static_cast<unsigned char>(text[i])))
        ++n;
    return n;
}

}  // namespace

bool keyWaitAtCursor(const Pane& pane) {
    // Rows and columns count from 1 here, and row 0 means the text is not on the screen.
    const int r = rowWith(pane.rows, kPressAnyKeyText);
    if (r == 0) return false;
    // The title waits with the cursor in its box; the dialogue's waits on the next row.
    return pane.cursor == std::make_pair(r + 1, 1) ||
           (r == 23 && pane.cursor == std::make_pair(20, 65));
}

bool typedAtCursor(const Pane& pane, const std::string& prompt, const std::string& typed) {
    std::string wanted = prompt;
    // Some prompts are written with their question mark and some without; dropping it first leaves
    // exactly one in the wanted text.
    if (wanted.ends_with("?")) wanted.pop_back();
    wanted += "? " + typed;
    const std::string text = row(pane.rows, pane.cursor.first);
    // The cursor stands one column past the typed text, hence the minus 1: at column 21, the first
    // 20 columns must end with the question and answer. The second test refuses text beyond the
    // cursor, so an answer whose cursor was moved back into it does not match.
    return firstColumns(text, pane.cursor.second - 1).ends_with(wanted) &&
           columns(text) <= static_cast<std::size_t>(pane.cursor.second - 1);
}

void awaitStep(TmuxSession& s, const Step& step, std::source_location where) {
    // Tested on the same pane as the cursor, so both must hold at one moment. `where` is passed on
    // so that a failure can point at the caller's line.
    const auto shown = [&](const Pane& pane) {
        return step.shows.empty() || rowWith(pane.rows, step.shows) > 0;
    };
    if (step.keyWait()) {
        awaitPane(
            s, [&](const Pane& pane) { return keyWaitAtCursor(pane) && shown(pane); },
            "a key wait" + (step.shows.empty() ? "" : " after \"" + step.shows + "\""), kWaitLimit,
            where);
    } else {
        awaitPane(
            s, [&](const Pane& pane) { return promptAtCursor(pane, step.prompt) && shown(pane); },
            "the prompt \"" + step.prompt + "\" at the cursor" +
                (step.shows.empty() ? "" : " under \"" + step.shows + "\""),
            kWaitLimit, where);
    }
}

void give(TmuxSession& s, const Step& step) {
    if (!step.answer.empty()) s.type(step.answer);
    // A key wait ends at the key itself; an Enter after it would be left over for the next
    // question. A question with an empty answer still gets its Enter.
    if (!step.keyWait()) s.press("Enter");
}

void play(TmuxSession& s, const std::vector<Step>& steps, std::size_t from, std::size_t to,
          std::source_location where) {
    // `to` is not cut down as in answersText(), so it must not exceed the number of steps. The
    // last answer is sent without waiting for its effect; a caller that looks at the screen next
    // has to await the following step first.
    for (std::size_t i = from; i < to; ++i) {
        awaitStep(s, steps[i], where);
        give(s, steps[i]);
    }
}

// The pane and the escaped text are read one after the other, so the screen must have settled
// before the call or the two may differ.
Shot capture(TmuxSession& s) { return Shot{s.pane(), s.escaped()}; }

void awaitShot(TmuxSession& s, const Shot& shot, const std::string& what,
               std::source_location where) {
    awaitPane(
        s,
        [&](const Pane& pane) {
            // Colours are left out of the wait; expectSameShot() compares them.
            return pane.rows == shot.pane.rows && pane.cursor == shot.pane.cursor;
        },
        what + ":\n" + joined(shot.pane.rows) + "cursor at row " +
            std::to_string(shot.pane.cursor.first) + ", column " +
            std::to_string(shot.pane.cursor.second),
        kWaitLimit, where);
}

void expectSameShot(const Shot& got, const Shot& want) {
    EXPECT_EQ(joined(got.pane.rows), joined(want.pane.rows));
    EXPECT_EQ(got.pane.cursor, want.pane.cursor);
    const auto a = parseEscaped(got.escaped);
    const auto b = parseEscaped(want.escaped);
    // The loops take their bounds from `a` and index `b` with them, so both shots must come from
    // panes of the same size.
    for (std::size_t r = 0; r < a.size(); ++r) {
        for (std::size_t c = 0; c < a[r].size(); ++c) {
            if (a[r][c] == b[r][c]) continue;
            ADD_FAILURE() << "row " << r + 1 << ", column " << c + 1 << ": \"" << a[r][c].ch
                          << "\" in " << a[r][c].fg << " on " << a[r][c].bg << ", wanted \""
                          << b[r][c].ch << "\" in " << b[r][c].fg << " on " << b[r][c].bg;
            // One differing cell is enough: a wrong colour over a whole screen would otherwise
            // report up to 2000 cells.
            return;
        }
    }
}

void JournalRuns::SetUp() {
    dir = tempDir();
    state = dir / "state";
    // The program gets `state` as XDG_STATE_HOME, and journalsIn() looks for journals in this
    // folder below it.
    folder = state / "furlomatic";
    paper = dir / "paper.txt";
}

// Sessions held in a test's local variables are gone by now, as the test body ends before TearDown
// runs.
void JournalRuns::TearDown() { fs::remove_all(dir); }

std::unique_ptr<TmuxSession> JournalRuns::start(const std::vector<std::string>& args,
                                                const std::string& errName,
                                                const std::map<std::string, std::string>& env,
                                                const std::vector<std::string>& launcher) {
    Options options{.cols = 80,
                    .rows = 25,
                    .env = {{"FURLOMATIC_PRINTER", paper.string()},
                            {"XDG_STATE_HOME", state.string()}}};
    // Applied after the defaults, so a test can replace the printer or state folder, as TwoRuns
    // does to keep two runs apart.
    for (const auto& [name, value] : env) options.env[name] = value;
    // The shell execs the program: the pid the harness reads stays the program's.
    std::vector<std::string> argv = {"sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh",
                                     (dir / errName).string()};
    // The shell takes the second "sh" as $0 and the error file as $1; after the shift, "$@" is the
    // launcher, the program and its arguments. Only standard error is redirected, so input and
    // output stay on the tmux terminal. The file is emptied at each start with the same name.
    argv.insert(argv.end(), launcher.begin(), launcher.end());
    argv.push_back(furlomaticPath());
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<TmuxSession>(argv, options);
}

std::string JournalRuns::said(const std::string& errName) const { return readAll(dir / errName); }

JournalRuns::Finished JournalRuns::runWithoutTerminal(const std::vector<std::string>& args,
                                                      const std::map<std::string, std::string>& env,
                                                      int stdoutFd) {
    std::map<std::string, std::string> settings = {{"FURLOMATIC_PRINTER", paper.string()},
                                                   {"XDG_STATE_HOME", state.string()}};
    // The program under test first on PATH, as in tmux: its hints name it `furlomatic`.
    const char* path = std::getenv("PATH");
    settings["PATH"] = fs::path(furlomaticPath()).parent_path().string() + ':' +
                       (path != nullptr ? path : "/usr/bin:/bin");
    // Comes last, so `env` can override even the PATH just built.
    for (const auto& [name, value] : env) settings[name] = value;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Inherited entries that `settings` also names are dropped, so no name is given twice with
        // different values. FURLOMATIC_DEV is not inherited from the developer's shell, but a test
        // can still set it through `env`.
        if (!settings.contains(name) && name != "FURLOMATIC_DEV") envStrings.push_back(entry);
    }
    for (const auto& [name, value] : settings) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers reach into the strings of `envStrings`, which must not change or go away
    // before the spawn. The list has to end in a null pointer, as does `argp` below.
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv = {furlomaticPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);

    const fs::path out = dir / "no-terminal.out", err = dir / "no-terminal.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The file actions are carried out in the child in the order added, so the test's own
    // descriptors are left alone.
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    // posix_spawn runs the path as given, without searching PATH, and returns the error number
    // itself instead of setting errno.
    const int rc = posix_spawn(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Finished finished;
    if (rc != 0) {
        ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(rc);
        // The status is still -1 here, which no exit code or signal can produce below.
        return finished;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is tried again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal is told as a shell tells it: SIGTERM, 15, gives 143.
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (stdoutFd < 0) finished.out = readAll(out);
    finished.err = readAll(err);
    return finished;
}

std::vector<fs::path> JournalRuns::journals() const { return journalsIn(state); }

std::vector<fs::path> JournalRuns::journalsIn(const fs::path& stateHome) const {
    std::vector<fs::path> found;
    std::error_code ec;
    // With `ec`, a folder that does not exist yields an empty list instead of an exception. Every
    // entry is taken, whatever its name, so a stray file shows up in a test's count.
    for (const auto& entry : fs::directory_iterator(stateHome / "furlomatic", ec))
        found.push_back(entry.path());
    // Directory order is unspecified. Journal names start with a fixed-width time stamp, so
    // sorting by name also puts them in order of time.
    std::sort(found.begin(), found.end());
    return found;
}

fs::path JournalRuns::writeFile(const std::string& name, const std::string& text) const {
    const fs::path path = dir / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string journalAnswers(const fs::path& journal) {
    std::string answers;
    std::istringstream lines(readAll(journal));
    // A key wait's line begins with the tab and so becomes an empty line, which makes the result
    // directly comparable with answersText(). A line without a tab is kept whole.
    for (std::string line; std::getline(lines, line);)
        answers += line.substr(0, line.find('\t')) + "\n";
    return answers;
}

void expectTerminalUntouched(TmuxSession& s) {
    // 25 empty rows, the height start() gives the terminal.
    EXPECT_EQ(joined(s.lines()), joined(std::vector<std::string>(25)));
    EXPECT_EQ(s.format("#{alternate_on}"), "0");
    // Without this, two empty readings would count as equal modes.
    EXPECT_FALSE(s.ttyModesBefore().empty());
    EXPECT_EQ(s.ttyModesAfter(), s.ttyModesBefore());
}

std::string finishedJournal(const std::vector<fs::path>& journals) {
    // The size is tested first, so journals[0] is not touched when the list is empty.
    if (journals.size() != 1 || !isFinishedName(journals[0].filename().string())) {
        std::string names;
        for (const fs::path& j : journals) names += " " + j.filename().string();
        ADD_FAILURE() << "wanted one finished journal, found:" << names;
        return {};
    }
    return journalAnswers(journals[0]);
}

namespace {

// card-YYYYMMDDTHHMMSS.UUUUUUZ, then `rest`.
bool isJournalName(const std::string& name, const std::string& rest) {
    const std::string stamp = "card-########T######.######Z";  // #: a digit
    // The length check keeps name[i] within the name in the loop below. The stamp has 28
    // characters, so a finished name has 41 and an unfinished one 32.
    if (name.size() != stamp.size() + rest.size() || !name.ends_with(rest)) return false;
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (stamp[i] == '#' ? !digit : name[i] != stamp[i]) return false;
    }
    return true;
}

}  // namespace

bool isFinishedName(const std::string& name) { return isJournalName(name, "-finished.txt"); }

// A finished name also ends in ".txt", but its length rules it out here, so no name passes both
// tests.
bool isUnfinishedName(const std::string& name) { return isJournalName(name, ".txt"); }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character on, not after the match, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace furlo::e2e
