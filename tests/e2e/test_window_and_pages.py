"""Window main as configured, the built-in pages' security policy as WebKit applies it,
and web data that survives a restart."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from harness import HOSTED, HostedServer, Program

ICON = os.path.join(os.path.dirname(__file__), "..", "..", "icons", "32x32.png")


def decode_png_rgba(path):
    """Pixels of a non-interlaced 8-bit RGBA PNG, as bytes (rows from the top)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 6)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out, prev = zlib.decompress(idat), width * 4, bytearray(), bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return width, height, bytes(out)


def xprop(win, prop):
    return subprocess.run(["xprop", "-id", win, prop], capture_output=True, text=True).stdout


class WindowMain(unittest.TestCase):
    def setUp(self):
        self.program = Program().start()
        self.win = self.program.wait_for(self.program.window_id, what="window")

    def tearDown(self):
        self.program.stop()

    def test_frameless_fixed_size_centred(self):
        hints = self.program.wait_for(lambda: "maximum size" in xprop(self.win, "WM_NORMAL_HINTS")
                                      and xprop(self.win, "WM_NORMAL_HINTS"), what="size hints")
        self.assertIn("program specified minimum size: 1280 by 800", hints)
        self.assertIn("program specified maximum size: 1280 by 800", hints)  # not resizable
        motif = xprop(self.win, "_MOTIF_WM_HINTS")
        self.assertRegex(motif, r"= 0x2, 0x[0-9a-f]+, 0x0,")  # decorations: none
        geometry = subprocess.run(["xdotool", "getwindowgeometry", self.win], capture_output=True,
                                  text=True).stdout
        width = int(subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                   text=True).stdout.split()[0])
        x = int(re.search(r"Position: (-?\d+),", geometry).group(1))
        self.assertEqual(x, (width - 1280) // 2)

    def test_window_icon_is_the_built_in_png(self):
        width, height, rgba = decode_png_rgba(ICON)
        text = self.program.wait_for(lambda: "_NET_WM_ICON(CARDINAL)" in xprop(self.win, "_NET_WM_ICON")
                                     and xprop(self.win, "_NET_WM_ICON"), what="window icon")
        numbers = [int(n) for n in re.findall(r"\d+", text.split("=", 1)[1])]
        # The property may hold several sizes; find the 32 x 32 one.
        pos = 0
        while pos < len(numbers):
            w, h = numbers[pos], numbers[pos + 1]
            pixels = numbers[pos + 2:pos + 2 + w * h]
            if (w, h) == (32, 32):
                break
            pos += 2 + w * h
        self.assertEqual((w, h), (width, height))
        for i, argb in enumerate(pixels):
            r, g, b, a = rgba[i * 4:i * 4 + 4]
            if a == 255:  # premultiplication may round the others
                self.assertEqual(argb, (a << 24) | (r << 16) | (g << 8) | b, f"pixel {i}")
            else:
                self.assertEqual(argb >> 24, a, f"alpha of pixel {i}")


POLICY_JS = """
const heads = [];
for (let i = 0; i < 2; i++) {
  const r = await fetch('/index.html');
  heads.push(r.headers.get('content-security-policy'));
}
const violations = [];
document.addEventListener('securitypolicyviolation', e => violations.push(e.violatedDirective));
window.__probe = 'not run';
const s = document.createElement('script');
s.textContent = "window.__probe = 'ran'";
document.body.appendChild(s);
await new Promise(r => setTimeout(r, 300));
return {heads, probe: window.__probe, violations};
"""


class BuiltInPagePolicy(unittest.TestCase):
    def test_fresh_nonces_same_hash_and_enforced(self):
        program = Program().start()
        try:
            program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
            program.wait_ready()
            result = program.eval(POLICY_JS)
            first, second = result["heads"]
            nonce = r"'nonce-([^']+)'"
            digest = r"'sha256-[A-Za-z0-9+/]{43}='"
            self.assertNotEqual(re.findall(nonce, first), re.findall(nonce, second))
            self.assertEqual(re.findall(digest, first), re.findall(digest, second))
            self.assertEqual(len(re.findall(digest, first)), 1)
            # An inline script whose hash is not in the policy does not run.
            self.assertEqual(result["probe"], "not run")
            self.assertTrue(any(v.startswith("script-src") for v in result["violations"]),
                            result["violations"])
        finally:
            program.stop()


class WebDataPersists(unittest.TestCase):
    def test_cookie_and_storage_survive_a_restart(self):
        server = HostedServer().start()
        data = tempfile.mkdtemp(prefix="kestrow-persist-")
        try:
            program = Program(data_dir=data).start()
            try:
                program.wait_for_uri(HOSTED + "/login", timeout=15)
                program.wait_ready()
                program.eval("document.cookie = 'session=abc123; max-age=3600; path=/; secure';"
                             "localStorage.setItem('till', '7'); return true")
            finally:
                program.stop()
            again = Program(data_dir=data).start()
            try:
                again.wait_for_uri(HOSTED + "/login", timeout=15)
                again.wait_ready()
                self.assertEqual(again.eval("return [document.cookie, localStorage.getItem('till')]"),
                                 ["session=abc123", "7"])
            finally:
                again.stop()
        finally:
            server.stop()
            shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
