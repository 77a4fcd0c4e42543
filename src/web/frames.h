// The frames of the page's WebSocket (see protocol.md beside): what the program
// sends, as JSON text, and what a page's frame asks for, as keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"
#include "console/key.h"
#include "console/screen.h"

namespace furlo {

// The frames from a page are bounded; a larger one closes its connection.
inline constexpr std::size_t kPageFrameLimit = 4096;

// The whole display: sent on every (re)connect. Its side table goes as
// "side": rows of "text", "marked" ([first, length] spans) and "current".
std::string fullFrame(const Display& display);
// The cells of `now` that differ from `sent`, and the cursor; empty when
// neither a cell nor the cursor moved.
std::string cellsFrame(const Screen& now, const Screen& sent);
std::string waitingFrame(Waiting waiting);
// The side table, as in the full frame, when it changed: {"t":"side","side":[...]}.
std::string sideFrame(const std::vector<TableRow>& side);
std::string borderFrame(unsigned char colour);
// Text in code page 437 for the live region.
std::string liveFrame(std::string_view cp437);
std::string beepFrame();
std::string takenFrame();
// The lines are what stderr got, bytes as they are.
std::string endedFrame(int status, const std::vector<std::string>& messages);

// What one frame from a page asks for. `shift`: a Shift key alone.
struct PageInput {
    std::vector<Key> keys;
    bool shift = false;
};
// None for a frame that is not one of the protocol's.
std::optional<PageInput> readPageFrame(std::string_view frame);

}  // namespace furlo
