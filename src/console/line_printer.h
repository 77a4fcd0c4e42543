// The line printer: the printer's own column and line ends, on the printer
// port. Bytes go out a line at a time; a report is one job. A failure gives
// the port up, so that the next printed line opens it afresh, and is thrown
// on as PrinterError.
#pragma once

#include <string>
#include <string_view>

#include "console/printer_port.h"

namespace furlo {

class LinePrinter {
public:
    explicit LinePrinter(PrinterPort& port) : port_(port) {}
    ~LinePrinter();
    LinePrinter(const LinePrinter&) = delete;
    LinePrinter& operator=(const LinePrinter&) = delete;

    // The line the layout rules work on.
    int column() const { return column_; }
    void write(std::string_view bytes);
    void lineEnd();

    // Ends one report: what is pending goes out and a spooled job is handed over.
    void endJob();
    // Something of a report was printed and its job has not ended.
    bool inJob() const { return inJob_; }

private:
    void flush();
    void abandon() noexcept;

    PrinterPort& port_;
    bool open_ = false;
    bool inJob_ = false;
    int column_ = 1;
    std::string pending_;
};

}  // namespace furlo
