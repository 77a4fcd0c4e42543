# SPDX-License-Identifier: MIT
"""The program in a pseudo-terminal of 80 x 25, shown by the terminal emulator the page is measured
against: an HTTP server on loopback for its page and a WebSocket (framed by hand) for the bytes,
with nothing but the standard library.

    python3 bridge.py FURLOMATIC [ARGS...]   prints the page's address on its first line
"""

import base64
import fcntl
import hashlib
import http.server
import os
import pty
import select
import socket
import struct
import sys
import termios
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
XTERM = os.path.join(HERE, 'node_modules', '@xterm', 'xterm')
FILES = {
    '/': ('index.html', 'text/html; charset=utf-8'),
    '/xterm.js': (os.path.join(XTERM, 'lib', 'xterm.js'), 'text/javascript'),
    '/xterm.css': (os.path.join(XTERM, 'css', 'xterm.css'), 'text/css'),
}
GUID = b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11'


def available():
    return os.path.exists(FILES['/xterm.js'][0])


def start_program(argv, term, rows=25, cols=80):
    """The program's pid and the pty's master side."""
    pid, master = pty.fork()
    if pid == 0:
        env = dict(os.environ, TERM=term, LANG='C.UTF-8')
        env.pop('LC_ALL', None)
        try:
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack('HHHH', rows, cols, 0, 0))
    os.kill(pid, 28)  # SIGWINCH: the size set after the start is read again
    return pid, master


def frame(payload, opcode=2):
    """A server's frame: final, unmasked."""
    n = len(payload)
    if n < 126:
        head = struct.pack('!BB', 0x80 | opcode, n)
    elif n < 65536:
        head = struct.pack('!BBH', 0x80 | opcode, 126, n)
    else:
        head = struct.pack('!BBQ', 0x80 | opcode, 127, n)
    return head + payload


def read_exact(sock, n):
    data = b''
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            raise EOFError
        data += part
    return data


def read_frame(sock):
    """A client's frame: its opcode and unmasked payload (fragments are not used by browsers for
    short text)."""
    b0, b1 = read_exact(sock, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack('!H', read_exact(sock, 2))[0]
    elif n == 127:
        n = struct.unpack('!Q', read_exact(sock, 8))[0]
    mask = read_exact(sock, 4) if b1 & 0x80 else b'\0\0\0\0'
    data = read_exact(sock, n)
    return b0 & 0x0F, bytes(c ^ mask[i % 4] for i, c in enumerate(data))


class Bridge:
    def __init__(self, argv, term='tmux-256color'):
        # tmux-256color's normal cursor leaves blinking on; xterm-256color's switches it off
        # (CSI ?12l), and xterm.js obeys.
        self.argv = argv
        self.term = term
        self.pid = None
        self.master = None
        self.lock = threading.Lock()
        bridge = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path == '/ws':
                    bridge.serve_socket(self)
                    return
                name, kind = FILES.get(self.path.split('?')[0], (None, None))
                if name is None:
                    self.send_error(404)
                    return
                with open(os.path.join(HERE, name), 'rb') as f:
                    body = f.read()
                self.send_response(200)
                self.send_header('Content-Type', kind)
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.server.daemon_threads = True
        self.address = 'http://127.0.0.1:%d/' % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def serve_socket(self, handler):
        key = handler.headers.get('Sec-WebSocket-Key', '').encode()
        accept = base64.b64encode(hashlib.sha1(key + GUID).digest()).decode()
        handler.send_response(101)
        handler.send_header('Upgrade', 'websocket')
        handler.send_header('Connection', 'Upgrade')
        handler.send_header('Sec-WebSocket-Accept', accept)
        handler.end_headers()
        handler.wfile.flush()
        sock = handler.connection
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.lock:
            if self.pid is None:
                self.pid, self.master = start_program(self.argv, self.term)
        writer = threading.Thread(target=self.pump, args=(sock,), daemon=True)
        writer.start()
        try:
            while True:
                opcode, data = read_frame(sock)
                if opcode == 8:
                    break
                if opcode == 9:
                    sock.sendall(frame(data, 10))
                elif opcode in (1, 2):
                    os.write(self.master, data)
        except (EOFError, OSError):
            pass

    def pump(self, sock):
        """The program's bytes to the page as they come."""
        try:
            while True:
                select.select([self.master], [], [])
                data = os.read(self.master, 65536)
                if not data:
                    break
                sock.sendall(frame(data))
        except OSError:
            pass

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        if self.pid is not None:
            try:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
            os.close(self.master)


if __name__ == '__main__':
    b = Bridge(sys.argv[1:]).start()
    print(b.address, flush=True)
    try:
        b.thread.join()
    except KeyboardInterrupt:
        b.close()
