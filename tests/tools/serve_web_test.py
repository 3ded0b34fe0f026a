#!/usr/bin/env python3
"""tools/serve-web against what a browser, a build folder and a hostile client
bring it: the page's files with their types and headers, everything else in the
folder refused, malformed requests, other hosts, a burst of connections, slow
clients, and a port that is in use. Usage: serve_web_test.py [SERVE-WEB]"""
import importlib.util
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from importlib.machinery import SourceFileLoader

SERVE_WEB = os.path.abspath(
    sys.argv.pop(1)
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-")
    else os.path.join(os.path.dirname(__file__), "..", "..", "tools", "serve-web")
)


def _tool():
    loader = SourceFileLoader("serve_web", SERVE_WEB)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("serve_web", loader))
    loader.exec_module(module)
    return module


# The driver file's name, as the tool itself has it.
DRIVER_FILE = _tool().DRIVER_FILE
POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'"
COMMON_HEADERS = {
    "content-security-policy": POLICY,
    "x-content-type-options": "nosniff",
    "referrer-policy": "no-referrer",
    "cross-origin-opener-policy": "same-origin",
    "cache-control": "no-store",
}

# The page's files in a folder laid out as the web build is, beside what else a
# build folder holds.
PAGE = {
    "index.html": b"<!doctype html><title>page</title>",
    "style.css": b"body { color: red }",
    "main.js": b"'use strict';",
    "traffic-signal.js": b"var Module;",
    "traffic-signal.wasm": b"\0asm\1\0\0\0",
    DRIVER_FILE: b"driver file bytes",
    "icon-32.png": b"\x89PNG\r\n\x1a\n",
}
BUILD_FILES = {
    "CMakeCache.txt": b"CMAKE_HOME_DIRECTORY:INTERNAL=/home/someone/src\n",
    "compile_commands.json": b"[]",
    "libtraffic_signal_app.a": b"!<arch>\n",
    "CMakeFiles/cmake.check_cache": b"# build\n",
    ".hidden.js": b"hidden",
}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def exchange(port, data, timeout=10.0):
    """Sends `data` on a fresh connection and reads until the server closes it."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        connection.sendall(data)
        answer = b""
        while chunk := connection.recv(65536):
            answer += chunk
    return answer


def parse(answer):
    """The status, the headers (lower-case names) and the body of an answer."""
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode("ascii").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(lines[0].split(" ")[1]), headers, body


def get(port, target, host=None, method="GET"):
    host = f"127.0.0.1:{port}" if host is None else host
    return parse(exchange(port, f"{method} {target} HTTP/1.1\r\nHost: {host}\r\nUser-Agent: test\r\n\r\n".encode()))


class ServeWeb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="serve-web-test-")
        cls.folder = os.path.join(cls.scratch.name, "build-web")
        os.makedirs(os.path.join(cls.folder, "CMakeFiles"))
        for name, data in {**PAGE, **BUILD_FILES}.items():
            with open(os.path.join(cls.folder, name), "wb") as file:
                file.write(data)
        # Links out of the folder, named as page files would be, and one inside.
        with open(os.path.join(cls.scratch.name, "secret.js"), "wb") as file:
            file.write(b"secret")
        os.symlink("../secret.js", os.path.join(cls.folder, "outside.js"))
        os.symlink("/etc", os.path.join(cls.folder, "etc.css"))
        os.symlink("main.js", os.path.join(cls.folder, "inside.js"))
        cls.port = free_port()
        cls.server = subprocess.Popen(
            [sys.executable, SERVE_WEB, cls.folder, str(cls.port)],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        cls.banner = cls.server.stdout.readline()

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(10)
        cls.server.stdout.close()
        cls.server.stderr.close()
        cls.scratch.cleanup()

    def test_page_files_with_their_types_and_headers(self):
        self.assertIn(f"http://127.0.0.1:{self.port}/", self.banner)
        rows = [
            ("/", "index.html", "text/html; charset=utf-8"),
            ("/index.html", "index.html", "text/html; charset=utf-8"),
            ("/index.html?run=2", "index.html", "text/html; charset=utf-8"),
            ("/style.css", "style.css", "text/css; charset=utf-8"),
            ("/main.js", "main.js", "text/javascript; charset=utf-8"),
            ("/traffic-signal.js", "traffic-signal.js", "text/javascript; charset=utf-8"),
            ("/traffic-signal.wasm", "traffic-signal.wasm", "application/wasm"),
            ("/" + DRIVER_FILE, DRIVER_FILE, "application/octet-stream"),
            ("/icon-32.png", "icon-32.png", "image/png"),
            ("/m%61in.js", "main.js", "text/javascript; charset=utf-8"),
        ]
        for host in (f"127.0.0.1:{self.port}", f"localhost:{self.port}", f"LocalHost:{self.port}"):
            for target, name, content_type in rows:
                with self.subTest(target=target, host=host):
                    status, headers, body = get(self.port, target, host)
                    self.assertEqual(status, 200)
                    self.assertEqual(body, PAGE[name])
                    self.assertEqual(headers["content-type"], content_type)
                    self.assertEqual(headers["content-length"], str(len(PAGE[name])))
                    self.assertEqual({k: headers.get(k) for k in COMMON_HEADERS}, COMMON_HEADERS)
        status, headers, body = get(self.port, "/traffic-signal.wasm", method="HEAD")
        self.assertEqual((status, headers["content-length"], body), (200, str(len(PAGE["traffic-signal.wasm"])), b""))

    def test_everything_else_refused(self):
        port = self.port
        rows = [
            # Not one of the page's files, or not a file.
            ("/CMakeCache.txt", None, 404),
            ("/compile_commands.json", None, 404),
            ("/libtraffic_signal_app.a", None, 404),
            ("/CMakeFiles/", None, 404),
            ("/CMakeFiles/cmake.check_cache", None, 404),
            ("/CMakeFiles", None, 404),
            ("/.hidden.js", None, 404),
            ("/no-such.js", None, 404),
            # Symbolic links, out of the folder or not.
            ("/outside.js", None, 404),
            ("/etc.css", None, 404),
            ("/inside.js", None, 404),
            # Paths that try to leave the folder or hide a name.
            ("/index.html%00.js", None, 400),
            ("/../secret.js", None, 400),
            ("/%2e%2e/secret.js", None, 400),
            ("/CMakeFiles/../index.html", None, 400),
            ("/./index.html", None, 400),
            ("/%5c..%5csecret.js", None, 400),
            ("/index.html%", None, 400),
            ("/index.html%zz", None, 400),
            ("/%ff.js", None, 400),
            ("index.html", None, 400),
            ("http://127.0.0.1/index.html", None, 400),
            # Names this server does not answer to: DNS rebinding comes as these.
            ("/", "attacker.example", 421),
            ("/", f"attacker.example:{port}", 421),
            ("/", "127.0.0.1", 421),
            ("/", f"127.0.0.1:{port + 1}", 421),
            ("/", f"[::1]:{port}", 421),
            ("/", "", 421),
        ]
        for target, host, expected in rows:
            with self.subTest(target=target, host=host):
                status, headers, body = get(port, target, host)
                self.assertEqual(status, expected)
                self.assertNotIn(b"secret", body)
                self.assertEqual(headers.get("content-security-policy"), POLICY)

    def test_malformed_requests_answered_400(self):
        host = f"Host: 127.0.0.1:{self.port}\r\n"
        rows = [
            ("a garbage request line", b"GARBAGE\r\n\r\n"),
            ("no version", b"GET /\r\n" + host.encode() + b"\r\n"),
            ("an unknown version", b"GET / HTTP/9.9\r\n" + host.encode() + b"\r\n"),
            ("two spaces", b"GET  / HTTP/1.1\r\n" + host.encode() + b"\r\n"),
            ("no Host", b"GET / HTTP/1.1\r\n\r\n"),
            ("two Hosts", b"GET / HTTP/1.1\r\n" + host.encode() * 2 + b"\r\n"),
            ("a header without a colon", b"GET / HTTP/1.1\r\n" + host.encode() + b"Broken\r\n\r\n"),
            ("a folded header", b"GET / HTTP/1.1\r\n" + host.encode() + b" folded: x\r\n\r\n"),
            ("bytes that are not ASCII", b"GET /\xc3\xa9 HTTP/1.1\r\n" + host.encode() + b"\r\n"),
            ("an absurd request line", b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\n" + host.encode() + b"\r\n"),
            ("absurd headers", b"GET / HTTP/1.1\r\n" + host.encode() + b"X-Pad: y\r\n" * 5000 + b"\r\n"),
            ("a lower-case method", b"get / HTTP/1.1\r\n" + host.encode() + b"\r\n"),
        ]
        for name, request in rows:
            with self.subTest(name):
                self.assertEqual(parse(exchange(self.port, request))[0], 400)
        status, headers, _ = get(self.port, "/", method="POST")
        self.assertEqual((status, headers.get("allow")), (405, "GET, HEAD"))

    def test_burst_of_200_connections_all_answered(self):
        # The listen backlog, as the kernel reports it, takes the whole burst; a
        # backlog of a few leaves dozens of connections to retry after a second.
        listening = shutil.which("ss") and subprocess.run(
            ["ss", "-Hltn", f"sport = :{self.port}"], capture_output=True, text=True, check=False
        ).stdout.split()
        if listening:
            self.assertGreaterEqual(int(listening[2]), 200, f"backlog: {listening}")
        answers = [None] * 200
        start = threading.Barrier(len(answers))

        def Client(index):
            start.wait()
            began = time.monotonic()
            try:
                status = get(self.port, "/traffic-signal.wasm")[0]
            except OSError as error:
                status = str(error)
            answers[index] = (status, time.monotonic() - began)

        clients = [threading.Thread(target=Client, args=(i,)) for i in range(len(answers))]
        for client in clients:
            client.start()
        for client in clients:
            client.join(60)
        self.assertEqual([a and a[0] for a in answers], [200] * len(answers))
        slowest = max(a[1] for a in answers)
        print(f"200 simultaneous requests: slowest answer after {slowest * 1000:.0f} ms", file=sys.stderr)
        # A bound with a wide margin; a connection that had to retry its SYN
        # waits a second and more, which shows under load as a slowest of 1 s.
        self.assertLess(slowest, 3.0)

    def test_slow_clients_cut_off_while_others_are_served(self):
        def Slow(trickle):
            """How long the server kept a connection that sends nothing, or one
            byte of a request each half second."""
            connection = socket.create_connection(("127.0.0.1", self.port), timeout=30)
            began = time.monotonic()
            with connection:
                request = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n".encode()
                at = 0
                while True:
                    try:
                        if trickle and at < len(request):
                            connection.sendall(request[at : at + 1])
                            at += 1
                            connection.settimeout(0.5)
                        if connection.recv(1024) == b"":
                            break
                    except TimeoutError:
                        continue
                    except OSError:
                        break
            return time.monotonic() - began

        # Silent clients and trickling ones, fewer than the server serves at once:
        # the request made while they wait is answered before any is cut off.
        held = {}
        threads = [
            threading.Thread(target=lambda i=i: held.__setitem__(i, Slow(trickle=i % 2 == 1))) for i in range(20)
        ]
        for thread in threads:
            thread.start()
        time.sleep(0.5)
        served = get(self.port, "/index.html")[0]
        cut_off_before = len(held)
        for thread in threads:
            thread.join(60)
        self.assertEqual(served, 200)
        self.assertEqual(cut_off_before, 0, "the request waited for slow clients to be cut off")
        self.assertEqual(len(held), len(threads))
        # The limit is a few seconds for the whole head, not for each byte of it:
        # a trickle of a byte each half second would last 20 s.
        self.assertLess(max(held.values()), 15.0, f"held: {sorted(held.values())}")
        print(f"slow clients held {min(held.values()):.1f} to {max(held.values()):.1f} s", file=sys.stderr)

    def test_busy_port_said_in_one_line(self):
        busy = subprocess.run(
            [sys.executable, SERVE_WEB, self.folder, str(self.port)], capture_output=True, text=True, timeout=20
        )
        self.assertEqual(busy.returncode, 1)
        self.assertEqual(busy.stdout, "")
        self.assertEqual(busy.stderr.count("\n"), 1, busy.stderr)
        self.assertIn(f"port {self.port} is in use", busy.stderr)

    def test_busy_port_through_make(self):
        # make serve-web runs the tool as a recipe, and make reports every recipe
        # that fails in a line of its own: the tool's line, then make's, nothing
        # more, and make's own failing status. The page's build is taken as made.
        repository = os.path.dirname(os.path.dirname(SERVE_WEB))
        busy = subprocess.run(
            ["make", "-s", "-C", repository, "-o", "web", "serve-web", f"WEB_BUILD={self.folder}", f"WEB_PORT={self.port}"],
            capture_output=True,
            text=True,
            timeout=20,
        )
        self.assertEqual(busy.returncode, 2)
        self.assertEqual(busy.stdout, "")
        lines = busy.stderr.splitlines()
        self.assertEqual(len(lines), 2, busy.stderr)
        self.assertIn(f"port {self.port} is in use", lines[0])
        self.assertRegex(lines[1], r"^make: \*\*\* \[Makefile:\d+: serve-web\] Error 1$")


if __name__ == "__main__":
    unittest.main()
