/*
 * Bytes gather in a pending string and reach the port when a line or a job ends. The first flush
 * with something to send opens the port. If the port fails, the pending bytes are dropped, the
 * port is closed and the error goes on to the caller.
 */
#include "console/line_printer.h"

#include "console/screen.h"

namespace furlo {

LinePrinter::~LinePrinter() {
    if (open_) port_.close();
}

void LinePrinter::write(std::string_view bytes) {
    for (char c : bytes) {
        pending_.push_back(c);
        inJob_ = true;
        // The printer's line is as wide as the screen's, and ends by itself.
        if (++column_ > Screen::kCols) lineEnd();
    }
}

void LinePrinter::lineEnd() {
    pending_ += "\r\n";
    inJob_ = true;
    column_ = 1;
    flush();
}

void LinePrinter::flush() {
    if (pending_.empty()) return;
    try {
        if (!open_) {
            port_.open();
            open_ = true;
        }
        port_.write(pending_);
        pending_.clear();
    } catch (const PrinterError&) {
        abandon();
        throw;
    }
}

void LinePrinter::endJob() {
    // Flushing first keeps a last line that has no line end inside this job.
    flush();
    if (open_) {
        try {
            port_.endJob();
        } catch (const PrinterError&) {
            abandon();
            throw;
        }
    }
    inJob_ = false;
}

void LinePrinter::abandon() noexcept {
    if (open_) port_.close();
    open_ = false;
    inJob_ = false;
    column_ = 1;
    pending_.clear();
}

}  // namespace furlo
