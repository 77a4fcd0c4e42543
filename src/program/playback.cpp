/*
 * Plays a file's answers through a Program of its own and gathers what the run left in it.
 */
#include "program/playback.h"

#include "journal/answers_file.h"
#include "journal/no_screen.h"
#include "program/program.h"

namespace furlo {

Playback playWithNoScreen(const ReadAnswers& file, const std::string& fileName) {
    NoScreen screen;
    StoppedClock clock;
    NoPrinter printer;
    Program program(screen, clock, printer);
    // The session must hold the answers before run starts the dialogue; the results are read only
    // afterwards.
    program.session().play(file.lines, fileName, true, file.questions, file.headerLines);
    Playback played;
    played.end = program.run();
    played.refusals = program.session().refusals();
    played.completedRaces = program.completedRaces();
    played.track = program.card().track;
    played.date = program.card().date;
    return played;
}

}  // namespace furlo
