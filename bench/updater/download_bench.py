#!/usr/bin/env python3
"""Download and verification of a 50 MiB update package from a loopback HTTPS server:
the updater's code (updater_download_verify) against `curl -o` + `minisign -V` on the same
file, interleaved, one of each per round. Prints the medians and their ratio."""
import base64
import http.server
import os
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.environ.get("KESTROW_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 7
PORT = int(os.environ.get("UPDATER_BENCH_PORT", "48562"))
SIZE = 50 * 1024 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = self.server.package
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        view = memoryview(body)
        for at in range(0, len(body), 1 << 20):
            self.wfile.write(view[at:at + (1 << 20)])


def main():
    work = tempfile.mkdtemp(prefix="updater-bench-")
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, capture_output=True)
    pub, sec = os.path.join(work, "key.pub"), os.path.join(work, "key.sec")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True, capture_output=True)
    package = os.path.join(work, "package")
    with open(package, "wb") as f:
        f.write(os.urandom(SIZE))
    subprocess.run(["minisign", "-S", "-s", sec, "-m", package], check=True, capture_output=True)
    with open(package, "rb") as f:
        data = f.read()
    pub_b64 = base64.b64encode(open(pub, "rb").read()).decode()
    sig_b64 = base64.b64encode(open(package + ".minisig", "rb").read()).decode()

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
    httpd.package = data
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    url = f"https://localhost:{PORT}/package"

    program = os.path.join(BUILD, "bench", "updater", "updater_download_verify")
    downloaded = os.path.join(work, "downloaded")
    ours, theirs = [], []
    for _ in range(ROUNDS):
        started = time.perf_counter()
        subprocess.run([program, url, pub_b64, sig_b64, cert], check=True, capture_output=True)
        ours.append(time.perf_counter() - started)
        started = time.perf_counter()
        subprocess.run(["curl", "-sS", "--cacert", cert, "-o", downloaded, url], check=True)
        subprocess.run(["minisign", "-Vq", "-p", pub, "-m", downloaded, "-x", package + ".minisig"],
                       check=True)
        theirs.append(time.perf_counter() - started)
    httpd.shutdown()
    subprocess.run(["rm", "-rf", work])
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"50 MiB download + verify, {ROUNDS} rounds (median, process start to end):")
    print(f"  updater (request layer + in-memory verify): {a * 1000:.0f} ms")
    print(f"  curl -o file + minisign -V:                 {b * 1000:.0f} ms")
    print(f"  ratio updater / curl+minisign:              {a / b:.2f}")


if __name__ == "__main__":
    main()
