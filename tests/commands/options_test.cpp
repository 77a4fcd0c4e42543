/*
 * Checks how parseOptions turns a list of command-line arguments into a ParsedOptions, which holds
 * the chosen options and an error text that is empty when the line is accepted. Cases are mostly
 * rows of a local table: a loop parses each row afresh through the parse helper and compares
 * single fields, so no state passes between rows or tests. The expectations are the non-fatal
 * EXPECT kind, so one bad row does not hide the rest, and the text streamed after them tells which
 * row failed. The earlier tests mainly cover accepted lines, and the last one pins the exact
 * wording of the errors, so rewording a message means changing its row as well.
 */
#include "commands/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace furlo {
namespace {

using Action = Options::Action;

// Taking a vector lets a test write the arguments as a braced list at the call. The views point
// into string literals, which live as long as the program, so nothing dangles when the vector goes
// away on return.
ParsedOptions parse(std::vector<std::string_view> args) { return parseOptions(args); }

// Help and version win over faults elsewhere on the line: an unknown --bogus or a doubled
// --no-journal gives no error once one of them is present. Between the two, the one that comes
// first decides, so --version --help gives Version and -h --version gives Help.
TEST(Options, HelpAndVersionAnswerWhateverElseIsGiven) {
    const struct {
        std::vector<std::string_view> args;
        Action want;
    } cases[] = {
        {{"--help"}, Action::Help},
        {{"-h"}, Action::Help},
        {{"--version"}, Action::Version},
        {{"-V"}, Action::Version},
        {{"--resume", "card.txt", "--help"}, Action::Help},
        {{"--bogus", "--version"}, Action::Version},
        {{"--no-journal", "--no-journal", "-h"}, Action::Help},
        {{"--version", "--help"}, Action::Version},
        {{"-h", "--version"}, Action::Help},
        {{"--answers"}, Action::Dialogue},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parse(c.args);
        EXPECT_EQ(parsed.options.action, c.want) << c.args.front();
        // The lone --answers row is the counter-example: a faulty line without help or version
        // keeps the Dialogue action. Its error is not empty, so the check below must pass it over;
        // the text itself is pinned in EachFaultIsNamed.
        if (c.want != Action::Dialogue) {
            EXPECT_EQ(parsed.error, "") << c.args.front();
        }
    }
}

// The file after --resume is optional, while --answers must have one. An argument such as
// --no-journal after --resume is therefore read as the next option and resumeFile stays empty, but
// --answers takes a lone "-" as its file. With the equals sign the rest of the argument is the
// name, spaces included.
TEST(Options, FilesAreGivenAfterTheOptionOrJoinedWithAnEqualsSign) {
    const struct {
        std::vector<std::string_view> args;
        // Kept apart from resumeFile because an empty name is ambiguous: it stands both for no
        // --resume at all and for --resume with no file named.
        bool resume;
        std::string resumeFile;
        bool answers;
        std::string answersFile;
        bool noJournal;
    } cases[] = {
        {{}, false, "", false, "", false},
        {{"--resume"}, true, "", false, "", false},
        {{"--resume", "a"}, true, "a", false, "", false},
        {{"--resume=card one.txt"}, true, "card one.txt", false, "", false},
        {{"--resume", "--no-journal"}, true, "", false, "", true},
        {{"--answers", "card.txt"}, false, "", true, "card.txt", false},
        {{"--answers=card.txt", "--no-journal"}, false, "", true, "card.txt", true},
        {{"--answers", "-"}, false, "", true, "-", false},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parse(c.args);
        // The first row has no arguments, and front() on an empty vector is undefined, so that row
        // needs a label of its own.
        const std::string what = c.args.empty() ? "none" : std::string(c.args.front());
        EXPECT_EQ(parsed.error, "") << what;
        EXPECT_EQ(parsed.options.action, Action::Dialogue) << what;
        EXPECT_EQ(parsed.options.resume, c.resume) << what;
        EXPECT_EQ(parsed.options.resumeFile, c.resumeFile) << what;
        EXPECT_EQ(parsed.options.answers, c.answers) << what;
        EXPECT_EQ(parsed.options.answersFile, c.answersFile) << what;
        EXPECT_EQ(parsed.options.noJournal, c.noJournal) << what;
    }
}

TEST(Options, KeptCardsAreListedOrTheirResultsTakenOut) {
    const ParsedOptions list = parse({"--list"});
    EXPECT_EQ(list.error, "");
    EXPECT_EQ(list.options.action, Action::List);

    const ParsedOptions newest = parse({"--results"});
    EXPECT_EQ(newest.error, "");
    EXPECT_EQ(newest.options.action, Action::Results);
    // Naming no file is accepted and leaves the list empty; it is not an error.
    EXPECT_TRUE(newest.options.resultFiles.empty());
    EXPECT_FALSE(newest.options.json);

    // --json counts even though it stands before the --results it belongs to, and the bare
    // arguments after --results are gathered in the order given.
    const ParsedOptions files = parse({"--json", "--results", "a.txt", "b c.txt"});
    EXPECT_EQ(files.error, "");
    EXPECT_EQ(files.options.action, Action::Results);
    EXPECT_TRUE(files.options.json);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(files.options.resultFiles, (std::vector<std::string>{"a.txt", "b c.txt"}));

    // The same request in three orders and spellings must parse alike. The vector type is spelled
    // out because a loop cannot deduce an element type from nested braces.
    for (const auto& args :
         {std::vector<std::string_view>{"--results", "--xlsx", "-o", "c.xlsx"},
          std::vector<std::string_view>{"--output", "c.xlsx", "--xlsx", "--results"},
          std::vector<std::string_view>{"--results", "--output=c.xlsx", "--xlsx"}}) {
        const ParsedOptions book = parse(args);
        EXPECT_EQ(book.error, "");
        EXPECT_TRUE(book.options.xlsx);
        EXPECT_EQ(book.options.output, "c.xlsx");
        // The name after -o or --output belongs to that option and must not also land among the
        // result files.
        EXPECT_TRUE(book.options.resultFiles.empty());
    }
    EXPECT_EQ(parse({"--results", "--json", "-o", "c.json"}).options.output, "c.json");
    // After "--" every argument is a file, whatever it starts with; "-" is standard input.
    const ParsedOptions ended = parse({"--results", "-", "--", "-2.txt", "--json", "-"});
    // The two "-" are counted together although one stands before "--" and the other after it, so
    // the marker does not hide a second read of standard input.
    EXPECT_EQ(ended.error,
              "furlomatic: --results reads one card from standard input: - is given "
              "twice");
    // The files are filled in even though the line is refused, so a caller has to look at the
    // error before using the options.
    EXPECT_EQ(ended.options.resultFiles, (std::vector<std::string>{"-", "-2.txt", "--json", "-"}));
    EXPECT_FALSE(ended.options.json);
    // Here --json stands before "--" and still counts, while --help after it is only a file name
    // and must not turn the action into Help.
    const ParsedOptions dashed = parse({"--results", "--json", "--", "-2.txt", "--help"});
    EXPECT_EQ(dashed.error, "");
    EXPECT_EQ(dashed.options.action, Action::Results);
    EXPECT_EQ(dashed.options.resultFiles, (std::vector<std::string>{"-2.txt", "--help"}));
    // --resume took no file of its own because an option followed it, so the file after "--" fills
    // the gap. When --resume already has one, as in --resume a.txt -- b.txt, the extra name is an
    // unknown argument.
    const ParsedOptions resumed = parse({"--resume", "--no-journal", "--", "-2.txt"});
    EXPECT_EQ(resumed.error, "");
    EXPECT_EQ(resumed.options.resumeFile, "-2.txt");
    EXPECT_TRUE(resumed.options.noJournal);

    // The printer value is one argument, spaces and leading bar included, and is kept unchanged in
    // both spellings.
    for (const auto& args : {std::vector<std::string_view>{"--printer", "|lp -d office"},
                             std::vector<std::string_view>{"--printer=|lp -d office"}}) {
        const ParsedOptions printer = parse(args);
        EXPECT_EQ(printer.error, "");
        EXPECT_TRUE(printer.options.printerGiven);
        EXPECT_EQ(printer.options.printer, "|lp -d office");
    }
}

TEST(Options, TheWebAtItsAddressOrLoopbackAtAFreePort) {
    const struct {
        std::vector<std::string_view> args;
        std::string host;
        unsigned short port;
        bool noOpen;
        bool resume;
    } cases[] = {
        {{"--web"}, "127.0.0.1", 0, false, false},
        {{"--web", ":8080"}, "127.0.0.1", 8080, false, false},
        {{"--web=:8080"}, "127.0.0.1", 8080, false, false},
        {{"--web", "127.0.0.1:0", "--no-open"}, "127.0.0.1", 0, true, false},
        {{"--web", "[::1]:8080"}, "::1", 8080, false, false},
        {{"--no-open", "--web", "--resume"}, "127.0.0.1", 0, true, true},
        {{"--web", "--resume", "card.txt"}, "127.0.0.1", 0, false, true},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parse(c.args);
        // Most rows begin with --web, so the last argument is the better label here.
        EXPECT_EQ(parsed.error, "") << c.args.back();
        EXPECT_TRUE(parsed.options.web);
        EXPECT_EQ(parsed.options.webAddress.host, c.host) << c.args.back();
        EXPECT_EQ(parsed.options.webAddress.port, c.port) << c.args.back();
        EXPECT_EQ(parsed.options.noOpen, c.noOpen) << c.args.back();
        EXPECT_EQ(parsed.options.resume, c.resume) << c.args.back();
        EXPECT_EQ(parsed.options.action, Action::Dialogue);
    }
    // Every row above expects web to be true, so this guards against a parser that sets it
    // regardless.
    EXPECT_FALSE(parse({"--resume"}).options.web);
}

// Both spellings fill the same ppFile. In --resume --pp a.drf the file goes to --pp and --resume
// stays without one; the --no-journal row shows that ppFile is empty when no file is given.
TEST(Options, ThePastPerformanceFileGoesWithEveryWayOfPlayingTheDialogue) {
    const struct {
        std::vector<std::string_view> args;
        std::string ppFile;
    } cases[] = {
        {{"--pp", "PEN0821.DRF"}, "PEN0821.DRF"},
        {{"--pp=day one.drf"}, "day one.drf"},
        {{"--past-performances", "a.drf"}, "a.drf"},
        {{"--past-performances=a.drf"}, "a.drf"},
        // The file's name is taken whatever it starts with, as --answers takes its own.
        {{"--pp", "-x.drf"}, "-x.drf"},
        {{"--resume", "--pp", "a.drf"}, "a.drf"},
        {{"--pp", "a.drf", "--resume", "card.txt"}, "a.drf"},
        {{"--answers", "card.txt", "--pp", "a.drf"}, "a.drf"},
        {{"--web", "--pp", "a.drf", "--no-journal", "--printer", "x"}, "a.drf"},
        {{"--no-journal"}, ""},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parse(c.args);
        const std::string what = std::string(c.args.front()) + " " + c.ppFile;
        EXPECT_EQ(parsed.error, "") << what;
        EXPECT_EQ(parsed.options.action, Action::Dialogue) << what;
        EXPECT_EQ(parsed.options.ppFile, c.ppFile) << what;
    }
    // Two options that each take a file on one line must keep their names apart.
    EXPECT_EQ(parse({"--pp", "a.drf", "--resume", "card.txt"}).options.resumeFile, "card.txt");
}

// Where a line has more than one fault, the rows also fix which is reported: --list --list is
// called a repeat, not a clash with another option. Repeats are found across spellings: -o a
// --output b names --output, whereas --pp followed by --past-performances=b.drf names the later
// spelling. An option that takes no value rejects one, so --no-journal=yes is unknown as a whole.
// A separate 8080 after --web is an unknown argument, but --web=8080 is read as an address and
// refused for its form.
TEST(Options, EachFaultIsNamed) {
    const struct {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        {{"--resume", "a", "--resume"}, "furlomatic: --resume is given twice"},
        {{"--answers", "a", "--answers=b"}, "furlomatic: --answers is given twice"},
        {{"--no-journal", "--no-journal"}, "furlomatic: --no-journal is given twice"},
        {{"--answers"}, "furlomatic: --answers needs the answers file"},
        {{"--answers="}, "furlomatic: --answers needs the answers file"},
        {{"--resume="}, "furlomatic: --resume= needs the journal to take up"},
        {{"--resume", "--answers", "x"}, "furlomatic: --resume and --answers do not go together"},
        {{"--list-all"}, "furlomatic: unknown argument '--list-all' (try furlomatic --help)"},
        {{"--no-journal=yes"},
         "furlomatic: unknown argument '--no-journal=yes' (try furlomatic --help)"},
        {{"card.txt"}, "furlomatic: unknown argument 'card.txt' (try furlomatic --help)"},
        {{"--list", "--results"}, "furlomatic: --list goes with no other option"},
        {{"--list", "--list"}, "furlomatic: --list is given twice"},
        {{"--results", "--answers", "a"},
         "furlomatic: --results plays the files it is given: --resume and --answers do not go "
         "with it"},
        {{"--json"}, "furlomatic: --json goes with --results"},
        {{"--xlsx"}, "furlomatic: --xlsx goes with --results"},
        {{"--results", "--xlsx", "--xlsx"}, "furlomatic: --xlsx is given twice"},
        {{"--results", "--xlsx", "--json"}, "furlomatic: --json and --xlsx do not go together"},
        {{"-o", "c.csv"}, "furlomatic: --output goes with --results"},
        {{"--results", "-o"}, "furlomatic: --output needs the file to write"},
        {{"--results", "--output="}, "furlomatic: --output needs the file to write"},
        {{"--results", "-o", "a", "--output", "b"}, "furlomatic: --output is given twice"},
        {{"--printer"}, "furlomatic: --printer needs where to print (as FURLOMATIC_PRINTER)"},
        {{"--printer=-", "--printer", "x"}, "furlomatic: --printer is given twice"},
        {{"--web", "--web"}, "furlomatic: --web is given twice"},
        {{"--web", "8080"}, "furlomatic: unknown argument '8080' (try furlomatic --help)"},
        {{"--web=8080"}, "furlomatic: --web 8080: give the address as ADDRESS:PORT or :PORT"},
        {{"--web", "host:80"},
         "furlomatic: --web host:80: give a numeric address (127.0.0.1, [::1])"},
        {{"--web", "--list"},
         "furlomatic: --web runs the dialogue in a browser: --list and --results do not go with "
         "it"},
        {{"--no-open"}, "furlomatic: --no-open goes with --web"},
        {{"--no-notes", "--no-notes"}, "furlomatic: --no-notes is given twice"},
        {{"--no-notes=yes"},
         "furlomatic: unknown argument '--no-notes=yes' (try furlomatic --help)"},
        {{"--list", "--no-notes"}, "furlomatic: --list goes with no other option"},
        {{"--results", "--no-notes"},
         "furlomatic: --results plays the files it is given with no screen: --no-notes does not "
         "go with it"},
        {{"--pp"}, "furlomatic: --pp needs the past-performance data file"},
        {{"--pp="}, "furlomatic: --pp needs the past-performance data file"},
        {{"--past-performances"},
         "furlomatic: --past-performances needs the past-performance data file"},
        {{"--pp", "a.drf", "--past-performances=b.drf"},
         "furlomatic: --past-performances is given twice"},
        {{"--pp=a.drf", "--pp", "b.drf"}, "furlomatic: --pp is given twice"},
        {{"--list", "--pp", "a.drf"}, "furlomatic: --list goes with no other option"},
        {{"--pp", "a.drf", "--results"},
         "furlomatic: --pp proposes the dialogue's answers: --results does not go with it"},
        {{"--ppx", "a.drf"}, "furlomatic: unknown argument '--ppx' (try furlomatic --help)"},
        // What a kept card is listed or its results taken out with needs no journal nor printer.
        {{"--list", "--printer", "x"}, "furlomatic: --list goes with no other option"},
        {{"--no-journal", "--list"}, "furlomatic: --list goes with no other option"},
        {{"--results", "--printer=x"},
         "furlomatic: --results plays the files it is given with no journal and no printer: "
         "--printer does not go with it"},
        {{"--results", "a.txt", "--no-journal"},
         "furlomatic: --results plays the files it is given with no journal and no printer: "
         "--no-journal does not go with it"},
        {{"--", "card.txt"}, "furlomatic: unknown argument 'card.txt' (try furlomatic --help)"},
        {{"--resume", "a.txt", "--", "b.txt"},
         "furlomatic: unknown argument 'b.txt' (try furlomatic --help)"},
        {{"--results", "-", "-"},
         "furlomatic: --results reads one card from standard input: - is given twice"},
    };
    // Only the error is compared; what the options hold after a fault is left open here. Each row
    // needs at least one argument, since front() is read for the label.
    for (const auto& c : cases) EXPECT_EQ(parse(c.args).error, c.error) << c.args.front();
}

}  // namespace
}  // namespace furlo
