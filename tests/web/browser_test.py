# SPDX-License-Identifier: MIT
"""The program's page in a real headless chromium: the same card as in tmux, take-back, reloads
and a second page, the refusals a browser meets, and what the page holds for its readers.

    python3 browser_test.py FURLOMATIC [--screenshots=FOLDER] [unittest arguments]
"""

import base64
import glob
import hashlib
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panes import COLS, ROWS, Pane, remove_folder, temp_folder, wait  # noqa: E402
from webdriver import Browser  # noqa: E402

FURLOMATIC = None
SHOTS = None
WRITE_DAY_FILE = None  # the program that writes the tests' day file (tests/datafile/day_file.h)
PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'src', 'web', 'page')

PALETTE = ['#000000', '#0000AA', '#00AA00', '#00AAAA', '#AA0000', '#AA00AA', '#AA5500', '#AAAAAA',
           '#555555', '#5555FF', '#55FF55', '#55FFFF', '#FF5555', '#FF55FF', '#FFFF55', '#FFFFFF']

KEY = None  # a "Press any key" wait: a space
# A whole card: a dismissed horse, one rated on three races, one on one; printed; the farewell.
CARD = [KEY, 'belmont', 'June 1st', '5', '4',
        'sea biscuit', 'y', '1', '1', 'n', 'n', 'n', 'n', 'n', 'n', 'n', KEY, 'y',
        'secretariat', 'y', '1', '1', 'y', 'y', 'n', KEY,
        '2', '45.3', '58.0', '1', '1', 'y', '4', '46.0', '70.1', '2', '0', 'y',
        '7', '46.2', '70.4', '5', '2.5', 'n', 'y', KEY, 'y',
        'citation', 'n', 'n', '4', '46.0', '70.1', '10', '10', 'n', 'n', 'y', KEY, 'n',
        'y', 'n']
RESULTS_STEP = len(CARD) - 2  # the print question, under the results table
FORM_STEP = 7  # "Is the surface for today's race (1) dirt or (2) turf?"

# The screen as the page holds it: rows, palette indexes of each cell (hex digits), blink,
# cursor, what the program waits for, the page's own state, and how many frames it has taken.
# One script reads it all, between two frames: never a frame half applied.
SNAPSHOT = """
const palette = arguments[0];
const index = {};
palette.forEach((hex, i) => {
  const n = parseInt(hex.slice(1), 16);
  index[`rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`] = i.toString(16);
});
const screen = document.getElementById('screen');
if (!screen) return null;
const rows = [...screen.querySelectorAll(':scope > .row')];
const out = {rows: [], fg: [], bg: [], blink: [], cursor: screen.dataset.cursor,
             waiting: screen.dataset.waiting, state: document.body.dataset.state,
             frames: Number(screen.dataset.frames || 0),
             children: rows.length, cellsPerRow: []};
const cw = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--cw'));
for (const row of rows) {
  out.rows.push(row.textContent);
  let f = '', b = '', k = '', cells = 0;
  for (const run of row.children) {
    const cs = getComputedStyle(run);
    const n = [...run.textContent].length;
    // A run is as wide as its cells.
    cells += Math.round(run.getBoundingClientRect().width / cw) === n ? n : 0;
    f += (index[cs.color] ?? '?').repeat(n);
    b += (index[cs.backgroundColor] ?? '?').repeat(n);
    k += (run.classList.contains('b') ? '1' : '0').repeat(n);
  }
  out.cellsPerRow.push(cells);
  out.fg.push(f); out.bg.push(b); out.blink.push(k);
}
return out;
"""


def snapshot(browser):
    return browser.run(SNAPSHOT, PALETTE)


def page_until(browser, condition, what, interval=0.03):
    """The page's snapshot once `condition` holds for it."""
    return wait(lambda: (lambda shot: shot if condition(shot) else None)(snapshot(browser)), what, interval=interval)


def same_screen(a, b):
    return a and b and a['rows'] == b['rows'] and a['fg'] == b['fg'] and a['bg'] == b['bg']


class WebRun:
    """furlomatic --web on a loopback port of its own, its state folder and printer its own."""

    def __init__(self, *args):
        self.dir = temp_folder('furlo-web-')
        self.state = os.path.join(self.dir, 'state')
        self.paper = os.path.join(self.dir, 'paper')
        env = dict(os.environ, XDG_STATE_HOME=self.state, FURLOMATIC_PRINTER=self.paper, LANG='C.UTF-8')
        env.pop('DISPLAY', None)
        self.stderr_path = os.path.join(self.dir, 'stderr')
        with open(self.stderr_path, 'w') as stderr:
            self.proc = subprocess.Popen([FURLOMATIC, '--web', '127.0.0.1:0', '--no-open', *args],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=stderr, env=env, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address.startswith('http://127.0.0.1:'):
            self.close()
            raise AssertionError('no address on the first line of standard output: %r' % self.address)
        self.base, _, self.key = self.address.partition('/?key=')
        self.port = int(self.base.rsplit(':', 1)[1])

    def status(self, timeout=20):
        return self.proc.wait(timeout)

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def journal(self):
        files = glob.glob(os.path.join(self.state, 'furlomatic', 'card-*'))
        assert len(files) == 1, files
        with open(files[0], encoding='utf-8') as f:
            return f.read()

    def report(self):
        with open(self.paper, 'rb') as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        remove_folder(self.dir)


class TmuxRun:
    def __init__(self):
        self.dir = temp_folder('furlo-pane-')
        self.state = os.path.join(self.dir, 'state')
        self.paper = os.path.join(self.dir, 'paper')
        self.pane = Pane([FURLOMATIC], {'XDG_STATE_HOME': self.state, 'FURLOMATIC_PRINTER': self.paper}, self.dir)

    def journal(self):
        files = glob.glob(os.path.join(self.state, 'furlomatic', 'card-*'))
        assert len(files) == 1, files
        with open(files[0], encoding='utf-8') as f:
            return f.read()

    def close(self):
        self.pane.close()
        remove_folder(self.dir)


QUIET = 0.3  # no frame for this long: the program has shown all it had


def settle(browser, before, timeout=20):
    """The page's screen once the program waits again after `before`, and no frame has come for a
    while. A test that knows what it waits for asks page_until for it instead."""
    last = [None, 0.0]

    def ready():
        now = snapshot(browser)
        if now['state'] == 'ended':
            return now
        if now['waiting'] not in ('line', 'key') or (before is not None and now['rows'] == before['rows']):
            last[0] = None
            return None
        if last[0] is None or now['frames'] != last[0]:
            last[0], last[1] = now['frames'], time.monotonic()
            return None
        return now if time.monotonic() - last[1] > QUIET else None
    return wait(ready, 'the page to wait again', timeout)


def answer(browser, step):
    if step is KEY:
        browser.type(' ')
    else:
        browser.type(step)
        browser.press('Enter')


def diff(a, b):
    return '\n'.join('%2d page %r\n   pane %r' % (i + 1, x, y) for i, (x, y) in enumerate(zip(a, b)) if x != y)


class Browsed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def start(self, *args):
        run = WebRun(*args)
        self.addCleanup(run.close)
        return run

    def open(self, run):
        self.browser.open(run.address)
        return settle(self.browser, None)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.browser.screenshot(os.path.join(SHOTS, name + '.png'))


class WholeCard(Browsed):
    """The same card typed in the page and in tmux: every screen, the report, the journal, the
    status; the page reloaded mid-card and taken over by a second page on the way."""

    def test_the_card_in_the_page_is_the_card_in_tmux(self):
        web = self.start()
        screens = [self.open(web)]
        self.shot('title')
        self.assertEqual(self.browser.url(), web.base + '/', 'the key left the address bar')
        first = self.browser.window()
        for i, step in enumerate(CARD):
            if i == 12:
                # A reload mid-card: the same screen again, and the card goes on.
                before = snapshot(self.browser)
                self.browser.refresh()
                self.assertTrue(same_screen(settle(self.browser, None), before))
            if i == 30:
                # A second page takes over; the first says so and types nothing more.
                before = snapshot(self.browser)
                second = self.browser.new_window()
                self.browser.switch_to(second)
                self.browser.open(web.address)
                self.assertTrue(same_screen(settle(self.browser, None), before))
                self.browser.switch_to(first)
                wait(lambda: snapshot(self.browser)['state'] == 'taken', 'the first page to be taken over')
                self.assertIn('taken over', self.browser.run("return document.getElementById('state').textContent"))
                self.browser.type('zzz')
                self.browser.press('Enter')
                self.browser.switch_to(second)
            answer(self.browser, step)
            screens.append(settle(self.browser, screens[-1]))
            if i == 30:
                # The answer typed in the second page after it is the one taken (the journal
                # against tmux's says so too).
                self.assertNotIn('zzz', screen_text(screens[-1]))
            if i + 1 == FORM_STEP:
                self.shot('form-question')
            if i + 1 == RESULTS_STEP:
                self.shot('results-table')
        self.assertEqual(web.status(), 0)
        final = screens[-1]
        self.assertEqual(final['state'], 'ended')
        self.assertEqual(final['waiting'], 'none')
        self.assertIn('Thanks for using the Furlomatic (F.M.)', '\n'.join(final['rows']))

        pane = TmuxRun()
        self.addCleanup(pane.close)
        for i, expected in enumerate(screens):
            if expected['state'] == 'ended':
                break
            try:
                wait(lambda: pane.pane.rows() == expected['rows'], 'tmux')
            except AssertionError:
                self.fail('screen %d, page against tmux:\n%s' % (i, diff(expected['rows'], pane.pane.rows())))
            cells = pane.pane.cells()
            for r in range(ROWS):
                # A blank shows no foreground: curses clears with the background alone.
                blank = [ch in ' \u00a0' for ch in expected['rows'][r]]
                seen = lambda text: ''.join('.' if b else t for t, b in zip(text, blank))  # noqa: E731
                self.assertEqual(seen(expected['fg'][r]), seen(''.join('%x' % c[0] for c in cells[r])),
                                 'screen %d row %d foreground' % (i, r + 1))
                self.assertEqual(expected['bg'][r], ''.join('%x' % c[1] for c in cells[r]),
                                 'screen %d row %d background' % (i, r + 1))
                self.assertEqual(seen(expected['blink'][r]), seen(''.join('1' if c[2] else '0' for c in cells[r])),
                                 'screen %d row %d blink' % (i, r + 1))
            if expected['waiting'] == 'line':
                self.assertEqual(expected['cursor'], '%d,%d' % pane.pane.cursor(), 'screen %d cursor' % i)
            if CARD[i] is KEY:
                pane.pane.type(' ')
            else:
                pane.pane.type(CARD[i])
                pane.pane.press('Enter')
        wait(lambda: pane.pane.status() is not None, 'the program in tmux to end')
        self.assertEqual(pane.pane.status(), 0)
        self.assertEqual(web.journal(), pane.journal())
        with open(pane.paper, 'rb') as f:
            self.assertEqual(web.report(), f.read())


def row_text(shot, r):
    return shot['rows'][r - 1].rstrip()


def cursor_row(shot):
    return int(shot['cursor'].split(',')[0])


def screen_text(shot):
    return '\n'.join(shot['rows'])


class ThePage(Browsed):
    """What the page holds for its readers, its keys and buttons, take-back, the end."""

    def live(self):
        return self.browser.run("return document.getElementById('live').textContent")

    def typed(self, text):
        """Types into the answer and waits for its echo at the cursor's row."""
        before = snapshot(self.browser)
        self.browser.type(text)
        return page_until(self.browser, lambda s: s['rows'] != before['rows'], 'the echo of ' + text)

    def test_what_the_page_holds_keys_and_take_back(self):
        run = self.start()
        title = self.open(run)
        self.assertEqual(title['children'], ROWS)
        self.assertEqual(title['cellsPerRow'], [COLS] * ROWS)
        self.assertEqual([len(r) for r in title['rows']], [COLS] * ROWS)
        self.assertEqual(title['waiting'], 'key')
        self.assertNotIn('?', ''.join(title['fg']) + ''.join(title['bg']), 'a colour off the palette')
        self.assertIn('Press any key when you are ready to continue...', screen_text(title))
        # Every attribute's colours are the palette's, those this card never shows included.
        shown = self.browser.run(
            "const probe = document.createElement('span'); document.body.appendChild(probe); const out = [];"
            "for (let a = 0; a < 256; a++) { probe.className = 'f' + (a & 15) + ' k' + ((a >> 4) & 7);"
            " const cs = getComputedStyle(probe); out.push([cs.color, cs.backgroundColor]); }"
            "probe.remove(); return out;")
        rgb = lambda hex_: 'rgb(%d, %d, %d)' % tuple(int(hex_[i:i + 2], 16) for i in (1, 3, 5))  # noqa: E731
        self.assertEqual(shown, [[rgb(PALETTE[a & 15]), rgb(PALETTE[(a >> 4) & 7])] for a in range(256)])
        # Box characters are drawn over their cells (under the server's content policy too), the
        # character kept for copying but unseen; letters are the font's.
        drawn = self.browser.run(
            "return [...document.querySelectorAll('#screen .row > span')].map((c) =>"
            " [c.textContent,"
            " getComputedStyle(c).backgroundImage, getComputedStyle(c).webkitTextFillColor]);")
        boxes = [d for d in drawn if d[0] and set(d[0]) <= set('═║╔╗╚╝')]
        self.assertGreater(sum(len(d[0]) for d in boxes), 40)
        for ch, image, fill in boxes:
            self.assertIn('gradient', image, ch)
            self.assertEqual(fill, 'rgba(0, 0, 0, 0)', ch)
        letters = [d for d in drawn if any(ch.isalpha() for ch in d[0])]
        self.assertTrue(letters and all(image == 'none' for _, image, _ in letters))
        # Shift alone ends a pause (below), not a key wait: had it ended this one, the x that
        # ends it would be typed at the track question, before the 3.
        self.browser.press('Shift')
        self.browser.type('x')
        track = page_until(self.browser, lambda s: s['waiting'] == 'line' and 'Track where' in screen_text(s),
                           'the track question')
        wait(lambda: "Track where today's race is being run?" in self.live(), 'the question in the live region')
        row = cursor_row(track)
        # A fraction the PC lacks is typed as its digits, as at the terminal.
        self.browser.type('3\u00be')
        three = page_until(self.browser, lambda s: row_text(s, row).endswith('? 3 3/4'), 'the echo of 3 3/4')
        self.assertEqual(three['cursor'], '%d,%d' % (row, len(row_text(three, row)) + 1))
        for _ in '3 3/4':
            self.browser.press('Backspace')
        track = page_until(self.browser, lambda s: row_text(s, row).endswith('being run?'), 'the answer erased')
        row, col = map(int, track['cursor'].split(','))
        self.assertTrue(track['rows'][row - 1][:col - 1].rstrip().endswith("Track where today's race is being run?"))

        # Home, End, Left from the buttons; a character with no PC form beeped at.
        self.browser.run("window.beeps = 0; new MutationObserver(() => {"
                         " if (document.getElementById('border').classList.contains('flash')) window.beeps++; })"
                         ".observe(document.getElementById('border'), {attributes: true});")
        self.typed('elmon')
        self.browser.click('#keys button[data-key="Home"]')
        self.typed('b')
        self.browser.click('#keys button[data-key="End"]')
        self.typed('t')
        self.browser.click('#keys button[data-key="Left"]')
        self.browser.click('#keys button[data-key="Right"]')
        self.browser.type('€')
        wait(lambda: self.browser.run('return window.beeps') >= 1, 'a beep for a character the PC lacks')
        shot = self.typed('!')
        self.assertTrue(row_text(shot, row).endswith('belmont!'), row_text(shot, row))
        self.browser.press('Backspace')
        self.browser.press('Enter')
        date = page_until(self.browser, lambda s: s['waiting'] == 'line' and
                          row_text(s, cursor_row(s)).endswith("Today's date?"), 'the date question')
        wait(lambda: "Today's date?" in self.live(), 'the question in the live region')

        # Escape takes the answer back: the screen as it was, the answer typed again.
        self.browser.type('June 1st')
        page_until(self.browser, lambda shot: 'June 1st' in screen_text(shot), 'the date')
        self.browser.press('Escape')
        # Rows, cursor and wait all of one frame: the answer back, the cursor at its end.
        back = page_until(self.browser, lambda s: s['waiting'] == 'line' and row_text(s, row).endswith('belmont') and
                          s['cursor'] == '%d,%d' % (row, len(row_text(s, row)) + 1), 'the answer taken back')
        self.assertEqual(run.journal().splitlines(), ['\tPress any key when you are ready to continue...'])
        self.browser.press('Enter')
        page_until(self.browser, lambda s: same_screen(s, date) and s['cursor'] == date['cursor'], 'the date asked again')

        # A paste of two lines is two answers; the keypad types its digits.
        self.browser.run("const dt = new DataTransfer(); dt.setData('text/plain', 'June 1st\\r\\n');"
                         "document.dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true}));")
        race = page_until(self.browser, lambda s: 'Race number being handicapped?' in self.live() and s['waiting'] == 'line', 'the race number question')
        self.browser.press('Numpad5')
        shot = page_until(self.browser, lambda s: s['rows'] != race['rows'], 'the keypad 5')
        r, c = map(int, shot['cursor'].split(','))
        self.assertEqual(shot['rows'][r - 1][c - 2], '5')
        self.browser.press('Backspace')
        self.browser.type('q')
        self.browser.press('Enter')
        wait(lambda: 'Redo from start' in self.live(), 'the refusal in the live region')
        # The refused answer is kept too: replayed, it is refused again.
        self.assertEqual(run.journal().splitlines()[1:], ["belmont\tTrack where today's race is being run?",
                                                            "June 1st\tToday's date?",
                                                            "q\tRace number being handicapped?"])
        # The buttons a tablet needs for the keys it lacks: Escape takes back, Break stops.
        page_until(self.browser, lambda s: s['waiting'] == 'line' and
                   row_text(s, cursor_row(s)).endswith('Race number being handicapped?'), 'the race number asked again')
        self.browser.click('#keys button[data-key="Escape"]')
        page_until(self.browser, lambda s: s['waiting'] == 'line' and
                   row_text(s, cursor_row(s)).endswith('Race number being handicapped? q'), 'the q taken back')
        self.browser.click('#keys button[data-key="Break"]')
        wait(lambda: '*Break*' in screen_text(snapshot(self.browser)), '*Break* from its button')


    def test_control_c_copies_a_selection_else_breaks_and_the_end_is_shown(self):
        run = self.start()
        screen = self.open(run)
        for step in [KEY, 'belmont']:
            answer(self.browser, step)
            screen = settle(self.browser, screen)
        # Control-C with text selected copies; without, it is Break.
        question = screen
        self.browser.run("const r = document.createRange(); r.selectNodeContents(document.getElementById('screen').children[0]);"
                         "getSelection().removeAllRanges(); getSelection().addRange(r);")
        self.browser.press('c', 'Control')
        self.browser.run("getSelection().removeAllRanges();")
        shot = self.typed('5')
        self.assertNotIn('*Break*', screen_text(shot))
        self.assertEqual(question['cursor'].split(',')[0], shot['cursor'].split(',')[0])
        self.browser.press('c', 'Control')
        page_until(self.browser, lambda shot: '*Break*' in screen_text(shot), '*Break*')
        settle(self.browser, None)
        self.assertEqual(snapshot(self.browser)['waiting'], 'key')
        time.sleep(0.7)  # the stop ignores keys for a moment, as at a terminal
        self.browser.press('F1')  # a key that types nothing ends the wait too
        ended = page_until(self.browser, lambda s: s['state'] == 'ended', 'the end')
        self.assertEqual(run.status(), 1)
        self.assertEqual(ended['waiting'], 'none')
        said = self.browser.run("return [document.getElementById('state').textContent, document.getElementById('messages').textContent]")
        self.assertIn('The program has ended', said[0])
        self.assertEqual(said[1].strip(), run.stderr().strip())
        self.assertNotEqual(said[1].strip(), '')

    def test_a_long_paste_goes_in_frames_under_the_limit(self):
        run = self.start()
        # Every frame the page sends, as the server receives it.
        self.browser._session('POST', '/goog/cdp/execute', {'cmd': 'Page.addScriptToEvaluateOnNewDocument', 'params': {
            'source': "window.sent = []; window.opened = 0; const send = WebSocket.prototype.send;"
                      "WebSocket.prototype.send = function (d) { window.sent.push(d); return send.call(this, d); };"
                      "const W = WebSocket; window.WebSocket = function (u) { window.opened++; return new W(u); };"
                      "window.WebSocket.prototype = W.prototype; window.WebSocket.OPEN = W.OPEN;"}})
        screen = self.open(run)
        answer(self.browser, KEY)
        settle(self.browser, screen)
        pasted = 'é' * 3000 + '€' + 'b' * 1500
        self.browser.run("window.sent = []; const dt = new DataTransfer(); dt.setData('text/plain', arguments[0]);"
                         "document.dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true}));", pasted)
        frames = [json.loads(f) for f in self.browser.run('return window.sent')]
        sizes = [len(f.encode()) for f in self.browser.run('return window.sent')]
        self.assertGreater(len(frames), 1)
        self.assertLess(max(sizes), 4096)
        self.assertEqual(''.join(f['text'] for f in frames if f['t'] == 'text'), pasted)
        # The run took the text: its answer is full, and the page never lost its connection.
        page_until(self.browser, lambda shot: 'é' * 50 in screen_text(shot), 'the pasted answer')
        # Its answer taken after the whole paste, on the same connection.
        self.browser.press('Enter')
        wait(lambda: "Today's date?" in self.live(), 'the question after the pasted answer')
        self.assertEqual(self.browser.run('return window.opened'), 1)
        self.assertEqual(snapshot(self.browser)['state'], 'connected')
        self.assertIsNone(run.proc.poll())

    def test_a_pause_waits_for_nothing(self):
        run = self.start()
        screen = self.open(run)
        for step in [KEY, 'belmont', 'June 1st', '5', '4', 'seabiscuit', 'n', 'n', '2', '45.3', '58.0', '1']:
            answer(self.browser, step)
            screen = settle(self.browser, screen)
        self.browser.type('1')
        self.browser.press('Enter')
        # The points are shown after a two-second pause, which waits for no answer; a Shift key
        # alone ends it well before its time, and types nothing.
        paused = page_until(self.browser, lambda s: s['waiting'] == 'none', 'the pause', interval=0.01)
        seen = time.monotonic()
        self.assertEqual(paused['state'], 'connected')
        self.browser.press('Shift')
        after = page_until(self.browser, lambda s: s['waiting'] == 'line', 'the question after the pause', interval=0.01)
        self.assertLess(time.monotonic() - seen, 1.5, 'the pause did not end on Shift')
        r, c = map(int, after['cursor'].split(','))
        self.assertTrue(after['rows'][r - 1][:c - 1].rstrip().endswith('(y/n)?'), after['rows'][r - 1])
        self.assertIn('for that race =', screen_text(after))
        wait(lambda: 'Do you want to rate another race for this horse (y/n)?' in self.live(), 'the question in the live region')


    def test_the_wheel_and_the_page_keys_read_back_a_big_table(self):
        run = self.start()
        screen = self.open(run)
        dismissing = ['y', '1', '1', 'n', 'n', 'n', 'n', 'n', 'n', 'n']
        steps = [KEY, 'belmont', 'June 1st', '3', '4']
        for i in range(1, 15):
            steps += ['horse %d' % i] + dismissing
            if i < 14:
                steps += [KEY, 'y']
        for step in steps:
            answer(self.browser, step)
        # At a key wait the wheel sends nothing: the space after it ends the wait, and the
        # question after it stands with nothing typed in.
        page_until(self.browser, lambda s: s['waiting'] == 'key' and 'HORSE 14 just' in screen_text(s),
                   "the last horse's verdict")
        self.browser.wheel('#screen', -300)
        answer(self.browser, KEY)
        another = page_until(self.browser, lambda s: s['waiting'] == 'line' and row_text(s, cursor_row(s))
                             .endswith('another horse in today\'s race (y/n)?'), 'the question after the verdict')
        r, c = map(int, another['cursor'].split(','))
        self.assertEqual(c, len(row_text(another, r)) + 2, 'a key typed into the answer')
        answer(self.browser, 'n')
        asked = page_until(self.browser, lambda s: s['waiting'] == 'line' and 'print a hard copy' in row_text(s, 19),
                           'the print question under the fourteen horses')
        self.assertNotIn('Ability', screen_text(asked), 'the headings are scrolled out')
        note = 'Looking back: lines 1-15 of 22. Page Down goes forward, another key returns.'
        looked = lambda s: row_text(s, 25) == note  # noqa: E731
        # A notch up shows the headings and the first horses, the note saying where.
        self.browser.wheel('#screen', -100)
        view = page_until(self.browser, looked, 'the read-back')
        self.assertIn('Ability   Early', row_text(view, 5))
        self.assertTrue(row_text(view, 9).strip().startswith('HORSE 1 '), row_text(view, 9))
        self.assertEqual(view['rows'][:4], asked['rows'][:4])
        self.assertEqual(view['rows'][19:24], asked['rows'][19:24])
        self.assertEqual(view['waiting'], 'line')
        self.shot('read-back')
        # A notch down is the bottom again: the screen as it stood.
        self.browser.wheel('#screen', 100)
        back = page_until(self.browser, lambda s: row_text(s, 25) == '', 'the screen as it stood')
        self.assertTrue(same_screen(back, asked))
        self.assertEqual(back['cursor'], asked['cursor'])
        # The button and the key do the same; a letter returns and is typed in.
        self.browser.click('#keys button[data-key="PageUp"]')
        page_until(self.browser, looked, 'the read-back from its button')
        self.browser.click('#keys button[data-key="PageDown"]')
        page_until(self.browser, lambda s: same_screen(s, asked), 'the bottom from its button')
        self.browser.press('PageUp')
        page_until(self.browser, looked, 'the read-back from the key')
        shot = self.typed('n')
        self.assertTrue(row_text(shot, 19).endswith('(y/n)? n'), row_text(shot, 19))
        self.assertEqual(row_text(shot, 25), '')
        self.browser.press('Enter')
        page_until(self.browser, lambda s: 'handicap another race' in row_text(s, cursor_row(s)), 'another race')
        # Looking back kept nothing: the journal holds the answers alone.
        self.assertEqual(run.journal().splitlines()[-1], 'n\tDo you want to print a hard copy of these results (y/n)?')
        self.assertEqual(len(run.journal().splitlines()), len(steps) + 3)


class Listener:
    """Another user's server on another loopback port of the same host: every request it gets,
    as bytes. Its page loads a picture and fetches from itself, as any page may."""

    PAGE = (b'<!DOCTYPE html><title>elsewhere</title><img src="/picture.png">'
            b'<script>fetch("/fetched" + location.pathname);</script>')

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(('127.0.0.1', 0))
        self.sock.listen(16)
        self.base = 'http://127.0.0.1:%d' % self.sock.getsockname()[1]
        self.requests = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(5)
                head = b''
                try:
                    while b'\r\n\r\n' not in head:
                        piece = conn.recv(65536)
                        if not piece:
                            break
                        head += piece
                except OSError:
                    continue
                self.requests.append(head)
                body = self.PAGE if head.startswith(b'GET /page') else b''
                status = b'200 OK' if body else b'404 Not Found'
                conn.sendall(b'HTTP/1.1 ' + status + b'\r\nContent-Type: text/html\r\nConnection: close\r\n'
                             b'Content-Length: %d\r\n\r\n' % len(body) + body)

    def got(self, path):
        return [r for r in self.requests if r.split(b' ', 2)[1:2] == [path.encode()]]

    def close(self):
        self.sock.close()


class TheKey(Browsed):
    """The key opens the run from this tab only: never in a cookie, a header or an address that
    goes elsewhere; a reload goes on, a new tab does not get in."""

    def test_another_port_of_the_host_receives_nothing_that_opens_the_run(self):
        run = self.start()
        other = Listener()
        self.addCleanup(other.close)
        self.open(run)
        # A link on the page followed, as a link in any page leads the browser there; then the
        # address typed, a navigation of the browser's own.
        self.browser.run("const a = document.createElement('a'); a.href = arguments[0];"
                         "a.textContent = 'away'; document.body.appendChild(a); a.click();",
                         other.base + '/page-linked')
        wait(lambda: other.got('/fetched/page-linked'), 'the other page to fetch from itself')
        self.browser.open(other.base + '/page-typed')
        wait(lambda: other.got('/fetched/page-typed'), 'the other page to fetch from itself again')
        received = list(other.requests)
        paths = {r.split(b' ', 2)[1] for r in received}
        self.assertTrue({b'/page-linked', b'/page-typed', b'/picture.png'} <= paths, paths)
        for head in received:
            lower = head.lower()
            self.assertNotIn(run.key.encode(), head, head)
            self.assertNotIn(b'\r\ncookie:', lower, head)
        # The page tells no other origin where it was.
        linked = other.got('/page-linked')[0].lower()
        self.assertNotIn(b'\r\nreferer:', linked)
        self.assertNotIn(str(run.port).encode(), linked.split(b'\r\nhost:')[0])
        self.assertIsNone(run.proc.poll())

    def test_a_reload_goes_on_and_a_new_tab_gets_no_key(self):
        run = self.start()
        first = self.browser.window()
        title = self.open(run)
        answer(self.browser, KEY)
        track = settle(self.browser, title)
        self.browser.refresh()
        again = page_until(self.browser, lambda s: s['state'] == 'connected' and same_screen(s, track),
                           'the screen after the reload')
        self.assertEqual(again['cursor'], track['cursor'])
        self.assertEqual(self.browser.url(), run.base + '/')
        self.assertEqual(self.browser.run("return sessionStorage.getItem('furlomatic-key')"), run.key)
        self.assertEqual(self.browser.cookies(), [])

        second = self.browser.new_window()
        self.browser.switch_to(second)
        self.browser.open(run.base + '/')
        bare = page_until(self.browser, lambda s: s['state'] == 'nokey', 'the new tab to say it has no key')
        self.assertIn('no key', self.browser.run("return document.getElementById('state').textContent"))
        self.assertEqual(screen_text(bare).strip(), '')
        self.assertIsNone(self.browser.run("return sessionStorage.getItem('furlomatic-key')"))
        # The first page still drives the run: what it types next is echoed there.
        self.browser.switch_to(first)
        row = cursor_row(track)
        self.browser.type('b')
        shot = page_until(self.browser, lambda s: row_text(s, row).endswith('being run? b'), 'the echo of b')
        self.assertEqual(shot['state'], 'connected')


class Refusals(Browsed):
    """A browser without the key, a page of another origin, a foreign Host, an oversized frame:
    refused, and the run goes on untouched."""

    def request(self, run, path, host=None):
        conn = http.client.HTTPConnection('127.0.0.1', run.port, timeout=10)
        conn.putrequest('GET', path, skip_host=True)
        conn.putheader('Host', host or '127.0.0.1:%d' % run.port)
        conn.endheaders()
        reply = conn.getresponse()
        body = reply.read()
        conn.close()
        return reply.status, body

    def websocket(self, run, path, origin):
        """A raw WebSocket opening; the socket and the status line of the answer."""
        sock = socket.create_connection(('127.0.0.1', run.port), timeout=10)
        nonce = base64.b64encode(os.urandom(16)).decode()
        sock.sendall(('GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                      'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: %s\r\n\r\n'
                      % (path, run.port, nonce, origin)).encode())
        head = b''
        while b'\r\n\r\n' not in head:
            piece = sock.recv(4096)
            if not piece:
                break
            head += piece
        return sock, head.split(b'\r\n', 1)[0].decode()

    @staticmethod
    def frame(payload):
        mask = os.urandom(4)
        n = len(payload)
        header = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + n.to_bytes(2, 'big'))
        return header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))

    @staticmethod
    def closed(sock):
        """Whether the server ends the connection (a close frame, or the end of the stream)."""
        sock.settimeout(10)
        try:
            while True:
                data = sock.recv(65536)
                if not data:
                    return True
                if data[0] & 0x0F == 0x8:
                    return True
        except (ConnectionResetError, socket.timeout):
            return False

    def test_refused_and_the_run_untouched(self):
        run = self.start()
        origin = run.base
        # The page's files hold no secret: the Host is all they ask for.
        for path, host, status in [('/', None, 200), ('/?key=' + 'A' * len(run.key), None, 200),
                                   ('/app.js', None, 200), ('/?key=' + run.key, 'evil.example:%d' % run.port, 403),
                                   ('/', 'evil.example', 403), ('/?key=' + run.key, 'localhost:%d' % run.port, 200),
                                   ('/nothing', None, 404)]:
            with self.subTest(path=path, host=host):
                self.assertEqual(self.request(run, path, host)[0], status)
        code, body = self.request(run, '/app.js')
        with open(os.path.join(PAGE_DIR, 'app.js'), 'rb') as f:
            self.assertEqual((code, body), (200, f.read()))

        sock, line = self.websocket(run, '/ws?key=' + run.key, 'http://evil.example')
        self.assertIn(' 403 ', line)
        sock.close()
        sock, line = self.websocket(run, '/ws', origin)
        self.assertIn(' 403 ', line, 'a WebSocket without the key')
        sock.close()
        for payload in [b'{"t":"text","text":"' + b'x' * 5000 + b'"}', b'{"t":', b'\xff\xfe']:
            with self.subTest(payload=payload[:12]):
                sock, line = self.websocket(run, '/ws?key=' + run.key, origin)
                self.assertIn(' 101 ', line)
                sock.sendall(self.frame(payload))
                self.assertTrue(self.closed(sock))
                sock.close()

        # A tab with no key says so and reaches nothing; with the key, the run as it was.
        self.browser.open(run.base + '/')
        bare = page_until(self.browser, lambda s: s['state'] == 'nokey', 'the page to say it has no key')
        self.assertEqual(screen_text(bare).strip(), '')
        self.assertIn('no key', self.browser.run("return document.getElementById('state').textContent"))
        title = self.open(run)
        self.assertIn('Press any key when you are ready to continue...', screen_text(title))
        self.assertEqual(self.browser.url(), run.base + '/')
        self.assertEqual(self.browser.cookies(), [])
        answer(self.browser, KEY)
        self.assertIn("Track where today's race is being run?", screen_text(settle(self.browser, title)))
        self.assertIsNone(run.proc.poll())

        # The program gone: the page says the connection is lost and types nothing.
        os.kill(run.proc.pid, signal.SIGKILL)
        run.proc.wait()
        down = page_until(self.browser, lambda s: s['state'] == 'down', 'the page to see the connection lost')
        self.assertIn('lost', self.browser.run("return document.getElementById('state').textContent"))
        self.browser.type('abc')
        self.assertEqual(snapshot(self.browser)['rows'], down['rows'])

# The side table as the page shows it: its rows' text, which is current, the marked texts, and
# where it stands against the screen.
SIDE = """
const side = document.getElementById('side');
const border = document.getElementById('border');
if (!side) return null;
const s = side.getBoundingClientRect(), b = border.getBoundingClientRect();
return {hidden: side.hidden, place: document.getElementById('stage').dataset.side || null,
        rows: [...side.children].map((r) => r.textContent),
        current: [...side.children].map((r, i) => r.classList.contains('current') ? i : -1)
                   .filter((i) => i >= 0),
        marked: [...side.children].map((r) => [...r.querySelectorAll('mark')].map((m) => m.textContent)),
        side: [s.left, s.top, s.right, s.bottom], screen: [b.left, b.top, b.right, b.bottom],
        width: document.documentElement.clientWidth, cut: side.scrollWidth > side.clientWidth,
        markColour: (side.querySelector('mark') && getComputedStyle(side.querySelector('mark')).backgroundColor)};
"""


class SideTable(Browsed):
    """With --web --pp the horse's past races stand beside the screen, or under it in a narrow
    window, the race the question reads marked and the fields of the proposal picked out."""

    def side(self):
        return self.browser.run(SIDE)

    def proposed(self, text):
        """The proposal stands typed at the cursor's row."""
        def standing(shot):
            r, c = (int(n) for n in shot['cursor'].split(','))
            return shot['waiting'] == 'line' and shot['rows'][r - 1][:c - 1].endswith('? ' + text)
        return page_until(self.browser, standing, 'the proposal ' + text)

    def test_the_horses_past_races_beside_or_under_the_screen(self):
        if WRITE_DAY_FILE is None:
            self.skipTest('no --write-day-file= given')
        folder = temp_folder('furlo-day-')
        self.addCleanup(remove_folder, folder)
        day = os.path.join(folder, 'PEN0821.DRF')
        subprocess.run([WRITE_DAY_FILE, day], check=True)
        self.addCleanup(self.browser.set_size, 1280, 900)
        self.browser.set_size(420, 860)
        run = self.start('--pp', day)
        self.open(run)
        self.browser.type(' ')
        self.proposed('PEN')
        alone = self.side()
        self.assertTrue(alone['hidden'], 'no horse yet: no table')
        self.browser.set_size(1920, 1000)
        for taken in ('PEN', 'August 21 2025', '1', '4'):
            self.proposed(taken)
            self.browser.press('Enter')
        self.proposed('ALPHA')
        self.browser.press('Enter')
        shot = self.proposed('y')  # raced within 28 days: the days since the last race picked out
        self.assertEqual(shot['rows'][24].rstrip(), '21 days since the last race', 'row 25, the note')
        side = wait(lambda: (lambda t: t if not t['hidden'] else None)(self.side()), 'the side table')
        self.assertIn('ALPHA', side['rows'][0])
        self.assertEqual(side['marked'][0], ['days 21'], side['rows'])
        self.assertEqual(side['markColour'], 'rgb(255, 255, 85)')
        self.assertTrue(any('47.08' in r for r in side['rows']), side['rows'])  # a leader's fraction
        self.assertEqual(side['place'], 'beside', side)
        self.assertGreaterEqual(side['side'][0], side['screen'][2], 'beside: right of the screen')
        self.assertLessEqual(side['side'][2], side['width'], 'beside: within the window')
        self.assertFalse(side['cut'], 'beside: every column shown')
        self.browser.press('Enter')
        self.proposed('1')  # today's surface
        self.browser.press('Enter')
        self.proposed('1')  # the last race's surface: PP1's row is the current one
        side = wait(lambda: (lambda t: t if t['current'] else None)(self.side()), 'a current row')
        self.assertEqual(len(side['current']), 1, side['rows'])
        current = side['current'][0]
        self.assertIn('PEN', side['rows'][current])
        self.assertEqual(side['marked'][current], ['D'], side['rows'][current])
        self.shot('side-beside')
        # A phone: the screen keeps the window's width, the table under it.
        self.browser.set_size(420, 860)
        side = wait(lambda: (lambda t: t if t['place'] == 'under' else None)(self.side()), 'the table under')
        self.assertGreaterEqual(side['side'][1], side['screen'][3], 'under: below the screen')
        # As wide as with no table; the table under it makes the page scroll, and a desktop
        # browser's scrollbar (a phone's overlays the page) may cost the border's rounding.
        wide, alone_wide = side['screen'][2] - side['screen'][0], alone['screen'][2] - alone['screen'][0]
        self.assertLessEqual(abs(wide - alone_wide), 4, 'the screen as wide as with no table')
        self.assertEqual(len(side['current']), 1)
        self.shot('side-under')


def decode_png(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    import struct
    import zlib
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, chunks, head = 8, [], None
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            head = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            chunks.append(body)
        pos += 12 + n
    width, height, depth, colour = head[:4]
    assert depth == 8 and colour in (2, 6), head
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b''.join(chunks))
    stride = width * step
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = prev[i]
            c = prev[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        prev = line
    return width, height, rows


# Where each cell of a row is, in CSS pixels: the row's corner and the cell's size.
CELL_BOXES = """
const row = document.querySelectorAll('#screen > .row')[arguments[0]];
const r = row.getBoundingClientRect();
const css = getComputedStyle(document.documentElement);
return [r.left, r.top, parseFloat(css.getPropertyValue('--cw')),
        parseFloat(css.getPropertyValue('--ch')), window.devicePixelRatio];
"""


class Drawn(Browsed):
    """What the page draws: rows copied as lines, box characters that join at any pixel ratio,
    a page a phone can zoom and fill."""

    def question(self):
        run = self.start()
        self.open(run)
        self.browser.type(' ')
        return run, page_until(self.browser, lambda s: s['waiting'] == 'line' and
                               "Track where" in screen_text(s), 'the first question')

    def test_a_selection_copies_rows_as_lines_blanks_kept(self):
        _, shot = self.question()
        cases = [(0, 5), (3, 4), (0, ROWS)]  # first row, rows after the last
        for first, last in cases:
            with self.subTest(rows=(first, last)):
                copied = self.browser.run(
                    "const rows = document.querySelectorAll('#screen > .row');"
                    "const r = document.createRange();"
                    "r.setStartBefore(rows[arguments[0]].firstChild);"
                    "r.setEndAfter(rows[arguments[1] - 1].lastChild);"
                    "getSelection().removeAllRanges(); getSelection().addRange(r);"
                    "let copied = null;"
                    "const grab = (e) => { copied = getSelection().toString(); };"
                    "document.addEventListener('copy', grab); document.execCommand('copy');"
                    "document.removeEventListener('copy', grab);"
                    "getSelection().removeAllRanges(); return copied;", first, last)
                self.assertEqual(copied.split('\n'), shot['rows'][first:last])
        self.assertTrue(all(len(r) == COLS for r in shot['rows']))

    def drawn_at(self, ratio):
        """The question's screen drawn at `ratio`: its rows, its pixels, and where a cell is in
        device pixels: x(row, column) and y(row, column), fractions of a cell allowed."""
        self.browser.cdp('Emulation.setDeviceMetricsOverride', width=1280, height=900,
                         deviceScaleFactor=ratio, mobile=False)
        self.addCleanup(self.browser.cdp, 'Emulation.clearDeviceMetricsOverride')
        # As a phone or a screen of that ratio opens it.
        self.browser.refresh()
        wait(lambda: self.browser.run('return window.devicePixelRatio') == ratio, 'the ratio')
        page_until(self.browser, lambda s: "Track where" in screen_text(s), 'the question again')
        wait(lambda: self.browser.run(
            "const css = getComputedStyle(document.documentElement);"
            "const n = parseFloat(css.getPropertyValue('--cw')) * window.devicePixelRatio;"
            "return Math.abs(n - Math.round(n)) < 1e-6"), 'cells on whole device pixels')
        rows = snapshot(self.browser)['rows']
        _, _, pixels = decode_png(self.browser.png())
        left, top, cw, ch, dpr = self.browser.run(CELL_BOXES, 0)
        self.shot('ratio-%s' % ratio)
        return rows, pixels, (lambda c: round((left + c * cw) * dpr)), \
            (lambda r: round((top + r * ch) * dpr)), round(cw * dpr)

    @staticmethod
    def uneven(line):
        """Where a line of device pixels that should be one stroke is not: a gap, or a column
        or row dimmed where two cells' edges meet."""
        brightest = max(max(p) for p in line)
        return [i for i, p in enumerate(line) if brightest - max(p) > 24]

    def test_box_and_shade_characters_join_at_any_pixel_ratio(self):
        self.question()
        dark = lambda p: max(p) < 40  # noqa: E731  the cells' black background
        for ratio in (1, 2, 2.625, 3):
            with self.subTest(ratio=ratio):
                rows, pixels, x, y, w = self.drawn_at(ratio)
                # The title's frame: ╔═…═╗ over ║ ░░ Furlomatic ░░ ║ over ╚═…═╝.
                r = next(i for i, row in enumerate(rows) if '╔' + '═' * 20 in row)
                c0, c1 = rows[r].index('╔'), rows[r].index('╗')
                self.assertEqual((rows[r + 1][c0], rows[r + 2][c0]), ('║', '╚'), rows[r:r + 3])
                # Across the frame's top from within ╔ to within ╗, the joins of cells included;
                # down its left side from within ╔ to within ╚, the joins of rows included.
                strokes = [('row', v, [pixels[v][u] for u in range(x(c0 + 0.75), x(c1 + 0.25))])
                           for v in range(y(r), y(r + 1))]
                strokes += [('column', u, [pixels[v][u] for v in range(y(r + 0.75), y(r + 2.25))])
                            for u in range(x(c0), x(c0 + 1))]
                inked = {'row': 0, 'column': 0}
                for kind, at, line in strokes:
                    if all(dark(p) for p in line):
                        continue
                    inked[kind] += 1
                    self.assertEqual(self.uneven(line), [], 'a seam in the frame\'s device pixel'
                                     ' %s %d' % (kind, at))
                self.assertGreaterEqual(min(inked.values()), 2, 'two lines each way: %r' % inked)
                # A run of ░: its pattern goes on from cell to cell, a period shorter than a cell.
                shade = rows[r + 1]
                s0 = shade.index('░' * 4)
                s1 = s0 + len(shade[s0:]) - len(shade[s0:].lstrip('░'))
                patterned = 0
                for v in range(y(r + 1), y(r + 2)):
                    line = [max(p) for p in pixels[v][x(s0):x(s1)]]
                    if max(line) < 40:
                        continue
                    patterned += 1
                    period = next((n for n in range(1, w + 1)
                                   if all(abs(a - b) <= 24 for a, b in zip(line, line[n:]))), None)
                    self.assertLessEqual(period or w, w // 2, 'the shade\'s pattern broken at'
                                         ' device pixel row %d' % v)
                self.assertGreater(patterned, 0, 'the shade drawn')

    def test_a_phone_may_zoom_and_held_sideways_the_screen_fills_its_width(self):
        self.question()
        viewport = self.browser.run("return document.querySelector('meta[name=viewport]').content")
        self.assertNotIn('user-scalable', viewport)
        self.assertNotIn('maximum-scale', viewport)
        for width, height in ((844, 390), (390, 844)):
            with self.subTest(size=(width, height)):
                self.browser.cdp('Emulation.setTouchEmulationEnabled', enabled=True,
                                 maxTouchPoints=5)
                self.browser.cdp('Emulation.setDeviceMetricsOverride', width=width, height=height,
                                 deviceScaleFactor=2.625, mobile=True)
                self.addCleanup(self.browser.cdp, 'Emulation.setTouchEmulationEnabled',
                                enabled=False)
                self.addCleanup(self.browser.cdp, 'Emulation.clearDeviceMetricsOverride')
                size = lambda: self.browser.run(  # noqa: E731
                    "return [document.getElementById('border').getBoundingClientRect().width,"
                    " document.documentElement.clientWidth]")
                wait(lambda: size()[1] == width, 'the phone\'s width')
                shown, room = wait(lambda: (lambda s: s if abs(s[1] - width) < 1 else None)(size()),
                                   'the layout')
                self.shot('phone-%dx%d' % (width, height))
                self.assertLessEqual(shown, room)
                # Upright, the width is the limit anyway; sideways it was the height.
                self.assertGreater(shown, 0.9 * room)


def main():
    global FURLOMATIC, SHOTS, WRITE_DAY_FILE
    FURLOMATIC = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and sys.argv[1].startswith('--screenshots='):
        SHOTS = os.path.abspath(sys.argv.pop(1).partition('=')[2])
    if len(sys.argv) > 1 and sys.argv[1].startswith('--write-day-file='):
        WRITE_DAY_FILE = os.path.abspath(sys.argv.pop(1).partition('=')[2])
    unittest.main(verbosity=2)


if __name__ == '__main__':
    main()
