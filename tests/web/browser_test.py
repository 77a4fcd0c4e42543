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
# cursor, what the program waits for, and the page's own state.
SNAPSHOT = """
const palette = arguments[0];
const index = {};
palette.forEach((hex, i) => {
  const n = parseInt(hex.slice(1), 16);
  index[`rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`] = i.toString(16);
});
const screen = document.getElementById('screen');
if (!screen) return null;
const out = {rows: [], fg: [], bg: [], blink: [], cursor: screen.dataset.cursor,
             waiting: screen.dataset.waiting, state: document.body.dataset.state,
             children: screen.children.length,
             cellsPerRow: [...screen.children].map((r) => r.children.length)};
for (const row of screen.children) {
  out.rows.push(row.textContent);
  let f = '', b = '', k = '';
  for (const cell of row.children) {
    const cs = getComputedStyle(cell);
    f += index[cs.color] ?? '?';
    b += index[cs.backgroundColor] ?? '?';
    const shape = getComputedStyle(cell, '::before');
    k += cs.animationName !== 'none' || shape.animationName !== 'none' ? '1' : '0';
  }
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


def settle(browser, before, timeout=20):
    """The page's screen once the program waits again after `before`, and has stopped changing."""
    last = [None, 0.0]

    def ready():
        now = snapshot(browser)
        if now['state'] == 'ended':
            return now
        if now['waiting'] not in ('line', 'key') or (before is not None and now['rows'] == before['rows']):
            last[0] = None
            return None
        if last[0] is None or now != last[0]:
            last[0], last[1] = now, time.monotonic()
            return None
        return now if time.monotonic() - last[1] > 0.15 else None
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
                time.sleep(0.3)
                self.assertEqual(snapshot(self.browser)['rows'], before['rows'])
            answer(self.browser, step)
            screens.append(settle(self.browser, screens[-1]))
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
            "return [...document.querySelectorAll('#screen span')].map((c) => [c.textContent,"
            " getComputedStyle(c, '::before').backgroundImage, getComputedStyle(c).webkitTextFillColor]);")
        boxes = [d for d in drawn if d[0] in '═║╔╗╚╝']
        self.assertGreater(len(boxes), 40)
        for ch, image, fill in boxes:
            self.assertIn('gradient', image, ch)
            self.assertEqual(fill, 'rgba(0, 0, 0, 0)', ch)
        letters = [d for d in drawn if d[0].isalpha()]
        self.assertTrue(letters and all(image == 'none' for _, image, _ in letters))
        # Shift alone ends a pause (below), not a key wait.
        self.browser.press('Shift')
        time.sleep(0.5)
        self.assertEqual(snapshot(self.browser)['rows'], title['rows'])
        self.browser.press('F1')
        track = settle(self.browser, title)
        self.assertEqual(track['waiting'], 'line')
        self.assertIn("Track where today's race is being run?", self.live())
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
        date = settle(self.browser, shot)
        self.assertIn("Today's date?", self.live())

        # Escape takes the answer back: the screen as it was, the answer typed again.
        self.browser.type('June 1st')
        page_until(self.browser, lambda shot: 'June 1st' in screen_text(shot), 'the date')
        self.browser.press('Escape')
        back = settle(self.browser, date)
        self.assertTrue(row_text(back, row).endswith('belmont'), row_text(back, row))
        self.assertEqual(back['waiting'], 'line')
        self.assertEqual(back['cursor'], '%d,%d' % (row, len(row_text(back, row)) + 1))
        self.assertEqual(run.journal().splitlines(), ['\tPress any key when you are ready to continue...'])
        self.browser.press('Enter')
        self.assertTrue(same_screen(settle(self.browser, back), date))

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
        asked = settle(self.browser, None)
        self.browser.click('#keys button[data-key="Escape"]')
        back = settle(self.browser, asked)
        self.assertTrue(row_text(back, cursor_row(back)).endswith('q'), screen_text(back))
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
        self.browser.type('x')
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
        time.sleep(0.5)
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
        self.assertIn('Do you want to rate another race for this horse (y/n)?', self.live())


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
        for path, host, status in [('/', None, 403), ('/?key=' + 'A' * len(run.key), None, 403),
                                   ('/app.js', None, 403), ('/?key=' + run.key, 'evil.example:%d' % run.port, 403),
                                   ('/?key=' + run.key, 'localhost:%d' % run.port, 200),
                                   ('/nothing?key=' + run.key, None, 404)]:
            with self.subTest(path=path, host=host):
                self.assertEqual(self.request(run, path, host)[0], status)
        code, body = self.request(run, '/app.js?key=' + run.key)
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

        # A browser with no key sees no page; with the key, the run as it was.
        self.browser.open(run.base + '/')
        self.assertIsNone(snapshot(self.browser))
        self.browser.open(run.base + '/?key=' + 'A' * len(run.key))
        self.assertIsNone(snapshot(self.browser))
        title = self.open(run)
        self.assertIn('Press any key when you are ready to continue...', screen_text(title))
        self.assertEqual(self.browser.url(), run.base + '/')
        cookies = {c['name']: c for c in self.browser.cookies()}
        cookie = cookies['furlomatic-%d' % run.port]
        self.assertTrue(cookie['httpOnly'])
        self.assertEqual(cookie.get('sameSite'), 'Strict')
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
        self.assertEqual(side['screen'][2] - side['screen'][0], alone['screen'][2] - alone['screen'][0],
                         'the screen as wide as with no table')
        self.assertEqual(len(side['current']), 1)
        self.shot('side-under')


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
