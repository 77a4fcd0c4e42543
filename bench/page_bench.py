# SPDX-License-Identifier: MIT
"""The page against a terminal emulator in the browser and against the terminal: a key to its echo
painted, and the browser's CPU while the program waits at a question, for the page (headless
chromium on loopback) and for the peer (xterm.js's DOM renderer, its cursor blinking, showing the
program from a pseudo-terminal through bench/page_peer/bridge.py), each in a chromium of its own;
a key to its echo from the program in tmux; the page's first complete screen after its address is
opened; the program's peak memory with --web beside the terminal run.

    python3 bench/page_bench.py PATH-TO-FURLOMATIC [KEYS] [IDLE-SECONDS] [IDLE-REPEATS]
"""

import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'web'))
sys.path.insert(0, os.path.join(HERE, 'page_peer'))
from panes import Pane, remove_folder, temp_folder, wait  # noqa: E402
from webdriver import Browser  # noqa: E402
import bridge  # noqa: E402

# In each page before its own scripts, the same on both: the time of each keydown, and the end of
# the paint of the first frame whose screen text differs from the text at the key. A change made
# in an animation-frame callback is painted in that frame; one made in any other task, in the
# next. The task queued from a frame runs once that frame's rendering is done.
PROBE = """
window.echoes = [];
let pressed = 0;
let before = null;
let inFrame = false;
const raf = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (callback) => raf((time) => {
  inFrame = true;
  try {
    callback(time);
  } finally {
    // After the observer's own microtask, which the callback's changes queued first.
    queueMicrotask(() => { inFrame = false; });
  }
});
const text = () => {
  const screen = document.querySelector(window.probeScreen);
  return screen ? screen.textContent : '';
};
document.addEventListener('keydown', () => {
  pressed = performance.now();
  before = text();
}, true);
new MutationObserver(() => {
  if (!pressed || text() === before) return;
  const t0 = pressed;
  pressed = 0;
  const done = () => setTimeout(() => window.echoes.push(performance.now() - t0), 0);
  if (inFrame) done(); else raf(done);
}).observe(document, {subtree: true, childList: true, characterData: true});
"""


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def peak_kb(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    return 0


def descendants(root):
    """Every process below `root`."""
    children = {}
    for name in os.listdir('/proc'):
        if name.isdigit():
            try:
                with open('/proc/%s/stat' % name) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
            except OSError:
                continue
            children.setdefault(int(fields[1]), []).append(int(name))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open('/proc/%d/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / os.sysconf('SC_CLK_TCK')


def idle_cpu(browser, seconds):
    """The share of one core all of the browser's processes (not its driver) used over `seconds`."""
    pids = descendants(browser.driver.pid)
    t0, c0 = time.monotonic(), cpu_seconds(pids)
    time.sleep(seconds)
    t1, c1 = time.monotonic(), cpu_seconds(pids)
    return 100 * (c1 - c0) / (t1 - t0)


def keys_for(n):
    """Characters typed into an answer and taken out again, within its 255."""
    keys = []
    while len(keys) < n:
        keys += ['x'] * 50 + ['\ue003'] * 50
    return keys[:n]


def probe(browser, screen):
    browser._session('POST', '/goog/cdp/execute',
                     {'cmd': 'Page.addScriptToEvaluateOnNewDocument',
                      'params': {'source': 'window.probeScreen = %r;\n' % screen + PROBE}})


def echoes(browser, n):
    browser.run('window.echoes = [];')
    for i, key in enumerate(keys_for(n)):
        browser._actions([{'type': 'keyDown', 'value': key}, {'type': 'keyUp', 'value': key}])
        wait(lambda: browser.run('return window.echoes.length') > i, 'the echo', interval=0.001)
    return browser.run('return window.echoes')


class OurPage:
    name = 'page'

    def __init__(self, furlomatic):
        self.folder = temp_folder('furlo-bench-')
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(self.folder, 'state'), LANG='C.UTF-8')
        env.pop('DISPLAY', None)
        self.program = subprocess.Popen(
            [furlomatic, '--web', '127.0.0.1:0', '--no-open', '--no-journal'],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
            text=True)
        self.browser = Browser()
        address = self.program.stdout.readline().strip()
        probe(self.browser, '#screen')
        self.browser.open(address)
        self.first = wait(lambda: self.browser.run(
            "const m = performance.getEntriesByName('first-screen');"
            "return m.length ? m[0].startTime : null"), 'the first screen')
        wait(lambda: self.browser.run(
            "return document.getElementById('screen').dataset.waiting === 'key'"), 'the title')
        self.browser.type(' ')
        wait(lambda: self.browser.run(
            "const s = document.getElementById('screen');"
            "return s.dataset.waiting === 'line' && s.textContent.includes('Track where')"),
            'the first question')
        time.sleep(0.3)

    def memory(self):
        return peak_kb(self.program.pid)

    def close(self):
        self.browser.close()
        self.program.kill()
        self.program.wait()
        remove_folder(self.folder)


class Peer:
    def __init__(self, furlomatic, blinking=True):
        self.name = 'xterm.js' if blinking else 'xterm.js, no blink'
        self.folder = temp_folder('furlo-bench-')
        os.environ['XDG_STATE_HOME'] = os.path.join(self.folder, 'state')
        term = 'tmux-256color' if blinking else 'xterm-256color'
        self.bridge = bridge.Bridge([furlomatic, '--no-journal'], term).start()
        self.browser = Browser()
        probe(self.browser, '.xterm-rows')
        self.browser.open(self.bridge.address)
        rows = "return (document.querySelector('.xterm-rows') || {}).textContent || ''"
        wait(lambda: 'Press any key' in self.browser.run(rows), 'the title')
        self.browser.type(' ')
        wait(lambda: 'Track where' in self.browser.run(rows), 'the first question')
        blinks = self.browser.run("return document.querySelector('.xterm-cursor-blink') !== null")
        assert blinks == blinking, 'the peer\'s cursor blinking: %s' % blinks
        time.sleep(0.3)

    def close(self):
        self.browser.close()
        self.bridge.close()
        remove_folder(self.folder)


def terminal(furlomatic, n):
    """The same keys sent to tmux's control client: from the command to the program's echo
    reaching tmux."""
    folder = temp_folder('furlo-bench-')
    pane = Pane([furlomatic, '--no-journal'], {'XDG_STATE_HOME': os.path.join(folder, 'state')}, folder)
    try:
        wait(lambda: 'Press any key' in ''.join(pane.rows()), 'the title')
        pane.type(' ')
        wait(lambda: 'Track where' in ''.join(pane.rows()), 'the first question')
        shell = int(pane.tmux('display-message', '-p', '-t', 'furlo', '#{pane_pid}').strip())
        with open('/proc/%d/task/%d/children' % (shell, shell)) as f:
            program = int(f.read().split()[0])
        control = subprocess.Popen(['tmux', '-S', pane.socket, '-C', 'attach', '-t', 'furlo'],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        time.sleep(0.3)
        times = []
        try:
            for key in keys_for(n):
                command = 'send-keys -t furlo -l x' if key == 'x' else 'send-keys -t furlo BSpace'
                t0 = time.perf_counter()
                control.stdin.write(command + '\n')
                control.stdin.flush()
                while not control.stdout.readline().startswith('%output'):
                    pass
                times.append((time.perf_counter() - t0) * 1000)
        finally:
            control.stdin.close()
            control.terminate()
            control.wait()
        return times, peak_kb(program)
    finally:
        pane.close()
        remove_folder(folder)


def main():
    furlomatic = os.path.abspath(sys.argv[1])
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    pages = [OurPage(furlomatic)]
    if bridge.available():
        # Its cursor blinking, as asked; and as the program's xterm-256color leaves it.
        pages += [Peer(furlomatic), Peer(furlomatic, blinking=False)]
    else:
        print('page: xterm.js is not in bench/page_peer/node_modules (npm ci there): the peer is '
              'left out')
    try:
        # Idle first, each browser alone in turn, repeated; then the keys, in turn.
        idle = {p.name: [] for p in pages}
        for _ in range(repeats):
            for p in pages:
                idle[p.name].append(idle_cpu(p.browser, seconds))
        typed = {p.name: echoes(p.browser, n) for p in pages}
        first, memory = pages[0].first, pages[0].memory()
    finally:
        for p in pages:
            p.close()
    tmux_echoes, tmux_memory = terminal(furlomatic, n)
    typed['tmux'] = tmux_echoes
    print('page: first complete screen %.1f ms after the address was opened' % first)
    for name, values in idle.items():
        print('%-22s idle at a question %.2f %% of a core (median of %d x %.0f s: %s)'
              % (name + ':', statistics.median(values), len(values), seconds,
                 ' '.join('%.2f' % v for v in values)))
    for name, values in typed.items():
        print('%-22s key to echo median %.2f ms, 99th percentile %.2f ms over %d keys'
              % (name + ':', statistics.median(values), percentile(values, 99), len(values)))
    print('peak resident memory: %.1f MB with --web, %.1f MB at the terminal'
          % (memory / 1024, tmux_memory / 1024))


if __name__ == '__main__':
    main()
