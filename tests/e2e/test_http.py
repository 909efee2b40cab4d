"""The http plug-in from the hosted page: requests to a loopback HTTPS server through the
native client, a 20 MiB body streamed, a redirect, a cancel in the middle of the body, URLs
the scope refuses and bad input.

The test build trusts the loopback certificate and connects "localhost:443" to the fetch
server's port, so the page asks for https://localhost/... on the default port, as the
scope requires."""
import hashlib
import http.server
import os
import select
import socket
import ssl
import threading
import time
import unittest

from harness import CERT, HOSTED, KEY, DualStackServer, HostedServer, Program, libraries_named

FETCH_PORT = int(os.environ.get("KESTROW_E2E_FETCH_PORT", "48551"))
# The HTTP requests one web view may hold open at once, as the program states it.
MAX_HTTP_REQUESTS = 256
BIG = bytes((i * 7 + i // 4099) & 0xFF for i in range(20 * 1024 * 1024))
STALL_PART = 1024 * 1024


class _FetchHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        owner = self.server.owner
        owner.paths.append(self.path)
        if self.path == "/big":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(BIG)))
            self.end_headers()
            for i in range(0, len(BIG), 1 << 20):
                self.wfile.write(BIG[i:i + (1 << 20)])
        elif self.path == "/redirect":
            self._send(302, b"", [("Location", "/landed")])
        elif self.path == "/landed":
            self._send(200, b"landed", [("Content-Type", "text/plain")])
        elif self.path == "/stall":
            # A long body of which only the first part comes; then wait until the client
            # goes away (a cancel) or the test ends.
            self.send_response(200)
            self.send_header("Content-Length", str(10 * STALL_PART))
            self.end_headers()
            self.wfile.write(b"s" * STALL_PART)
            self.wfile.flush()
            deadline = time.time() + 30
            while time.time() < deadline:
                readable, _, _ = select.select([self.connection], [], [], 0.1)
                if readable:
                    try:
                        if not self.connection.recv(1):
                            break
                    except (ssl.SSLError, OSError):
                        break
            owner.stall_gone.set()
            self.close_connection = True
        elif self.path == "/empty":
            self._send(204)
        else:
            self._send(404, b"not found")

    def do_POST(self):
        self.server.owner.paths.append(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self._send(201, body, [("Content-Type", self.headers.get("Content-Type", "")),
                               ("X-Method", self.command), ("X-Test", self.headers.get("X-Test", ""))])


class FetchServer:
    def __init__(self):
        self.paths = []
        self.stall_gone = threading.Event()
        self._httpd = DualStackServer(("::", FETCH_PORT), _FetchHandler)
        self._httpd.owner = self
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERT, KEY)
        self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()


STREAM_JS = """
const res = await window.__WENDRO__.http.fetch('https://localhost/big');
const reader = res.body.getReader();
const pieces = [];
let total = 0;
for (;;) {
  const {done, value} = await reader.read();
  if (done) break;
  pieces.push(value);
  total += value.byteLength;
}
const all = new Uint8Array(total);
let at = 0;
for (const p of pieces) { all.set(p, at); at += p.byteLength; }
const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', all));
return {status: res.status, ok: res.ok, url: res.url, type: res.headers.get('content-type'),
        length: res.headers.get('content-length'), total, pieces: pieces.length,
        sha256: Array.from(digest).map(b => b.toString(16).padStart(2, '0')).join('')};
"""

REQUESTS_JS = """
const http = window.__WENDRO__.http;
const out = {};
const redirected = await http.fetch('https://localhost/redirect');
out.redirect = {status: redirected.status, url: redirected.url, text: await redirected.text(),
                redirected: redirected.redirected};
const asIs = await http.fetch('https://localhost/redirect', {maxRedirections: 0});
out.notFollowed = {status: asIs.status, statusText: asIs.statusText, location: asIs.headers.get('location')};
const posted = await http.fetch('https://localhost/echo', {method: 'POST', body: 'hello \\u00fc',
                                 headers: {'X-Test': 'yes', 'Content-Type': 'text/plain; charset=utf-8'}});
out.post = {status: posted.status, statusText: posted.statusText, text: await posted.text(),
            method: posted.headers.get('x-method'), test: posted.headers.get('x-test'),
            type: posted.headers.get('content-type')};
const empty = await http.fetch('https://localhost/empty');
out.empty = {status: empty.status, body: empty.body};
const missing = await http.fetch('https://localhost/nothing-here');
out.missing = {status: missing.status, ok: missing.ok, text: await missing.text()};
return out;
"""

WHOLE_JS = """
const http = window.__WENDRO__.http;
const hex = async (buf) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', buf)))
  .map(b => b.toString(16).padStart(2, '0')).join('');
const failure = async (f) => { try { await f(); return 'read'; } catch (e) { return e.name; } };
const posted = (body, type) => http.fetch('https://localhost/echo',
                                          {method: 'POST', body, headers: {'Content-Type': type}});
const out = {};
const big = await http.fetch('https://localhost/big');
const buf = await big.arrayBuffer();
out.big = {length: buf.byteLength, sha256: await hex(buf), used: big.bodyUsed,
           again: await failure(() => big.arrayBuffer())};
out.text = await (await posted('h\u00e9llo', 'text/plain; charset=utf-8')).text();
out.bom = await (await posted('\ufeffbom', 'text/plain')).text();
out.json = await (await posted('{"a": [1, 2]}', 'application/json')).json();
out.badJson = await failure(async () => (await posted('not json', 'application/json')).json());
const blob = await (await posted('blob', 'Text/Plain; Charset=UTF-8')).blob();
const ownBlob = await new Response('x', {headers: {'Content-Type': 'Text/Plain; Charset=UTF-8'}}).blob();
out.blob = {type: blob.type, text: await blob.text(), ownType: ownBlob.type};
// A clone reads the body piece by piece on both branches.
const original = await http.fetch('https://localhost/big');
const copy = original.clone();
const [a, b] = await Promise.all([original.arrayBuffer(), copy.arrayBuffer()]);
out.cloned = [await hex(a), await hex(b)];
// Once a piece has been read, arrayBuffer() is refused as the page's own Response refuses it.
const partly = await http.fetch('https://localhost/big');
const reader = partly.body.getReader();
await reader.read();
reader.releaseLock();
out.partly = await failure(() => partly.arrayBuffer());
await partly.body.cancel();
return out;
"""

CANCEL_JS = """
const ac = new AbortController();
const res = await window.__WENDRO__.http.fetch('https://localhost/stall', {signal: ac.signal});
const reader = res.body.getReader();
let got = 0;
while (got < %d) {
  const {done, value} = await reader.read();
  if (done) return {early_end: got};
  got += value.byteLength;
}
const waiting = reader.read().then(r => ({value: r}), e => ({error: String(e && e.message || e)}));
await new Promise(r => setTimeout(r, 100));
ac.abort();
const after = await waiting;
let again;
try { await reader.read(); again = 'read'; } catch (e) { again = String(e && e.message || e); }
return {got, after, again};
""" % STALL_PART

REFUSED_JS = """
const http = window.__WENDRO__.http;
const invoke = window.__WENDRO_INTERNALS__.invoke;
const out = [];
const attempt = async (f) => { try { await f(); out.push({ok: true}); }
                               catch (e) { out.push({error: typeof e === 'string' ? e : String(e && e.message || e)}); } };
await attempt(() => http.fetch('https://localhost:%d/big'));
await attempt(() => http.fetch('http://localhost:3001/'));
await attempt(() => http.fetch('http://localhost/'));
await attempt(() => http.fetch('http://example.com/x'));
await attempt(() => invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url: 'ftp://localhost/'}}));
await attempt(() => invoke('plugin:http|fetch', {clientConfig: 5}));
await attempt(() => invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url: 'https://localhost/',
                                                                headers: [['bad name', 'x']]}}));
await attempt(() => invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url: 'https://localhost/',
                                                                headers: [['x', 'a\\r\\nInjected: 1']]}}));
await attempt(() => invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url: 'https://localhost/',
                                                                data: [1, 300]}}));
await attempt(() => invoke('plugin:http|fetch_send', {rid: 4000000}));
await attempt(() => invoke('plugin:http|fetch_read_body', {rid: -3}));
await attempt(() => invoke('plugin:http|fetch_cancel', {}));
await attempt(() => invoke('plugin:http|fetch_nothing', {}));
return out;
""" % FETCH_PORT

# Responses the page drops without reading their bodies, more of them than a web view may
# hold open at once: each is given back once the page's garbage collector has taken it, so
# the fetches go on (the page makes garbage while one is refused, to have them collected).
DROPPED_UNREAD_JS = """
const http = window.__WENDRO__.http;
const deadline = Date.now() + 20000;
let refused = 0;
for (let i = 0; i < %d;) {
  try {
    await http.fetch('https://localhost/nothing-here');
    i++;
  } catch (e) {
    if (Date.now() > deadline) return {fetched: i, refused, last: String(e && e.message || e)};
    refused++;
    for (let j = 0; j < 64; j++) new ArrayBuffer(1 << 20);
    await new Promise((r) => setTimeout(r, 20));
  }
}
return {fetched: %d};
""" % (2 * MAX_HTTP_REQUESTS, 2 * MAX_HTTP_REQUESTS)


class HttpFromTheHostedPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hosted = HostedServer().start()
        cls.fetch = FetchServer()
        cls.program = Program(env={"KESTROW_E2E_CONNECT_TO": f"localhost:443:localhost:{FETCH_PORT}"}).start()
        cls.program.wait_for_uri(HOSTED + "/login", timeout=20)
        cls.program.wait_ready()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.fetch.stop()
        cls.hosted.stop()

    def test_a_20_mib_body_streams_whole(self):
        result = self.program.eval(STREAM_JS)
        self.assertEqual(result["status"], 200)
        self.assertTrue(result["ok"])
        self.assertEqual(result["url"], "https://localhost/big")
        self.assertEqual(result["type"], "application/octet-stream")
        self.assertEqual(result["length"], str(len(BIG)))
        self.assertEqual(result["total"], len(BIG))
        self.assertEqual(result["sha256"], hashlib.sha256(BIG).hexdigest())
        self.assertGreaterEqual(result["pieces"], 3)  # streamed in pieces, not in one answer

    def test_bodies_read_whole(self):
        out = self.program.eval(WHOLE_JS)
        digest = hashlib.sha256(BIG).hexdigest()
        self.assertEqual(out["big"], {"length": len(BIG), "sha256": digest, "used": True,
                                      "again": "TypeError"})
        self.assertEqual(out["text"], "h\u00e9llo")
        self.assertEqual(out["bom"], "bom")
        self.assertEqual(out["json"], {"a": [1, 2]})
        self.assertEqual(out["badJson"], "SyntaxError")
        self.assertEqual(out["blob"]["text"], "blob")
        self.assertEqual(out["blob"]["type"], out["blob"]["ownType"])
        self.assertEqual(out["cloned"], [digest, digest])
        self.assertEqual(out["partly"], "TypeError")

    def test_redirect_post_and_statuses(self):
        out = self.program.eval(REQUESTS_JS)
        self.assertEqual(out["redirect"], {"status": 200, "url": "https://localhost/landed",
                                           "text": "landed", "redirected": True})
        self.assertEqual(out["notFollowed"], {"status": 302, "statusText": "Found", "location": "/landed"})
        self.assertEqual(out["post"], {"status": 201, "statusText": "Created", "text": "hello \u00fc",
                                       "method": "POST", "test": "yes",
                                       "type": "text/plain; charset=utf-8"})
        self.assertEqual(out["empty"], {"status": 204, "body": None})
        self.assertEqual(out["missing"], {"status": 404, "ok": False, "text": "not found"})

    def test_cancel_in_the_middle_of_the_body(self):
        self.fetch.stall_gone.clear()
        out = self.program.eval(CANCEL_JS)
        self.assertEqual(out["got"], 1024 * 1024)
        self.assertEqual(out["after"], {"error": "Request cancelled"})
        self.assertEqual(out["again"], "Request cancelled")
        # The transfer really stopped: the server saw its client go.
        self.assertTrue(self.fetch.stall_gone.wait(10))

    def test_refused_urls_and_bad_input(self):
        out = self.program.eval(REFUSED_JS)
        scope = "url not allowed on the configured scope: "
        self.assertEqual(out, [
            {"error": scope + f"https://localhost:{FETCH_PORT}/big"},
            {"error": scope + "http://localhost:3001/"},
            {"error": scope + "http://localhost/"},
            {"error": scope + "http://example.com/x"},
            {"error": scope + "ftp://localhost/"},
            {"error": "invalid args `clientConfig` for command `fetch`: invalid type: integer `5`, "
                      "expected struct ClientConfig"},
            {"error": "invalid HTTP header name"},
            {"error": "failed to parse header value"},
            {"error": "invalid args `clientConfig` for command `fetch`: data: invalid value: "
                      "integer `300`, expected u8"},
            {"error": "The resource id 4000000 is invalid."},
            {"error": "invalid args `rid` for command `fetch_read_body`: invalid value: integer `-3`, "
                      "expected u32"},
            {"error": "invalid args `rid` for command `fetch_cancel`: command fetch_cancel missing "
                      "required key rid"},
            {"error": "Command plugin:http|fetch_nothing not allowed by ACL"},
        ])
        # The program is still there and answers.
        self.assertEqual(self.program.eval("return 1 + 1"), 2)

    def test_responses_dropped_unread_are_given_back(self):
        out = self.program.eval(DROPPED_UNREAD_JS)
        self.assertEqual(out["fetched"], 2 * MAX_HTTP_REQUESTS, out)


class HttpFromABuiltInPage(unittest.TestCase):
    """The built-in pages reach the bridge by script messages only: the body's raw bytes come
    back on that transport too, small pieces inline and large ones fetched separately."""

    def test_fetch_from_the_offline_page(self):
        fetch = FetchServer()
        program = Program(env={"KESTROW_E2E_CONNECT_TO": f"localhost:443:localhost:{FETCH_PORT}"})
        try:
            program.start()  # no hosted server: the window ends on the offline page
            program.wait_for_uri("wendro://localhost/offline.html", timeout=20)
            program.wait_ready()
            # libcurl is opened by the first request, not at start-up.
            self.assertEqual(libraries_named(program.proc.pid, "libcurl"), [])
            small = program.eval("""
                const res = await window.__WENDRO__.http.fetch('https://localhost/landed');
                return {status: res.status, text: await res.text()};""")
            self.assertEqual(small, {"status": 200, "text": "landed"})
            self.assertTrue(libraries_named(program.proc.pid, "libcurl"))
            big = program.eval(STREAM_JS)
            self.assertEqual(big["total"], len(BIG))
            self.assertEqual(big["sha256"], hashlib.sha256(BIG).hexdigest())
            refused = program.eval("""
                try { await window.__WENDRO__.http.fetch('http://localhost:3001/'); return 'sent'; }
                catch (e) { return String(e); }""")
            self.assertEqual(refused, "url not allowed on the configured scope: http://localhost:3001/")
        finally:
            program.stop()
            fetch.stop()


if __name__ == "__main__":
    unittest.main()
