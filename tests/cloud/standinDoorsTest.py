#!/usr/bin/env python3
"""The loopback stand-in's own doors: control requests need the run's control key, the recorded
requests never show a secret, a silent connection is closed, and a request that cannot be read gets
an HTTP error instead of a dropped connection.
Usage: standinDoorsTest.py <standin.py>"""
import hashlib
import json
import socket
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

STANDIN = None
PASSWORD = "pässword&=1"
CONTROL = "c0ntr0l-key"


def concealed(secret):
    return "concealed:" + hashlib.sha256(secret.encode()).hexdigest()[:16]


class Doors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.process = subprocess.Popen([sys.executable, "-B", STANDIN, "--web"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        cls.process.stdin.write(f"key\nsecret\nclient\nsigning key\n{PASSWORD}\n{CONTROL}\n")
        cls.process.stdin.flush()
        cls.port = int(cls.process.stdout.readline().split()[1])
        cls.root = f"http://127.0.0.1:{cls.port}"

    @classmethod
    def tearDownClass(cls):
        cls.process.stdin.close()
        cls.process.wait(30)

    def request(self, method, path, body=None, key=CONTROL, headers=()):
        all_headers = dict(headers)
        if key is not None:
            all_headers["X-Control-Key"] = key
        request = urllib.request.Request(self.root + path, data=body, method=method, headers=all_headers)
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return reply.status, reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def raw(self, text, timeout=10):
        """The status line of the reply to a request sent as it stands."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as connection:
            connection.sendall(text)
            reply = b""
            while b"\r\n" not in reply:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                reply += chunk
        return reply.split(b"\r\n", 1)[0].decode("latin-1")

    def test_control_requests_need_the_control_key(self):
        for key in (None, "", "wrong", CONTROL + "x", "kéy"):
            with self.subTest(key=key):
                self.assertEqual(self.request("GET", "/__control/stats", key=key)[0], 403)
                self.assertEqual(self.request("POST", "/__control/open?on=1", key=key)[0], 403)
        # Refused, the open door stayed shut: an unsigned object request is still denied.
        self.assertEqual(self.request("PUT", "/bucket/k", b"x", key=None)[0], 403)
        self.assertEqual(self.request("GET", "/__control/stats")[0], 200)

    def test_recorded_requests_show_secrets_only_concealed(self):
        self.request("POST", "/__control/reset")
        form = urllib.parse.urlencode({"email": "member@example.test", "password": PASSWORD}).encode()
        self.request("POST", "/TokenAPI/login", form, key=None,
                     headers={"Content-Type": "application/x-www-form-urlencoded"})
        status, body = self.request("GET", "/__control/stats")
        self.assertEqual(status, 200)
        text = body.decode()
        for form_of_it in (PASSWORD, urllib.parse.quote(PASSWORD), urllib.parse.quote_plus(PASSWORD),
                           json.dumps(PASSWORD)[1:-1], CONTROL, "signing key"):
            self.assertNotIn(form_of_it, text)
        login = [r for r in json.loads(body)["requests"] if r["op"] == "login"][-1]
        self.assertIn(["password", concealed(PASSWORD)], login["params"])

    def test_bad_requests_get_an_http_error(self):
        cases = {
            "length not a number": b"PUT /bucket/k HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
            "negative length": b"PUT /bucket/k HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
            "signature not ASCII": "GET /bucket/k HTTP/1.1\r\nHost: x\r\nAuthorization: AWS key:sïg\r\n"
                                   "Content-Length: 0\r\n\r\n".encode("latin-1"),
            "control without its parameter": f"POST /__control/seed HTTP/1.1\r\nHost: x\r\nX-Control-Key: "
                                             f"{CONTROL}\r\nContent-Length: 0\r\n\r\n".encode(),
            "control with a bad number": f"POST /__control/fault?kind=none&slow=soon HTTP/1.1\r\nHost: x\r\n"
                                         f"X-Control-Key: {CONTROL}\r\nContent-Length: 0\r\n\r\n".encode(),
        }
        for name, text in cases.items():
            with self.subTest(name):
                status = self.raw(text)
                self.assertRegex(status, r"^HTTP/1\.[01] (400|403) ", status)

    def test_a_silent_connection_is_closed(self):
        idle = sys.modules["standin_module"].IDLE_TIMEOUT
        started = time.monotonic()
        with socket.create_connection(("127.0.0.1", self.port), timeout=idle + 30) as connection:
            connection.sendall(b"GET /bucket/k HTTP/1.1\r\n")  # and never the rest
            while connection.recv(4096):
                pass
        self.assertLess(time.monotonic() - started, idle + 15)

def main():
    global STANDIN
    STANDIN = sys.argv.pop(1)
    import importlib.util
    sys.dont_write_bytecode = True  # nothing of the stand-in is left beside it
    place = importlib.util.spec_from_file_location("standin_module", STANDIN)
    module = importlib.util.module_from_spec(place)
    place.loader.exec_module(module)
    sys.modules["standin_module"] = module
    unittest.main()


if __name__ == "__main__":
    main()
