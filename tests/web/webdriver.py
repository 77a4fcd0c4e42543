# SPDX-License-Identifier: MIT
"""Headless chromium through chromedriver's WebDriver protocol, with nothing but the standard
library: a browser of its own (a fresh profile, no network of its own) for each test run."""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

# The key events WebDriver sends for keys that type nothing.
KEYS = {
    'Enter': '\ue007', 'Escape': '\ue00c', 'Backspace': '\ue003', 'Delete': '\ue017',
    'Left': '\ue012', 'Right': '\ue014', 'Up': '\ue013', 'Home': '\ue011', 'End': '\ue010',
    'Shift': '\ue008', 'Control': '\ue009', 'F1': '\ue031', 'Tab': '\ue004',
    'Numpad5': '\ue01f',
}


class WebDriverError(RuntimeError):
    pass


def _free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Browser:
    """One chromium, one session; windows are WebDriver window handles."""

    def __init__(self, width=1280, height=900):
        for tool in ('chromium', 'chromedriver'):
            if shutil.which(tool) is None:
                raise WebDriverError('furlomatic: the browser tests need the Debian packages chromium '
                                     'and chromium-driver (apt-get install --no-install-recommends '
                                     'chromium chromium-driver)')
        self.profile = tempfile.mkdtemp(prefix='furlo-browser-')
        self.port = _free_port()
        self.driver = subprocess.Popen(
            ['chromedriver', '--port=%d' % self.port, '--log-path=' + os.path.join(self.profile, 'driver.log')],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = 'http://127.0.0.1:%d' % self.port
        deadline = time.monotonic() + 20
        while True:
            try:
                self._call('GET', '/status')
                break
            except (OSError, WebDriverError):
                if time.monotonic() > deadline:
                    self.close()
                    raise WebDriverError('chromedriver did not start')
                time.sleep(0.05)
        args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--disable-default-apps', '--disable-extensions', '--mute-audio',
                '--autoplay-policy=no-user-gesture-required',
                '--user-data-dir=' + os.path.join(self.profile, 'profile'),
                '--window-size=%d,%d' % (width, height)]
        if os.geteuid() == 0:
            args.append('--no-sandbox')
        caps = {'capabilities': {'alwaysMatch': {
            'browserName': 'chrome', 'pageLoadStrategy': 'normal',
            'goog:chromeOptions': {'binary': shutil.which('chromium'), 'args': args},
            'timeouts': {'script': 15000, 'pageLoad': 20000}}}}
        try:
            self.session = self._call('POST', '/session', caps)['sessionId']
        except Exception:
            self.close()
            raise

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                reply = json.loads(answer.read())
        except urllib.error.HTTPError as e:
            reply = json.loads(e.read() or b'{}')
            value = reply.get('value', {})
            raise WebDriverError('%s %s: %s: %s' % (method, path, value.get('error'), value.get('message', '')[:400]))
        return reply.get('value', reply)

    def _session(self, method, path, body=None):
        return self._call(method, '/session/%s%s' % (self.session, path), body)

    def close(self):
        try:
            if getattr(self, 'session', None):
                self._session('DELETE', '')
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
            self.driver.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    # ---- pages and windows ----

    def open(self, url):
        self._session('POST', '/url', {'url': url})

    def refresh(self):
        self._session('POST', '/refresh', {})

    def url(self):
        return self._session('GET', '/url')

    def new_window(self):
        return self._session('POST', '/window/new', {'type': 'tab'})['handle']

    def window(self):
        return self._session('GET', '/window')

    def switch_to(self, handle):
        self._session('POST', '/window', {'handle': handle})

    def set_size(self, width, height):
        self._session('POST', '/window/rect', {'width': width, 'height': height})

    def run(self, script, *args):
        """The value of a function body run in the page."""
        return self._session('POST', '/execute/sync', {'script': script, 'args': list(args)})

    def cdp(self, command, **params):
        """A command of chromium's own protocol, through the driver."""
        return self._session('POST', '/goog/cdp/execute', {'cmd': command, 'params': params})

    def png(self):
        return base64.b64decode(self._session('GET', '/screenshot'))

    def screenshot(self, path):
        with open(path, 'wb') as out:
            out.write(base64.b64decode(self._session('GET', '/screenshot')))

    def cookies(self):
        return self._session('GET', '/cookie')

    # ---- keys ----

    def _actions(self, actions):
        self._session('POST', '/actions', {'actions': [{'type': 'key', 'id': 'keyboard', 'actions': actions}]})
        self._session('DELETE', '/actions')

    def type(self, text):
        """Each character typed as a key pressed and released."""
        actions = []
        for ch in text:
            actions += [{'type': 'keyDown', 'value': ch}, {'type': 'keyUp', 'value': ch}]
        if actions:
            self._actions(actions)

    def press(self, name, *modifiers):
        """A named key, with modifier keys held around it."""
        actions = [{'type': 'keyDown', 'value': KEYS[m]} for m in modifiers]
        code = KEYS.get(name, name)
        actions += [{'type': 'keyDown', 'value': code}, {'type': 'keyUp', 'value': code}]
        actions += [{'type': 'keyUp', 'value': KEYS[m]} for m in reversed(modifiers)]
        self._actions(actions)

    def click(self, selector):
        element = self._session('POST', '/element', {'using': 'css selector', 'value': selector})
        ref = next(iter(element.values()))
        self._session('POST', '/element/%s/click' % ref, {})
