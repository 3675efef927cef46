#!/usr/bin/env python3
"""quarvel-inbox serve on 127.0.0.1, spoken to over real HTTP.

   server_test.py QUARVEL_INBOX SCREENSHOT

The forms come from the program itself: `screenshot --keys` runs it headless in a
scratch directory, where it saves them as on a PC.
"""
import http.client
import os
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import zipfile

INBOX, SCREENSHOT = sys.argv[1], sys.argv[2]
ORIGIN = "http://page.test"
NAMES = ["CODER.ANS", "WRITER.ANS", "ARTIST.ANS", "COURIER.ANS", "DISTSITE.ANS", "HQ.ANS"]


def save_all_six(directory, handle):
    """Every position once, the handle typed as the alias; returns {name: bytes}."""
    keys = ["space", "enter"]
    for i in range(6):
        keys += ["enter"] + (["space", "enter"] if i < 4 else []) + [handle, "pgdn", "y", "down"]
    keys += ["esc", "esc"]
    subprocess.run([SCREENSHOT, "--keys", ",".join(keys), "last.png"], cwd=directory, check=True)
    return {n: read(os.path.join(directory, n)) for n in NAMES}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def multipart(fields, boundary="XyZzy42"):
    """fields: (name, filename or None, bytes) in order."""
    body = b""
    for name, filename, data in fields:
        disposition = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
        body += f"--{boundary}\r\nContent-Disposition: {disposition}\r\n".encode()
        if filename:
            body += b"Content-Type: application/octet-stream\r\n"
        body += b"\r\n" + data + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    return body, f"multipart/form-data; boundary={boundary}"


class Server:
    def __init__(self, db, *args, fsize=None):
        def limit():
            if fsize:
                resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        self.proc = subprocess.Popen([INBOX, "serve", "--db", db, "--listen", "127.0.0.1:0", *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("listening on 127.0.0.1:"), line + self.proc.stderr.read()
        self.port = int(line.rsplit(":", 1)[1])

    def request(self, method="POST", path="/applications", body=b"", headers=None, chunks=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            if chunks is not None:
                c.putrequest(method, path)
                for k, v in (headers or {}).items():
                    c.putheader(k, v)
                c.putheader("Transfer-Encoding", "chunked")
                c.endheaders()
                try:
                    for chunk in chunks:
                        c.send(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    c.send(b"0\r\n\r\n")
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the server stopped reading: its answer is what counts
            else:
                c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, r.read().decode(), dict(r.getheaders())
        finally:
            c.close()

    def send(self, fields, origin=None, **kw):
        body, ctype = multipart(fields, **kw)
        headers = {"Content-Type": ctype}
        if origin:
            headers["Origin"] = origin
        return self.request(body=body, headers=headers)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(10)
        self.proc.stdout.close()
        self.proc.stderr.close()


def counts(db):
    out = subprocess.run([INBOX, "stats", "--db", db], check=True, capture_output=True, text=True).stdout
    lines = dict(line.rsplit(" ", 1) for line in out.splitlines() if line.startswith(("applications", "forms")))
    return int(lines["applications"]), int(lines["forms"])


class InboxServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quarvel-inbox-")
        cls.forms = save_all_six(cls.tmp, "Zed Dee")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.db = tempfile.mktemp(suffix=".db", dir=self.tmp)
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.stop()

    def start(self, *args, **kw):
        self.server = Server(self.db, "--origin", ORIGIN, "--burst", "1000", *args, **kw)
        return self.server

    def test_an_application_is_stored_and_exported_byte_exact(self):
        s = self.start()
        # The zip is named as the page names its own: Zoë Café gives Zoe_Cafe.zip.
        fields = [("handle", None, "Zoë Café".encode())] + [("form", n, self.forms[n]) for n in ("HQ.ANS", "CODER.ANS")]
        status, body, headers = s.send(fields, origin=ORIGIN)
        self.assertEqual(status, 201, body)
        self.assertEqual(headers.get("Access-Control-Allow-Origin"), ORIGIN)
        receipt = body.strip()
        out = os.path.join(self.tmp, "export")
        os.makedirs(out, exist_ok=True)
        subprocess.run([INBOX, "export", "--db", self.db, receipt, out], check=True, capture_output=True)
        for n in ("CODER.ANS", "HQ.ANS"):
            self.assertEqual(read(os.path.join(out, n)), self.forms[n], n)
        with zipfile.ZipFile(os.path.join(out, "Zoe_Cafe.zip")) as z:
            self.assertEqual(sorted(z.namelist()), ["CODER.ANS", "HQ.ANS"])
            self.assertEqual(z.read("HQ.ANS"), self.forms["HQ.ANS"])
        listing = subprocess.run([INBOX, "list", "--db", self.db], check=True, capture_output=True, text=True).stdout
        self.assertIn("Zoë Café", listing)
        self.assertIn("CODER.ANS HQ.ANS", listing)
        self.assertEqual(counts(self.db), (1, 2))

        # show draws each form's 18 rows of 80 glyphs in colour; the alias on its row.
        shown = subprocess.run([INBOX, "show", "--db", self.db, receipt], check=True, capture_output=True,
                               text=True).stdout
        self.assertIn("\x1b[38;2;85;255;255m", shown, "light cyan as the VGA shows it")
        plain = re.sub("\x1b\\[[0-9;]*m", "", shown).split("\n")
        coder = plain[plain.index("CODER.ANS") + 1:][:18]
        self.assertTrue(all(len(row) == 80 for row in coder), coder)
        self.assertIn("Zed Dee", coder[2])

    def test_bad_requests_are_refused_and_nothing_is_stored(self):
        s = self.start("--max-body", "200000")
        good = self.forms["CODER.ANS"]
        handle = [("handle", None, b"Zed")]
        coder = [("form", "CODER.ANS", good)]
        all_six = [("form", n, self.forms[n]) for n in NAMES]
        multi = "multipart/form-data; boundary=XyZzy42"
        cases = [
            ("one cell short", s.send(handle + [("form", "CODER.ANS", good[:-1])]), 422),
            ("an extra escape sequence", s.send(handle + [("form", "CODER.ANS", good + b"\x1b[2J")]), 422),
            ("a colour repeated", s.send(handle + [("form", "CODER.ANS", good[:-1] + b"\x1b[37m" + good[-1:])]), 422),
            ("not a form at all", s.send(handle + [("form", "CODER.ANS", b"\x89PNG" * 400)]), 422),
            ("seven forms", s.send(handle + all_six + [("form", "EXTRA.ANS", good)]), 422),
            ("a position twice", s.send(handle + coder + coder), 422),
            ("a name outside the six", s.send(handle + [("form", "../CODER.ANS", good)]), 422),
            ("a handle with control characters", s.send([("handle", None, b"Z\x1b[2Jed")] + coder), 422),
            ("a handle climbing out", s.send([("handle", None, b"../x")] + coder), 422),
            ("a handle too long", s.send([("handle", None, b"x" * 31)] + coder), 422),
            ("no handle", s.send(coder), 400),
            ("two handles", s.send(handle + handle + coder), 400),
            ("an unknown field", s.send(handle + coder + [("password", None, b"x")]), 400),
            ("no forms", s.send(handle), 422),
            ("multipart cut short", s.request(body=multipart(handle + coder)[0][:-40],
                                              headers={"Content-Type": multi}), 400),
            ("multipart without a boundary", s.request(body=b"x", headers={"Content-Type": "multipart/form-data"}), 400),
            ("JSON", s.request(body=b'{"handle":"Zed"}', headers={"Content-Type": "application/json"}), 415),
            ("oversized by its length", s.request(body=b"x" * 300000, headers={"Content-Type": multi}), 413),
            ("no length", s.request(chunks=[b"x" * 65536] * 5, headers={"Content-Type": multi}), 411),
            ("another page's origin", s.send(handle + coder, origin="http://elsewhere.test"), 403),
            ("a read", s.request("GET"), 405),
            ("another path", s.request("GET", "/"), 404),
            ("a preflight from elsewhere", s.request("OPTIONS", headers={"Origin": "http://elsewhere.test"}), 403),
        ]
        for what, (status, body, headers), want in cases:
            with self.subTest(what):
                self.assertEqual(status, want, body)
                self.assertTrue(body.strip(), "a refusal says why")
                self.assertNotIn("Access-Control-Allow-Origin", headers)
        self.assertEqual(counts(self.db), (0, 0))
        missing = subprocess.run([INBOX, "list", "--db", self.db + ".typo"], capture_output=True, text=True)
        self.assertEqual(missing.returncode, 1)
        self.assertFalse(os.path.exists(self.db + ".typo"), "reading makes no database")
        status, _, headers = s.request("OPTIONS", headers={"Origin": ORIGIN})
        self.assertEqual(status, 204)
        self.assertEqual(headers.get("Access-Control-Allow-Origin"), ORIGIN)
        self.assertEqual(s.send(handle + coder)[0], 201, "still answering after all that")

    def test_export_writes_only_into_its_directory_whatever_the_database_holds(self):
        s = self.start()
        status, receipt, _ = s.send([("handle", None, b"Zed"), ("form", "CODER.ANS", self.forms["CODER.ANS"])])
        self.assertEqual(status, 201)
        receipt = receipt.strip()
        s.stop()
        self.server = None
        # Someone with the database file writes names the service would never take.
        with sqlite3.connect(self.db) as db:
            db.execute("UPDATE applications SET handle = '../../x'")
        root = tempfile.mkdtemp(dir=self.tmp)
        out = os.path.join(root, "a", "b")
        os.makedirs(out)
        subprocess.run([INBOX, "export", "--db", self.db, receipt, out], check=True, capture_output=True)
        self.assertEqual(sorted(os.listdir(out)), ["CODER.ANS", "_.._x.zip"])
        with sqlite3.connect(self.db) as db:
            db.execute("UPDATE forms SET name = '../../CODER.ANS'")
        refused = subprocess.run([INBOX, "export", "--db", self.db, receipt, out], capture_output=True, text=True)
        self.assertEqual(refused.returncode, 1, refused.stderr)
        self.assertEqual(sorted(os.listdir(root)), ["a"])
        self.assertEqual(sorted(os.listdir(os.path.join(root, "a"))), ["b"])

    def test_each_address_has_a_rate_limit(self):
        self.server = Server(self.db, "--burst", "2", "--rate", "3600")
        fields = [("handle", None, b"Zed"), ("form", "CODER.ANS", self.forms["CODER.ANS"])]
        self.assertEqual([self.server.send(fields)[0] for _ in range(2)], [201, 201])
        status, _, headers = self.server.send(fields)
        self.assertEqual(status, 429)
        self.assertGreater(int(headers["Retry-After"]), 0)
        self.assertEqual(counts(self.db), (2, 2))

    def test_a_full_disk_is_a_5xx_and_the_service_goes_on(self):
        # Room for the empty database and its log, not for six forms more.
        s = self.start(fsize=64 * 1024)
        fields = [("handle", None, b"Zed")] + [("form", n, self.forms[n]) for n in NAMES]
        status, body, _ = s.send(fields)
        self.assertEqual(status, 507, body)
        self.assertEqual(s.send([("handle", None, b"Zed")])[0], 422, "still answering")
        s.stop()
        self.server = None
        self.assertEqual(counts(self.db), (0, 0))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
