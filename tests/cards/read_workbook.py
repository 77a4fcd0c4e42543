#!/usr/bin/python3
"""Reads a workbook of --results --xlsx back with readers no one here wrote.

  read_workbook.py horses BOOK CSV         the Horses sheet against the CSV, cell by cell
  read_workbook.py sheets BOOK             the sheets, properties and charts, one fact a line
  read_workbook.py libreoffice BOOK CSV DIR  LibreOffice's own CSV of the Horses sheet against ours
  read_workbook.py gnumeric BOOK CSV DIR     Gnumeric's (ssconvert) likewise, and what it said

Each prints what it found; the C++ test decides whether it is right.
"""
import csv
import glob
import os
import subprocess
import sys

TEXT = {"card", "track", "date", "distance", "horse", "form_rating"}


def decoded_csv(path):
    """Our CSV as a spreadsheet should hold it: the formula guard taken off,
    the rated races' points spread into points_1 ... points_N."""
    rows = list(csv.reader(open(path, newline="", encoding="utf-8")))
    header, body = rows[0], rows[1:]
    at = header.index("ability_points")
    points = [r[at].split() for r in body]
    most = max((len(p) for p in points), default=0)
    out_header = header[:at] + ["points_%d" % (i + 1) for i in range(most)] + header[at + 1:]
    out = []
    for r, p in zip(body, points):
        cells = []
        for name, value in zip(header, r):
            if name == "ability_points":
                cells += [int(x) for x in p] + [None] * (most - len(p))
            elif name in TEXT:
                if value[:1] == "'" and value[1:2] in ("=", "+", "-", "@"):
                    value = value[1:]
                cells.append(value if value != "" else None)
            else:
                cells.append(int(value))
        out.append(cells)
    return out_header, out


def horses(book, csv_path):
    import openpyxl
    wb = openpyxl.load_workbook(book)
    ws = wb["Horses"]
    want_header, want = decoded_csv(csv_path)
    rows = list(ws.iter_rows())
    header = [c.value for c in rows[0]] if rows else []
    print("header", "same" if header == want_header else "differs: %r against %r" % (header, want_header))
    print("header bold", all(c.font.b for c in rows[0]) if rows else None)
    print("frozen", ws.freeze_panes)
    print("filter", ws.auto_filter.ref)
    print("rows", len(rows) - 1)
    fit = ws.sheet_properties.pageSetUpPr
    print("printed %s, %s %s page wide and %s high, rows %s on every page" % (
        ws.page_setup.orientation,
        "fitted to" if fit is not None and fit.fitToPage else "not fitted:",
        ws.page_setup.fitToWidth if ws.page_setup.fitToWidth is not None else 1,
        ws.page_setup.fitToHeight, ws.print_title_rows))
    # A heading stands as its column's values do: right over numbers, left over texts.
    for cell in rows[0] if rows else []:
        name = want_header[cell.column - 1] if cell.column <= len(want_header) else cell.value
        align = cell.alignment.horizontal or "general"
        wanted = ("general", "left") if name in TEXT else ("right",)
        if align not in wanted:
            print("heading %s aligned %s" % (name, align))
    for n, (row, cells) in enumerate(zip(rows[1:], want), start=2):
        for cell, value in zip(row, cells):
            name = want_header[cell.column - 1]
            if cell.value != value:
                print("row %d %s: %r, the CSV %r" % (n, name, cell.value, value))
            elif value is not None:
                kind = "s" if name in TEXT else "n"
                if cell.data_type != kind:
                    print("row %d %s: a cell of type %s" % (n, name, cell.data_type))
    for letter, dim in sorted(ws.column_dimensions.items()):
        col = openpyxl.utils.column_index_from_string(letter)
        longest = max(len(str(r[col - 1].value)) for r in rows if r[col - 1].value is not None)
        if dim.width < longest:
            print("column %s: width %.1f for %d characters" % (letter, dim.width, longest))


def ref(r):
    return r.numRef.f if r.numRef is not None else r.strRef.f


def sheets(book):
    import openpyxl
    wb = openpyxl.load_workbook(book)
    p = wb.properties
    print("title", p.title)
    print("author", p.creator)
    print("created", p.created.isoformat() if p.created else None)
    for ws in wb:
        print("sheet", ws.title)
        if ws.title == "Horses":
            continue
        fit = ws.sheet_properties.pageSetUpPr
        # 1 page wide when the attribute is left out, as the format says.
        print("  %s, %s %s page wide and %s high" % (
            ws.page_setup.orientation, "fitted to" if fit is not None and fit.fitToPage else "not fitted:",
            ws.page_setup.fitToWidth if ws.page_setup.fitToWidth is not None else 1,
            ws.page_setup.fitToHeight))
        if ws.row_breaks.brk:
            print("  page breaks before rows", [b.id + 1 for b in ws.row_breaks.brk])
        for row in ws.iter_rows():
            if row[0].value is not None and row[0].font.b and row[0].value != "Horse":
                print("  heading %s %s" % (row[0].coordinate, row[0].value))
        for chart in ws._charts:
            anchor = chart.anchor._from
            title = "".join(r.t for p in chart.title.tx.rich.p for r in (p.r or []))
            print("  chart at row %d col %d: %s, %s, %s" % (anchor.row + 1, anchor.col + 1, chart.tagname,
                                                         chart.type, title))
            for s in chart.series:
                cache = s.val.numRef.numCache
                print("    series %s cat %s val %s cached %s" % (
                    s.tx.strRef.f, ref(s.cat), ref(s.val),
                    [int(float(pt.v)) if float(pt.v).is_integer() else pt.v for pt in cache.pt] if cache is not None else None))


def same_as_ours(theirs, csv_path):
    want_header, want = decoded_csv(csv_path)
    ours = [want_header] + [["" if v is None else str(v) for v in r] for r in want]
    print("rows", len(theirs) - 1)
    if theirs == ours:
        print("same")
    for n, (a, b) in enumerate(zip(theirs, ours), start=1):
        if a != b:
            print("line %d: %r, ours %r" % (n, a, b))


def gnumeric(book, csv_path, folder):
    out = os.path.join(folder, "horses.csv")
    # The Horses sheet, its cells' values as they are (no formats), in UTF-8.
    options = "sheet=Horses separator=, quoting-mode=auto format=raw charset=UTF-8 eol=unix"
    done = subprocess.run(
        ["ssconvert", "--export-type=Gnumeric_stf:stf_assistant", "-O", options, book, out],
        capture_output=True, text=True, timeout=240, env=dict(os.environ, LC_ALL="C.UTF-8"))
    # Whatever it says (a repair, a part it could not read, a warning) is a fault of the file.
    for line in (done.stdout + done.stderr).splitlines():
        print("ssconvert:", line)
    if done.returncode != 0 or not os.path.exists(out):
        print("ssconvert failed:", done.returncode)
        return
    same_as_ours(list(csv.reader(open(out, newline="", encoding="utf-8"))), csv_path)


def libreoffice(book, csv_path, folder):
    profile = os.path.join(folder, "profile")
    # Comma, double quote, UTF-8 (76), from the first line; the cells as they are shown,
    # no formulas; the first sheet only.
    options = "44,34,76,1,,0,false,true,true,false,false,1"
    done = subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
         "--convert-to", "csv:Text - txt - csv (StarCalc):" + options, "--outdir", folder, book],
        capture_output=True, text=True, timeout=240)
    made = glob.glob(os.path.join(folder, "*.csv"))
    if done.returncode != 0 or len(made) != 1:
        print("soffice failed:", done.returncode, done.stdout, done.stderr, made)
        return
    theirs = list(csv.reader(open(made[0], newline="", encoding="utf-8")))
    want_header, want = decoded_csv(csv_path)
    ours = [want_header] + [["" if v is None else str(v) for v in r] for r in want]
    print("rows", len(theirs) - 1)
    if theirs == ours:
        print("same")
    for n, (a, b) in enumerate(zip(theirs, ours), start=1):
        if a != b:
            print("line %d: %r, ours %r" % (n, a, b))


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "horses":
        horses(sys.argv[2], sys.argv[3])
    elif what == "sheets":
        sheets(sys.argv[2])
    elif what == "libreoffice":
        libreoffice(sys.argv[2], sys.argv[3], sys.argv[4])
    elif what == "gnumeric":
        gnumeric(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown: " + what)
