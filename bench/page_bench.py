# SPDX-License-Identifier: MIT
"""The page against the terminal: a key to its echo painted in the page (headless chromium on
loopback) beside a key to its echo from the program in tmux; the page's first complete screen after
its address is opened; the program's peak memory with --web beside the terminal run.

    python3 bench/page_bench.py PATH-TO-FURLOMATIC [KEYS]
"""

import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
from panes import Pane, remove_folder, temp_folder, wait  # noqa: E402
from webdriver import Browser  # noqa: E402

# In the page before its own script: the time of each keydown, and when the change it brought
# was painted (the frame after the cells changed).
PROBE = """
window.echoes = [];
let pressed = 0;
document.addEventListener('keydown', () => { pressed = performance.now(); }, true);
new MutationObserver(() => {
  if (!pressed) return;
  const t0 = pressed;
  pressed = 0;
  requestAnimationFrame(() => setTimeout(() => window.echoes.push(performance.now() - t0), 0));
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


def keys_for(n):
    """Characters typed into an answer and taken out again, within its 255."""
    keys = []
    while len(keys) < n:
        keys += ['x'] * 50 + ['\ue003'] * 50
    return keys[:n]


def page(furlomatic, n):
    folder = temp_folder('furlo-bench-')
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(folder, 'state'), LANG='C.UTF-8')
    env.pop('DISPLAY', None)
    program = subprocess.Popen([furlomatic, '--web', '127.0.0.1:0', '--no-open', '--no-journal'],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=env, text=True)
    browser = Browser()
    try:
        address = program.stdout.readline().strip()
        browser._session('POST', '/goog/cdp/execute',
                         {'cmd': 'Page.addScriptToEvaluateOnNewDocument', 'params': {'source': PROBE}})
        browser.open(address)
        first = wait(lambda: browser.run("const m = performance.getEntriesByName('first-screen');"
                                         "return m.length ? m[0].startTime : null"), 'the first screen')
        wait(lambda: browser.run("return document.getElementById('screen').dataset.waiting === 'key'"),
             'the title\'s key wait')
        browser.type(' ')
        wait(lambda: browser.run("const s = document.getElementById('screen');"
                                 "return s.dataset.waiting === 'line' && s.textContent.includes('Track where')"),
             'the first question')
        time.sleep(0.3)
        browser.run('window.echoes = [];')
        for i, key in enumerate(keys_for(n)):
            browser._actions([{'type': 'keyDown', 'value': key}, {'type': 'keyUp', 'value': key}])
            wait(lambda: browser.run('return window.echoes.length') > i, 'the echo', interval=0.001)
        echoes = browser.run('return window.echoes')
        memory = peak_kb(program.pid)
        return first, echoes, memory
    finally:
        browser.close()
        program.kill()
        program.wait()
        remove_folder(folder)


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
        echoes = []
        try:
            for key in keys_for(n):
                command = 'send-keys -t furlo -l x' if key == 'x' else 'send-keys -t furlo BSpace'
                t0 = time.perf_counter()
                control.stdin.write(command + '\n')
                control.stdin.flush()
                while not control.stdout.readline().startswith('%output'):
                    pass
                echoes.append((time.perf_counter() - t0) * 1000)
        finally:
            control.stdin.close()
            control.terminate()
            control.wait()
        return echoes, peak_kb(program)
    finally:
        pane.close()
        remove_folder(folder)


def main():
    furlomatic = os.path.abspath(sys.argv[1])
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    first, page_echoes, page_memory = page(furlomatic, n)
    tmux_echoes, tmux_memory = terminal(furlomatic, n)
    print('page: first complete screen %.1f ms after the address was opened' % first)
    for name, echoes in (('page', page_echoes), ('tmux', tmux_echoes)):
        print('%s: key to echo median %.2f ms, 99th percentile %.2f ms over %d keys'
              % (name, statistics.median(echoes), percentile(echoes, 99), len(echoes)))
    print('peak resident memory: %.1f MB with --web, %.1f MB at the terminal'
          % (page_memory / 1024, tmux_memory / 1024))


if __name__ == '__main__':
    main()
