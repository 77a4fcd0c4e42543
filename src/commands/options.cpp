/*
 * Turns the argument list into a set of options, or into one line that says what is wrong with it.
 * A single pass from left to right fills the options, some of which take the argument after them
 * as their value. What can be judged only from the whole line, such as options that exclude each
 * other, is checked after the pass. Faults do not stop the pass: the first message is kept and
 * later ones are dropped. The options may therefore be half right when there is an error, so a
 * caller must look at the error first.
 */
#include "commands/options.h"

#include <algorithm>
#include <optional>

namespace furlo {

namespace {

// `--name=VALUE` gives VALUE; `--name` alone gives an empty value.
std::optional<std::string_view> optionValue(std::string_view arg, std::string_view name,
                                            bool& joined) {
    // `joined` tells two empty values apart: `--output=` has an empty value of its own, while
    // `--output` sends the caller to the next argument. It is left as it was when the name does
    // not match.
    if (arg == name) {
        joined = false;
        return std::string_view{};
    }
    // The '=' must follow the name at once: `--resumed=x` has 'd' at index 8 and so is not
    // `--resume`. The size test comes first to keep that index in range.
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        joined = true;
        return arg.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::string twice(std::string_view name) {
    return "furlomatic: " + std::string(name) + " is given twice";
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args, std::string_view program) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    const std::string tryHelp = " (try " + std::string(program) + " --help)";
    bool answered = false;  // --help or --version came
    bool list = false;
    bool results = false;
    bool outputGiven = false;
    bool ppGiven = false;
    const auto fault = [&parsed](std::string error) {
        if (parsed.error.empty()) parsed.error = std::move(error);
    };
    // The argument after the one at `i`, taken; empty when there is none.
    const auto next = [&args](std::size_t& i) {
        // Takes the argument whatever it starts with, since `--answers -` must reach standard
        // input. Moving `i` keeps the loop from reading the value again as an option.
        return i + 1 < args.size() ? std::string(args[++i]) : std::string();
    };
    bool resumeNamed = false;   // --resume's journal is given
    bool optionsEnded = false;  // "--" came: every argument after it is a file
    // A file that is no option's value: one of --results, or --resume's journal.
    const auto file = [&](std::string_view arg) {
        if (results) {
            if (arg == "-" &&
                std::find(o.resultFiles.begin(), o.resultFiles.end(), "-") != o.resultFiles.end())
                fault("furlomatic: --results reads one card from standard input: - is given twice");
            o.resultFiles.emplace_back(arg);
        } else if (o.resume && !resumeNamed) {
            // Only one journal can be named: a second file falls through to the unknown argument.
            o.resumeFile = arg;
            resumeNamed = true;
        } else {
            fault("furlomatic: unknown argument '" + std::string(arg) + "'" + tryHelp);
        }
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        bool joined = false;
        if (optionsEnded) {
            file(arg);
        } else if (arg == "--") {
            // Only the first `--` is a mark; a second one is itself a file name.
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") {
            if (!answered)
                o.action = arg == "--help" || arg == "-h" ? Options::Action::Help
                                                          : Options::Action::Version;
            answered = true;
        } else if (const auto named = optionValue(arg, "--resume", joined)) {
            if (o.resume) fault(twice("--resume"));
            o.resume = true;
            if (joined) {
                // An empty name is refused here because an empty `resumeFile` means the newest
                // unfinished run, which is what `--resume` alone asks for.
                if (named->empty()) fault("furlomatic: --resume= needs the journal to take up");
                o.resumeFile = *named;
                resumeNamed = true;
            } else if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
                // An argument with a leading dash is left for the next turn of the loop. A journal
                // with such a name is given as `--resume=-x`, or as `--resume -- -x`, where `file`
                // stores it.
                o.resumeFile = args[++i];
                resumeNamed = true;
            }
        } else if (const auto answers = optionValue(arg, "--answers", joined)) {
            if (o.answers) fault(twice("--answers"));
            o.answers = true;
            o.answersFile = joined ? *answers : next(i);
            // A missing value and an empty one both arrive here as an empty string.
            if (o.answersFile.empty()) fault("furlomatic: --answers needs the answers file");
        } else if (arg == "--no-journal") {
            if (o.noJournal) fault(twice("--no-journal"));
            o.noJournal = true;
        } else if (const auto printer = optionValue(arg, "--printer", joined)) {
            if (o.printerGiven) fault(twice("--printer"));
            o.printerGiven = true;
            o.printer = joined ? *printer : next(i);
            if (o.printer.empty())
                fault("furlomatic: --printer needs where to print (as FURLOMATIC_PRINTER)");
        } else if (const auto address = optionValue(arg, "--web", joined)) {
            if (o.web) fault(twice("--web"));
            o.web = true;
            // The address is optional: taken when the next argument is one.
            std::string_view text = *address;
            // The colon marks an address: `--web localhost:8080` takes both arguments, while in
            // `--web notes` the second is left to the loop, which reports it as unknown.
            if (!joined && i + 1 < args.size() && !args[i + 1].starts_with("-") &&
                args[i + 1].find(':') != std::string_view::npos)
                text = args[++i];
            const ParsedWebAddress parsedAddress = parseWebAddress(text);
            if (!parsedAddress.error.empty()) fault(parsedAddress.error);
            o.webAddress = parsedAddress.address;
        } else if (arg == "--no-notes") {
            if (o.noNotes) fault(twice("--no-notes"));
            o.noNotes = true;
        } else if (auto pp = optionValue(arg, "--pp", joined);
                   pp || (pp = optionValue(arg, "--past-performances", joined))) {
            // Both spellings share `ppGiven`, so `--pp a --past-performances b` is a repeat; the
            // message names the spelling that was typed last.
            const std::string_view name = arg.starts_with("--pp") ? "--pp" : "--past-performances";
            if (ppGiven) fault(twice(name));
            ppGiven = true;
            o.ppFile = joined ? *pp : next(i);
            if (o.ppFile.empty())
                fault("furlomatic: " + std::string(name) + " needs the past-performance data file");
        } else if (arg == "--no-open") {
            if (o.noOpen) fault(twice("--no-open"));
            o.noOpen = true;
        } else if (arg == "--list") {
            if (list) fault(twice("--list"));
            list = true;
        } else if (arg == "--results") {
            if (results) fault(twice("--results"));
            results = true;
        } else if (arg == "--json") {
            if (o.json) fault(twice("--json"));
            o.json = true;
        } else if (arg == "--xlsx") {
            if (o.xlsx) fault(twice("--xlsx"));
            o.xlsx = true;
        } else if (const auto output = arg == "-o"
                                           ? std::optional<std::string_view>(std::string_view{})
                                           : optionValue(arg, "--output", joined)) {
            // For `-o`, `optionValue` is not called and `joined` stays false, so its value is the
            // next argument; `-oFILE` is unknown. The messages say `--output` for both forms.
            if (outputGiven) fault(twice("--output"));
            outputGiven = true;
            o.output = joined ? *output : next(i);
            if (o.output.empty()) fault("furlomatic: --output needs the file to write");
        } else if (results && (arg == "-" || !arg.starts_with("-"))) {
            // Files count only after `--results`: in `a.txt --results` the name comes while
            // `results` is still false and is an unknown argument.
            file(arg);
        } else {
            fault("furlomatic: unknown argument '" + std::string(arg) + "'" + tryHelp);
        }
    }
    // Faults found before or after the request are dropped, and the checks below are skipped:
    // `--list --list --help` still gives the help.
    if (answered) {
        parsed.error.clear();
        return parsed;
    }
    if (list) o.action = Options::Action::List;
    if (results) o.action = Options::Action::Results;
    // From here on the order of the checks decides which message is seen when several apply, and
    // none is seen if the pass already found a fault.
    if (o.resume && o.answers) fault("furlomatic: --resume and --answers do not go together");
    // `--web`, `--json`, `--xlsx`, `--output` and `--no-open` are not tested here, but each is
    // refused with `--list` by a check further down.
    if (list &&
        (results || o.resume || o.answers || o.noJournal || o.printerGiven || o.noNotes || ppGiven))
        fault("furlomatic: --list goes with no other option");
    if (results && (o.resume || o.answers))
        fault(
            "furlomatic: --results plays the files it is given: --resume and --answers do not go "
            "with it");
    // With both options given, the message names `--no-journal`.
    if (results && (o.noJournal || o.printerGiven))
        fault("furlomatic: --results plays the files it is given with no journal and no printer: " +
              std::string(o.noJournal ? "--no-journal" : "--printer") + " does not go with it");
    if (results && o.noNotes)
        fault(
            "furlomatic: --results plays the files it is given with no screen: --no-notes does "
            "not go with it");
    if (o.json && !results) fault("furlomatic: --json goes with --results");
    if (o.xlsx && !results) fault("furlomatic: --xlsx goes with --results");
    if (o.json && o.xlsx) fault("furlomatic: --json and --xlsx do not go together");
    if (outputGiven && !results) fault("furlomatic: --output goes with --results");
    if (o.web && (list || results))
        fault(
            "furlomatic: --web runs the dialogue in a browser: --list and --results do not go "
            "with it");
    if (ppGiven && results)
        fault("furlomatic: --pp proposes the dialogue's answers: --results does not go with it");
    if (o.noOpen && !o.web) fault("furlomatic: --no-open goes with --web");
    return parsed;
}

}  // namespace furlo
