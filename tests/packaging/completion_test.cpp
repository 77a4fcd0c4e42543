// The bash completion script, called as bash calls it: COMP_WORDS and COMP_CWORD set, the
// function found through `complete -p furlomatic`, in a home of its own with kept cards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Sources the script, goes to the working folder, then completes the words after it.
constexpr const char* kDriver = R"(
source "$1" || exit 90
cd "$2" || exit 91
registered=$(complete -p furlomatic) || exit 92
[[ $registered =~ -F\ ([^ ]+) ]] || exit 93
function=${BASH_REMATCH[1]}
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
"$function" furlomatic "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
for reply in "${COMPREPLY[@]}"; do printf '%s\n' "$reply"; done
)";

// What one run of bash gave back. The status stays -1 when the pipe or the spawn fails, which no
// exit code can equal, so a run that never happened is not taken for one that offered nothing.
struct Completion {
    int status = -1;
    std::vector<std::string> replies;  // sorted, duplicates kept
    std::string errors;
};

// Reads until no write end of the pipe is open any more: read then gives 0 and the loop stops, as
// it does on an error's -1. A caller still holding a write end of its own would wait here for
// ever, so complete closes its copy first.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// Each test gets a fresh tree: root_ holds the home with its state folder and, beside it, the
// folder the driver works in. The expected replies list the names made here, so a new file in
// cards_ or work_ changes the wanted lists of several tests; files that one test needs are made in
// that test.
class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the real name over the X's in place, so it needs a writable string, and
        // root_ is taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "furlo-completion-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // A blank in the home shows a card path split into two replies.
        home_ = root_ / "the home";
        cards_ = home_ / ".local" / "state" / "furlomatic";
        work_ = root_ / "work";
        fs::create_directories(cards_);
        fs::create_directories(work_);
        touch(cards_ / "card-20261224T171151.123456Z.txt");
        touch(cards_ / "card-20261223T090000.000001Z-finished.txt");
        // Three things that are no kept card: another name, a name that goes on after .txt, and a
        // folder named like a card. An empty word must not bring them up, but a typed path into
        // the state folder does.
        touch(cards_ / "notes.txt");
        touch(cards_ / "card-half.txt.swp");
        fs::create_directories(cards_ / "card-folder.txt");
        // Both begin with r, so the word r finds two files, and rac or rep one.
        touch(work_ / "race.txt");
        touch(work_ / "report.txt");
    }

    void TearDown() override { fs::remove_all(root_); }

    // The temporary stream closes at the end of the statement, so the file is on disk before bash
    // is started. Its folder has to exist already.
    static void touch(const fs::path& path) { std::ofstream(path) << "\n"; }

    // Kept cards are offered by full path, files of the working folder by bare name. The card's
    // name repeats the one in SetUp, and the two have to change together.
    std::string unfinished() const {
        return (cards_ / "card-20261224T171151.123456Z.txt").string();
    }
    std::string finished() const {
        return (cards_ / "card-20261223T090000.000001Z-finished.txt").string();
    }

    // Completes the last of `words` (the first is furlomatic); no stateHome leaves it unset.
    Completion complete(const std::vector<std::string>& words,
                        std::optional<std::string> stateHome = std::nullopt) const {
        // With -c, bash takes the word after the script text as $0, so driver only fills that
        // place; the completion script becomes $1 and the working folder $2. The driver shifts
        // those two away and completes what is left. For furlomatic --re, COMP_CWORD is 1 and the
        // function is given furlomatic, --re and the word before it, furlomatic again; so a case
        // needs two words at least.
        std::vector<std::string> args = {"bash",  "--noprofile", "--norc",          "-c",
                                         kDriver, "driver",      COMPLETION_SCRIPT, work_.string()};
        args.insert(args.end(), words.begin(), words.end());
        // Built from nothing rather than copied, so an XDG_STATE_HOME or a locale of whoever runs
        // the tests cannot reach the script.
        std::vector<std::string> env = {"HOME=" + home_.string(), "LC_ALL=C"};
        // For commands run inside bash; posix_spawnp looks for bash itself along this process's
        // own PATH.
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        // An optional holding an empty string still adds the variable, which keeps set but empty
        // apart from unset.
        if (stateHome) env.push_back("XDG_STATE_HOME=" + *stateHome);
        // The pointers lead into the strings of args and env, so neither vector may change from
        // here to the spawn. Both lists must end in a null pointer.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        // Errors go to a file and not to a second pipe: stdout is read to its end first, and a
        // child blocked on a full error pipe would never reach that end. The file lies outside
        // work_, or it would be offered as a reply itself; O_TRUNC empties it between the runs of
        // one test.
        const fs::path errors = root_ / "stderr";
        int out[2];
        Completion result;
        if (::pipe(out) != 0) return result;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        // The error number is returned, not left in errno; anything but 0 means there is no child
        // to wait for.
        const int spawned = posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            return result;
        }
        // Read before waiting: a child whose replies fill the pipe blocks until they are read, and
        // waiting first would then never end.
        std::istringstream lines(readAll(out[0]));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A death by signal becomes 128 plus its number, as in a shell: signal 15 gives 143. The
        // driver's own codes tell which step failed: 90 sourcing, 91 changing folder, 92 no
        // registration, 93 a registration without -F.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // An empty COMPREPLY prints nothing and gives no replies, while an empty reply would come
        // out as an empty string. Blanks within a line are kept, so a card path is compared whole.
        for (std::string line; std::getline(lines, line);) result.replies.push_back(line);
        // The tests check what is offered, not in which order. Duplicates stay, so an option
        // offered twice makes the lists differ.
        std::sort(result.replies.begin(), result.replies.end());
        std::ifstream in(errors);
        result.errors.assign(std::istreambuf_iterator<char>(in), {});
        return result;
    }

    fs::path root_, home_, cards_, work_;
};

// Status 0 shows that the driver reached its end; the completion function's own return value is
// not looked at. Errors must be empty as well, since a complaint printed during completion would
// land in the user's prompt.
void expectReplies(const Completion& got, const std::vector<std::string>& want,
                   const std::string& line) {
    EXPECT_EQ(got.status, 0) << line;
    EXPECT_EQ(got.errors, "") << line;
    std::vector<std::string> sortedWant = want;
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(got.replies, sortedWant) << line;
}

// Names the case in a failure message. The quotes keep an empty last word visible, as ''.
std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + ("'" + w + "'");
    return line;
}

TEST_F(CompletionTest, OptionsAreOfferedByPrefixAndOnceEach) {
    // What -- brings up on a fresh line. The short -h and -V do not begin with two dashes, so they
    // come only for - or an empty word. --json, --xlsx and --output wait for --results, and
    // --no-open for --web.
    const std::vector<std::string> all = {"--resume",  "--answers", "--no-journal", "--list",
                                          "--results", "--printer", "--no-notes",   "--pp",
                                          "--web",     "--help",    "--version"};
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> want;
    };
    // Bash by default breaks words at =, so --answers=race.txt can arrive as three words,
    // --answers, = and race.txt; cases give it both that way and as one word. Either way --answers
    // counts as given, which takes it off the list together with --resume, --list and --results.
    const std::vector<Case> cases = {
        {{"furlomatic", ""},
         {"--resume", "--answers", "--no-journal", "--list", "--results", "--printer", "--no-notes",
          "--pp", "--web", "--help", "-h", "--version", "-V"}},
        {{"furlomatic", "--"}, all},
        {{"furlomatic", "-"},
         {"--resume", "--answers", "--no-journal", "--list", "--results", "--printer", "--no-notes",
          "--pp", "--web", "--help", "-h", "--version", "-V"}},
        {{"furlomatic", "--re"}, {"--resume", "--results"}},
        {{"furlomatic", "--no"}, {"--no-journal", "--no-notes"}},
        {{"furlomatic", "--no-notes", "--no"}, {"--no-journal"}},
        {{"furlomatic", "--no-notes", "--l"}, {}},
        {{"furlomatic", "--x"}, {}},
        // An option already given is not offered again, in either spelling of its value, nor
        // one refused beside it: --list and --results go with no option of the dialogue.
        {{"furlomatic", "--no-journal", "--"},
         {"--resume", "--answers", "--printer", "--no-notes", "--pp", "--web", "--help",
          "--version"}},
        {{"furlomatic", "--answers", "race.txt", "--"},
         {"--no-journal", "--printer", "--no-notes", "--pp", "--web", "--help", "--version"}},
        {{"furlomatic", "--answers=race.txt", "--"},
         {"--no-journal", "--printer", "--no-notes", "--pp", "--web", "--help", "--version"}},
        {{"furlomatic", "--answers", "=", "race.txt", "--"},
         {"--no-journal", "--printer", "--no-notes", "--pp", "--web", "--help", "--version"}},
        // --web's address is its value, not a file.
        {{"furlomatic", "--web", "127.0.0.1:8080", "--"},
         {"--resume", "--answers", "--no-journal", "--printer", "--no-notes", "--pp", "--no-open",
          "--help", "--version"}},
        {{"furlomatic", "--web", "--l"}, {}},
        {{"furlomatic", "--list", "--w"}, {}},
        {{"furlomatic", "--results", "--w"}, {}},
        {{"furlomatic", "--printer", "--pp", "lp", "--re"}, {"--resume"}},
        {{"furlomatic", "--resume", "--a"}, {}},
        // After an answers file, a word that is no option's value is an option.
        {{"furlomatic", "--answers", "race.txt", ""},
         {"--no-journal", "--printer", "--no-notes", "--pp", "--web", "--help", "-h", "--version",
          "-V"}},
        // --list goes with no other option but the help and the version.
        {{"furlomatic", "--list", ""}, {"--help", "-h", "--version", "-V"}},
        {{"furlomatic", "--list", "--"}, {"--help", "--version"}},
        // --json belongs to --results alone, which plays its files with no journal and no
        // printer.
        {{"furlomatic", "--results", "--"},
         {"--help", "--version", "--json", "--xlsx", "--output"}},
        {{"furlomatic", "--results", "--p"}, {}},
        {{"furlomatic", "--results", "--no"}, {}},
        {{"furlomatic", "--results", "race.txt", "--l"}, {}},
        // - is standard input, once.
        {{"furlomatic", "--results", "-"},
         {"-", "--help", "-h", "--version", "-V", "--json", "--xlsx", "--output", "-o"}},
        {{"furlomatic", "--results", "-", "-"},
         {"--help", "-h", "--version", "-V", "--json", "--xlsx", "--output", "-o"}},
        {{"furlomatic", "--results", "--j"}, {"--json"}},
        {{"furlomatic", "--results", "--json", "--j"}, {}},
        {{"furlomatic", "--j"}, {}},
        // One format: --json and --xlsx exclude each other; -o is --output given.
        {{"furlomatic", "--results", "--json", "--"}, {"--help", "--version", "--output"}},
        {{"furlomatic", "--results", "--xlsx", "-o", "c.xlsx", "--"}, {"--help", "--version"}},
        {{"furlomatic", "--results", "--output=c.csv", "-"},
         {"-", "--help", "-h", "--version", "-V", "--json", "--xlsx"}},
        // A word taken as a value is not an option given, nor the end of the options.
        {{"furlomatic", "--results", "--output", "--json", "--"},
         {"--help", "--version", "--json", "--xlsx"}},
        {{"furlomatic", "--results", "-o", "--", "--"},
         {"--help", "--version", "--json", "--xlsx"}},
        {{"furlomatic", "--x"}, {}},
        {{"furlomatic", "--results", "--x"}, {"--xlsx"}},
        // An option word after --resume is an option, not its journal.
        {{"furlomatic", "--resume", "--no"}, {"--no-journal", "--no-notes"}},
        // --no-open only once --web is given.
        {{"furlomatic", "--web", "--no"}, {"--no-journal", "--no-notes", "--no-open"}},
        {{"furlomatic", "--web", "--no-open", "--no"}, {"--no-journal", "--no-notes"}},
        {{"furlomatic", "--w"}, {"--web"}},
        {{"furlomatic", "--web", "--w"}, {}},
        // The data file goes with the dialogue: once, in either spelling, not with --list.
        {{"furlomatic", "--p"}, {"--printer", "--pp"}},
        {{"furlomatic", "--pp", "day.DRF", "--p"}, {"--printer"}},
        {{"furlomatic", "--past-performances", "day.DRF", "--p"}, {"--printer"}},
        {{"furlomatic", "--past-performances=day.DRF", "--p"}, {"--printer"}},
        {{"furlomatic", "--pp", "=", "day.DRF", "--p"}, {"--printer"}},
        {{"furlomatic", "--pp", "day.DRF", "--l"}, {}},
        {{"furlomatic", "--pp", "day.DRF", "--re"}, {"--resume"}},
        {{"furlomatic", "--list", "--p"}, {}},
    };
    for (const Case& c : cases) expectReplies(complete(c.words), c.want, joined(c.words));
}

TEST_F(CompletionTest, FileOptionsOfferTheKeptCardsAndFiles) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> want;
    };
    // A typed path is offered back as it was begun, so these replies carry the same folder in
    // front. card-2026 fits the two cards alone; card- also lets in the folder and the .swp file.
    // The cards could be found both as kept cards and as paths, so a reply listed twice would show
    // here.
    const std::string folder = cards_.string() + "/";
    // Where = is a word of its own, the reply replaces only what follows it and is the bare
    // report.txt. Where --answers=rep is one word, the reply replaces all of it and has to repeat
    // the option: --answers=report.txt.
    const std::vector<Case> cases = {
        // A finished card cannot be resumed.
        {{"furlomatic", "--resume", ""}, {unfinished(), "race.txt", "report.txt"}},
        {{"furlomatic", "--no-journal", "--resume", ""}, {unfinished(), "race.txt", "report.txt"}},
        {{"furlomatic", "--answers", ""}, {unfinished(), finished(), "race.txt", "report.txt"}},
        {{"furlomatic", "--results", ""}, {unfinished(), finished(), "race.txt", "report.txt"}},
        {{"furlomatic", "--results", "--json", ""},
         {unfinished(), finished(), "race.txt", "report.txt"}},
        {{"furlomatic", "--results", "race.txt", ""},
         {unfinished(), finished(), "race.txt", "report.txt"}},
        {{"furlomatic", "--answers", "rac"}, {"race.txt"}},
        {{"furlomatic", "--results", "report.txt", "r"}, {"race.txt", "report.txt"}},
        // A printer is a file or device, never a card.
        {{"furlomatic", "--printer", ""}, {"race.txt", "report.txt"}},
        {{"furlomatic", "--printer", "rep"}, {"report.txt"}},
        // Where the results go: a file, never a card.
        {{"furlomatic", "--results", "--output", ""}, {"race.txt", "report.txt"}},
        {{"furlomatic", "--results", "-o", "rep"}, {"report.txt"}},
        {{"furlomatic", "--results", "--output", "=", "rep"}, {"report.txt"}},
        // A path into the state folder: its cards once each, and its other files.
        {{"furlomatic", "--answers", folder + "card-2026"}, {unfinished(), finished()}},
        {{"furlomatic", "--answers", folder + "card-"},
         {unfinished(), finished(), folder + "card-folder.txt", folder + "card-half.txt.swp"}},
        {{"furlomatic", "--answers", folder + "n"}, {folder + "notes.txt"}},
        // The value after '=': split into words as bash's word breaks do, and not split.
        {{"furlomatic", "--resume", "=", ""}, {unfinished(), "race.txt", "report.txt"}},
        {{"furlomatic", "--answers", "=", "rep"}, {"report.txt"}},
        {{"furlomatic", "--answers", "=", folder + "card-2026"}, {unfinished(), finished()}},
        {{"furlomatic", "--resume="},
         {"--resume=" + unfinished(), "--resume=race.txt", "--resume=report.txt"}},
        {{"furlomatic", "--answers=rep"}, {"--answers=report.txt"}},
        {{"furlomatic", "--no-journal=x"}, {}},
    };
    for (const Case& c : cases) expectReplies(complete(c.words), c.want, joined(c.words));
}

// SetUp's race.txt and report.txt are in the working folder too, and --pp must pass them over: the
// word r gives nothing. The ending counts in capitals or small letters, but .DRF.bak is another
// ending.
TEST_F(CompletionTest, TheDataFileOptionOffersDataFilesAndFolders) {
    touch(work_ / "PEN0821.DRF");
    touch(work_ / "sar0822.drf");
    touch(work_ / "PEN0821.DRF.bak");
    // A folder is offered so that the user can go on into it: days comes without a slash, and
    // days/ then gives the file inside with the folder in front.
    fs::create_directories(work_ / "days");
    touch(work_ / "days" / "BEL0901.DRF");
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {{"furlomatic", "--pp", ""}, {"PEN0821.DRF", "sar0822.drf", "days"}},
        {{"furlomatic", "--past-performances", "P"}, {"PEN0821.DRF"}},
        {{"furlomatic", "--pp", "days/"}, {"days/BEL0901.DRF"}},
        {{"furlomatic", "--pp", "r"}, {}},
        {{"furlomatic", "--pp=s"}, {"--pp=sar0822.drf"}},
        {{"furlomatic", "--past-performances=P"}, {"--past-performances=PEN0821.DRF"}},
        {{"furlomatic", "--pp", "=", "s"}, {"sar0822.drf"}},
        {{"furlomatic", "--web", "--resume", "--pp", "s"}, {"sar0822.drf"}},
    };
    for (const Case& c : cases) expectReplies(complete(c.words), c.want, joined(c.words));
}

TEST_F(CompletionTest, AfterTheEndOfTheOptionsEveryWordIsAFile) {
    // A name that looks like an option shows which side of -- a word is on. It is made in this
    // test alone, as the wanted lists of the others do not have it.
    touch(work_ / "-2.txt");
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> want;
    };
    // A second -- is no marker but the beginning of a file name, and as no file here begins with
    // it, nothing is offered.
    const std::vector<Case> cases = {
        {{"furlomatic", "--results", "--", ""},
         {unfinished(), finished(), "-2.txt", "race.txt", "report.txt"}},
        {{"furlomatic", "--results", "--", "-"}, {"-2.txt"}},
        {{"furlomatic", "--results", "--json", "race.txt", "--", "-2.txt", "--"}, {}},
        {{"furlomatic", "--resume", "--", "-"}, {"-2.txt"}},
        {{"furlomatic", "--resume", "--", ""}, {unfinished(), "-2.txt", "race.txt", "report.txt"}},
        // --resume takes one journal; the dialogue takes no file.
        {{"furlomatic", "--resume", "race.txt", "--", ""}, {}},
        {{"furlomatic", "--resume", "--", "race.txt", ""}, {}},
        {{"furlomatic", "--", ""}, {}},
        {{"furlomatic", "--no-journal", "--", "-"}, {}},
        // Before --, a word that starts with - is an option.
        {{"furlomatic", "--results", "-2"}, {}},
    };
    for (const Case& c : cases) expectReplies(complete(c.words), c.want, joined(c.words));
}

// The other state folder holds a card of another date than the home's, so the replies themselves
// tell which folder was read; with the variable set, the home's card must not appear.
TEST_F(CompletionTest, TheStateFolderIsFoundAsTheProgramFindsIt) {
    const fs::path elsewhere = root_ / "state";
    fs::create_directories(elsewhere / "furlomatic");
    const std::string card =
        (elsewhere / "furlomatic" / "card-20261225T080000.000000Z.txt").string();
    touch(card);
    const std::vector<std::string> words = {"furlomatic", "--resume", ""};

    expectReplies(complete(words, elsewhere.string()), {card, "race.txt", "report.txt"},
                  "XDG_STATE_HOME set");
    // The program takes only an absolute XDG_STATE_HOME, and so ~/.local/state otherwise.
    expectReplies(complete(words, "state"), {unfinished(), "race.txt", "report.txt"},
                  "XDG_STATE_HOME relative");
    expectReplies(complete(words, ""), {unfinished(), "race.txt", "report.txt"},
                  "XDG_STATE_HOME empty");
    expectReplies(complete(words), {unfinished(), "race.txt", "report.txt"},
                  "XDG_STATE_HOME unset");
}

// Neither a missing nor an empty folder may cost the user the plain files or print an error. By
// default bash leaves a pattern that matches nothing as it is written, and such a text among the
// replies would fail the comparison.
TEST_F(CompletionTest, NoStateFolderLeavesTheFiles) {
    fs::remove_all(home_ / ".local");
    expectReplies(complete({"furlomatic", "--answers", ""}), {"race.txt", "report.txt"},
                  "no state folder");
    fs::create_directories(cards_);
    expectReplies(complete({"furlomatic", "--answers", ""}), {"race.txt", "report.txt"},
                  "an empty state folder");
}

}  // namespace
