// Looking back over the question area at a line question: the rows scrolled
// out of it since it was last cleared and the rows on the screen, numbered
// from 1, shown a screenful at a time. Pure: the screen model is only read.
#pragma once

#include <string>

#include "console/screen.h"

namespace furlo {

// The lines that can be looked at: the rows scrolled out and the question
// area's own. The screen as it stands shows the last screenful of them.
int readBackLines(const Screen& screen);
// The line the screen as it stands shows at the top of the question area.
int readBackBottom(const Screen& screen);

// The screen with the question area showing lines first to first + 14 and
// the note line saying so; every other row as it stands. The cursor stands
// after the note, away from the lines looked at.
Screen readBackView(const Screen& screen, int first);

// "Looking back: lines 12-26 of 40. ...", within the note line's 80 columns.
std::string readBackNote(int first, int total);

}  // namespace furlo
