# SPDX-License-Identifier: MIT
"""The program in a private tmux session of 80 x 25, as the end-to-end tests run it, and the
screens of the page and of the pane in one form: rows of text, PC colours, blink, cursor."""

import os
import re
import shutil
import subprocess
import tempfile
import time

ROWS, COLS = 25, 80

TMUX_CONFIG = """set -g status off
set -g remain-on-exit on
set -g default-terminal tmux-256color
set -g escape-time 0
set -g history-limit 100
"""

# The PC colour of a terminal colour: the PC puts blue in bit 0 and red in bit 2.
def pc_colour(terminal):
    return (terminal & 0b1010) | ((terminal & 1) << 2) | ((terminal >> 2) & 1)


class Pane:
    def __init__(self, argv, env, folder):
        self.dir = folder
        self.socket = os.path.join(folder, 'tmux.sock')
        with open(os.path.join(folder, 'tmux.conf'), 'w') as f:
            f.write(TMUX_CONFIG)
        status = os.path.join(folder, 'status')
        script = '"$@"; echo $? > "%s.tmp" && mv "%s.tmp" "%s"' % (status, status, status)
        settings = ['%s=%s' % kv for kv in sorted(env.items())]
        self.tmux('-f', os.path.join(folder, 'tmux.conf'), 'new-session', '-d', '-s', 'furlo',
                  '-x', str(COLS), '-y', str(ROWS), 'env', '-u', 'LC_ALL', '-u', 'LC_CTYPE',
                  'LANG=C.UTF-8', 'TERM=tmux-256color', *settings, 'sh', '-c', script, 'sh', *argv)
        self.status_file = status

    def tmux(self, *args):
        return subprocess.run(['tmux', '-u', '-S', self.socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def close(self):
        subprocess.run(['tmux', '-S', self.socket, 'kill-server'], capture_output=True)

    def type(self, text):
        if text:
            self.tmux('send-keys', '-t', 'furlo', '-l', text)

    def press(self, key):
        self.tmux('send-keys', '-t', 'furlo', key)

    def rows(self):
        text = self.tmux('capture-pane', '-p', '-t', 'furlo')
        rows = text.split('\n')[:ROWS]
        rows += [''] * (ROWS - len(rows))
        return [r.ljust(COLS) for r in rows]

    def cursor(self):
        x, y = self.tmux('display-message', '-p', '-t', 'furlo', '#{cursor_x},#{cursor_y}').strip().split(',')
        return (int(y) + 1, int(x) + 1)

    def cells(self):
        """Per row: the PC foreground and background of each cell, and whether it blinks."""
        escaped = self.tmux('capture-pane', '-p', '-e', '-t', 'furlo')
        grid = [[(7, 0, False)] * COLS for _ in range(ROWS)]
        fg, bg, bold, blink, reverse = -1, -1, False, False, False
        row = col = 0
        i = 0
        while i < len(escaped):
            c = escaped[i]
            if c == '\n':
                row, col, i = row + 1, 0, i + 1
                continue
            if c == '\x1b':
                m = re.match(r'\x1b\[([0-9;:]*)m', escaped[i:])
                if not m:
                    i += 2
                    continue
                params = [int(p) if p else 0 for p in re.split('[;:]', m.group(1))] if m.group(1) else [0]
                j = 0
                while j < len(params):
                    p = params[j]
                    if p == 0:
                        fg, bg, bold, blink, reverse = -1, -1, False, False, False
                    elif p == 1: bold = True
                    elif p == 22: bold = False
                    elif p == 5: blink = True
                    elif p == 25: blink = False
                    elif p == 7: reverse = True
                    elif p == 27: reverse = False
                    elif 30 <= p <= 37: fg = p - 30
                    elif 90 <= p <= 97: fg = p - 90 + 8
                    elif p == 39: fg = -1
                    elif 40 <= p <= 47: bg = p - 40
                    elif 100 <= p <= 107: bg = p - 100 + 8
                    elif p == 49: bg = -1
                    elif p in (38, 48) and j + 2 < len(params) and params[j + 1] == 5:
                        if p == 38: fg = params[j + 2]
                        else: bg = params[j + 2]
                        j += 2
                    j += 1
                i += m.end()
                continue
            if ord(c) < 0x20:
                i += 1
                continue
            if row < ROWS and col < COLS:
                f = 7 if fg < 0 else pc_colour(fg)
                b = 0 if bg < 0 else pc_colour(bg) & 7
                if reverse:
                    f, b = b, f
                grid[row][col] = (f, b, blink)
            col += 1
            i += 1
        return grid

    def status(self):
        try:
            with open(self.status_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None


def wait(condition, what, timeout=20, interval=0.03):
    """The condition's value once it has one; a failure naming `what` after `timeout`."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = condition()
        if last:
            return last
        if time.monotonic() > deadline:
            raise AssertionError('gave up waiting for ' + what)
        time.sleep(interval)


def temp_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def remove_folder(path):
    shutil.rmtree(path, ignore_errors=True)
