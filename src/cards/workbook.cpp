#include "cards/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/cp437.h"
#include "console/utf8.h"
#include "dialogue/phrases.h"
#include "flow/screens.h"

namespace furlo {

namespace {

// The width a spreadsheet gives `chars` characters of its default font, with a margin.
double widthFor(std::size_t chars) {
    return std::min(80.0, static_cast<double>(chars) * 1.1 + 2.0);
}

// The library's words for `code`, and the system's for `error` where the failing call set one.
std::string described(lxw_error code, int error) {
    std::string words = lxw_strerror(code);
    if (error != 0) words += " (" + std::string(std::strerror(error)) + ")";
    return words;
}

struct Writer {
    lxw_workbook* book;
    lxw_format* bold;
    lxw_format* boldRight;
    lxw_format* heading;
    lxw_format* centred;
    lxw_format* boldCentred;
    std::string error;  // the first failure's

    // `call` is a call of the library's; errno is cleared first, so that what it holds
    // after a failure is the failing call's.
    template <class Call>
    void check(Call call) {
        errno = 0;
        const lxw_error e = call();
        if (e != LXW_NO_ERROR && error.empty()) error = described(e, errno);
    }
    void text(lxw_worksheet* sheet, std::uint32_t row, std::uint16_t col, const std::string& s,
              lxw_format* format = nullptr) {
        // An empty text is no cell at all, as the CSV's empty field. A file's name may
        // hold bytes that are not UTF-8, which no workbook may.
        if (!s.empty())
            check([&] {
                return worksheet_write_string(sheet, row, col, asUtf8(s).c_str(), format);
            });
    }
    void number(lxw_worksheet* sheet, std::uint32_t row, std::uint16_t col, double v,
                lxw_format* format = nullptr) {
        check([&] { return worksheet_write_number(sheet, row, col, v, format); });
    }
};

// The rows of the CSV, from the same table of columns; a points list spread
// into a numeric column a rated race.
void horsesSheet(Writer& w, const std::vector<CardResults>& cards) {
    lxw_worksheet* sheet = workbook_add_worksheet(w.book, "Horses");
    std::vector<const ResultColumn*> columns;
    for (const ResultColumn& c : resultColumns())
        if (c.inRows()) columns.push_back(&c);
    const std::vector<ResultPlace> places = horsePlaces(cards);
    // A first pass for how many columns each points list takes and each column's width.
    std::vector<std::size_t> spread(columns.size(), 0), widest(columns.size(), 0);
    for (const ResultPlace& place : places) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const ResultValue v = columns[c]->value(place);
            switch (columns[c]->kind) {
            case ColumnKind::Text: widest[c] = std::max(widest[c], countCharacters(v.text)); break;
            case ColumnKind::Number:
                widest[c] = std::max(widest[c], std::to_string(v.number).size());
                break;
            case ColumnKind::Points: spread[c] = std::max(spread[c], v.points.size()); break;
            }
        }
    }
    std::vector<std::string> header;
    std::vector<lxw_format*> headerFormat;  // each heading aligned as its column's values
    std::vector<double> widths;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::string name(columns[c]->name);
        if (columns[c]->kind != ColumnKind::Points) {
            header.push_back(name);
            headerFormat.push_back(columns[c]->kind == ColumnKind::Number ? w.boldRight : w.bold);
            // The header's bold and the filter's button take a little more than its letters.
            widths.push_back(widthFor(std::max(widest[c], name.size() + 2)));
            continue;
        }
        for (std::size_t p = 1; p <= spread[c]; ++p) {
            header.push_back("points_" + std::to_string(p));
            headerFormat.push_back(w.boldRight);
            widths.push_back(widthFor(header.back().size() + 2));
        }
    }
    for (std::size_t c = 0; c < widths.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        w.check([&] { return worksheet_set_column(sheet, col, col, widths[c], nullptr); });
    }
    for (std::size_t c = 0; c < header.size(); ++c)
        w.text(sheet, 0, static_cast<lxw_col_t>(c), header[c], headerFormat[c]);
    worksheet_freeze_panes(sheet, 1, 0);
    // Printed across, as wide as the page, the header above each page's rows.
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    w.check([&] { return worksheet_repeat_rows(sheet, 0, 0); });
    if (!header.empty())
        w.check([&] {
            return worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(places.size()),
                                        static_cast<lxw_col_t>(header.size() - 1));
        });
    lxw_row_t row = 0;
    for (const ResultPlace& place : places) {
        ++row;
        lxw_col_t col = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const ResultValue v = columns[c]->value(place);
            switch (columns[c]->kind) {
            case ColumnKind::Text: w.text(sheet, row, col++, v.text); break;
            case ColumnKind::Number:
                w.number(sheet, row, col++, static_cast<double>(v.number));
                break;
            case ColumnKind::Points:
                for (std::size_t p = 0; p < spread[c]; ++p, ++col)
                    if (p < v.points.size()) w.number(sheet, row, col, v.points[p]);
                break;
            }
        }
    }
}

// The figures of the results table, each a column and a series of the chart.
constexpr std::string_view kFigures[] = {"Ability Points 1", "Ability Points 2", "Early Speed",
                                         "Form Points"};
constexpr std::uint16_t kChartColumn = 7;
// The chart's height in rows, so that the next race's heading comes below it.
constexpr std::uint32_t kChartRows = 20;
constexpr std::size_t kRacesAPage = 3;
constexpr std::size_t kMostBreaks = 1023;  // what a spreadsheet keeps

void raceBlock(Writer& w, lxw_worksheet* sheet, const std::string& sheetName,
               const CardResults& card, const RaceCard& race, std::uint32_t top) {
    const std::string distance(distanceName(race.distance));
    w.text(sheet, top, 0,
           cp437ToUtf8(card.track) + ", " + cp437ToUtf8(card.date) + ", race " +
               std::to_string(race.raceNumber) + ", " + distance,
           w.heading);
    const std::uint32_t head = top + 1;
    w.text(sheet, head, 0, "Horse", w.bold);
    for (std::uint16_t f = 0; f < std::size(kFigures); ++f)
        w.text(sheet, head, static_cast<std::uint16_t>(f + 1), std::string(kFigures[f]), w.bold);
    w.text(sheet, head, 5, "Form Rating", w.boldCentred);
    const std::span<const HorseEntry> entered = race.horses();
    const int horses = static_cast<int>(entered.size());
    for (int n = 1; n <= horses; ++n) {
        const HorseEntry& h = entered[static_cast<std::size_t>(n - 1)];
        const std::uint32_t row = head + static_cast<std::uint32_t>(n);
        w.text(sheet, row, 0, cp437ToUtf8(h.name));
        w.number(sheet, row, 1, h.abilityPoints[0]);
        w.number(sheet, row, 2, h.abilityPoints[1]);
        w.number(sheet, row, 3, h.earlySpeedPoints);
        w.number(sheet, row, 4, h.formPoints);
        w.text(sheet, row, 5, formRating(h), w.centred);
    }
    if (horses == 0) return;
    lxw_chart* chart = workbook_add_chart(w.book, LXW_CHART_COLUMN);
    const std::uint32_t first = head + 1;
    const std::uint32_t last = head + static_cast<std::uint32_t>(horses);
    for (std::uint16_t f = 1; f <= std::size(kFigures); ++f) {
        lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
        chart_series_set_categories(series, sheetName.c_str(), first, 0, last, 0);
        chart_series_set_values(series, sheetName.c_str(), first, f, last, f);
        chart_series_set_name_range(series, sheetName.c_str(), head, f);
    }
    // Never begins with "=", which would make it a formula.
    const std::string title = "Race " + std::to_string(race.raceNumber) + ", " + distance;
    chart_title_set_name(chart, title.c_str());
    chart_axis_set_name(chart->y_axis, "Points");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
    lxw_chart_options place{};
    place.x_offset = 10;
    place.x_scale = 1.6;  // 768 x 400 pixels: fifteen horses' bars read without zooming
    place.y_scale = 400.0 / 288.0;
    w.check([&] { return worksheet_insert_chart_opt(sheet, top, kChartColumn, chart, &place); });
}

void cardSheet(Writer& w, const CardResults& card, std::set<std::string>& taken) {
    const std::string name = sheetName(cp437ToUtf8(card.track), cp437ToUtf8(card.date), taken);
    lxw_worksheet* sheet = workbook_add_worksheet(w.book, name.c_str());
    if (sheet == nullptr) {
        if (w.error.empty()) w.error = "cannot add the sheet " + name;
        return;
    }
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    w.check([&] { return worksheet_set_column(sheet, 0, 0, 24, nullptr); });
    w.check([&] { return worksheet_set_column(sheet, 1, 5, 15, nullptr); });
    if (card.races.empty()) {
        w.text(sheet, 0, 0,
               cp437ToUtf8(card.track) + ", " + cp437ToUtf8(card.date) +
                   ": no race of this card was completed",
               w.heading);
        return;
    }
    std::uint32_t top = 0;
    // Printed, a page holds three races (Letter or A4, fitted to its width):
    // a page break before every third, so that no chart is cut in two.
    std::vector<lxw_row_t> breaks;
    for (std::size_t r = 0; r < card.races.size(); ++r) {
        const RaceCard& race = card.races[r];
        if (r > 0 && r % kRacesAPage == 0 && breaks.size() < kMostBreaks) breaks.push_back(top);
        raceBlock(w, sheet, name, card, race, top);
        const std::uint32_t tableRows = 2 + static_cast<std::uint32_t>(race.horses().size());
        top += std::max(tableRows, kChartRows) + 2;
    }
    if (!breaks.empty()) {
        breaks.push_back(0);
        w.check([&] { return worksheet_set_h_pagebreaks(sheet, breaks.data()); });
    }
}

// Case folded as a spreadsheet compares sheet names: ASCII and Latin-1 letters.
std::string folded(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 32);
        } else if (c == 0xC3 && i + 1 < utf8.size()) {
            unsigned char d = static_cast<unsigned char>(utf8[++i]);
            // U+00E0..U+00FE but U+00F7 (the division sign) fold to U+00C0..U+00DE.
            if (d >= 0xA0 && d <= 0xBE && d != 0xB7) d = static_cast<unsigned char>(d - 0x20);
            out += static_cast<char>(c);
            out += static_cast<char>(d);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The first `count` characters of `utf8`.
std::string cut(const std::string& utf8, std::size_t count) {
    return std::string(firstCharacters(utf8, count));
}

std::string trimmed(std::string s) {
    const auto edge = [](char c) { return c == ' ' || c == '\''; };
    while (!s.empty() && edge(s.back())) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && edge(s[start])) ++start;
    return s.substr(start);
}

}  // namespace

std::string sheetName(const std::string& track, const std::string& date,
                      std::set<std::string>& taken) {
    std::string base = track + " " + date;
    for (char& c : base)
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) c = '-';
    constexpr std::size_t kMost = 31;
    base = trimmed(cut(trimmed(base), kMost));
    if (base.empty()) base = "Card";
    // Within the name, an apostrophe is the typographic one: a chart's reference
    // to a sheet named with "'" (doubled there, as it must be) is refused by
    // Gnumeric, which then drops the chart's data.
    for (std::size_t at; (at = base.find('\'')) != std::string::npos;)
        base.replace(at, 1, "\u2019");
    std::string name = base;
    for (int n = 2; taken.contains(folded(name)); ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        name = trimmed(cut(base, kMost - suffix.size())) + suffix;
    }
    taken.insert(folded(name));
    return name;
}

std::string writeWorkbook(const std::vector<CardResults>& cards, const std::string& path,
                          std::time_t made) {
    // The library's normal mode: every sheet kept in memory to the end, from which it
    // fills each chart's copy of its figures (a reader that draws from that copy would
    // otherwise show empty charts); its constant-memory mode is the whole workbook's and
    // holds a temporary file for every sheet to the end.
    errno = 0;
    lxw_workbook* book = workbook_new(path.c_str());
    if (book == nullptr)
        return "cannot start the workbook" +
               (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string());
    Writer w{book,
             workbook_add_format(book),
             workbook_add_format(book),
             workbook_add_format(book),
             workbook_add_format(book),
             workbook_add_format(book),
             {}};
    format_set_bold(w.boldRight);
    format_set_align(w.boldRight, LXW_ALIGN_RIGHT);
    format_set_align(w.centred, LXW_ALIGN_CENTER);
    format_set_bold(w.boldCentred);
    format_set_align(w.boldCentred, LXW_ALIGN_CENTER);
    format_set_bold(w.bold);
    format_set_bold(w.heading);
    format_set_font_size(w.heading, 13);

    std::string title = "Furlomatic results";
    if (cards.size() == 1)
        title += ": " + cp437ToUtf8(cards[0].track) + ", " + cp437ToUtf8(cards[0].date);
    std::string author = "Furlomatic " + std::string(kVersion);
    lxw_doc_properties properties{};
    properties.title = title.data();
    properties.author = author.data();
    properties.created = made;
    w.check([&] { return workbook_set_properties(book, &properties); });

    horsesSheet(w, cards);
    // "History" is a name a spreadsheet keeps for itself.
    std::set<std::string> taken = {folded("Horses"), folded("History")};
    for (const CardResults& card : cards) cardSheet(w, card, taken);
    errno = 0;
    const lxw_error closed = workbook_close(book);  // frees the workbook, whatever it says
    const int closeError = errno;
    if (!w.error.empty()) return w.error;
    if (closed != LXW_NO_ERROR) return described(closed, closeError);
    return {};
}

}  // namespace furlo
