#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into tests/fuzz/corpus/<harness>/.

Seeds come from the URL and URL Pattern conformance data (../shared/testdata) and from the
cases of the unit tests, written here by hand. Files made by this script are named
"seed-..."; reproducers of crashes that a fuzz run found are added beside them by hand
("crash-...", never overwritten here). Run again after changing the lists:

    tools/fuzz_seeds.py [--testdata ../shared/testdata]
"""
import argparse
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "tests" / "fuzz" / "corpus"

KEY = '"__WENDRO_INVOKE_KEY__":"0123456789abcdefghij"'


def message(payload, extra=""):
    return '{"cmd":"plugin:fs|exists","callback":1,"error":2,"payload":%s,%s%s}' % (payload, extra, KEY)


HAND = {
    "glob": [
        "main\nmain",
        "*\nmain/x",
        "$APPDATA/**\n$APPDATA/logs/a.txt",
        "$APPDATA/**\n$APPDATA/.hidden/a",
        "$DESKTOP/*\n$DESKTOP/a/b",
        "**/*.txt\na/b/c.txt",
        "*a*a*a*a*a*a*a*a*a*b\n" + "a" * 60,
        "*?*?*?*?n\n" + "ab" * 40,
        "[a-z]?[!0-9]*\nq1x-tail",
        "[]-]\n]",
        "{a,b}*\\*\nb*",
        "https://*\nhttps://kestrow.cloud/a",
        "mailto:*\nmailto:x@y",
        "a/**/b\na/x/y/b",
        "***\nx",
        "a**\nab",
        "[z-a]\nq",
    ],
    "script_message": [
        message('{"path":"/tmp/x"}'),
        message("null", '"options":{"headers":{"X-A":"1"},"customProtocolIpcBlocked":true},'),
        message("[1,2,3]", '"options":null,'),
        message('{"a":1,"a":2}'),
        '{"cmd":"a","cmd":"b","callback":1,"error":2,"payload":1,%s}' % KEY,
        message("1", '"options":{"headers":{},"headers":{}},'),
        '{"cmd":"c","callback":4294967296,"error":-1,"payload":1.5e308,%s}' % KEY,
        message('"' + "\\ud83d\\ude00\\u0000" + '"'),
        message("[" * 512 + "]" * 512),
        message("[" * 600 + "]" * 600),
        message('{"x":' * 520 + "0" + "}" * 520),
        message('"' + "x" * 9000 + '"'),
        message("[" + ",".join(["1"] * 3000) + "]"),
        "[object Object]",
        "",
    ],
    "scheme_request": [
        "POST\n/plugin%3Afs%7Cexists\nContent-Type: application/json\nWendro-Invoke-Key: k\n"
        "Origin: https://kestrow.cloud\nWendro-Callback: 1\nWendro-Error: 2\n\n{\"path\":\"/x\"}",
        "POST\n/set_kiosk_mode\nContent-Type: application/octet-stream\nWendro-Invoke-Key: k\n"
        "Origin: wendro://localhost\nWendro-Callback: +4294967295\nWendro-Error: 0\n\n\x00\x01\x02",
        "POST\n/c\nWendro-Invoke-Key: k\nOrigin: https://h\nWendro-Callback: 1\nWendro-Error: 2\n\n",
        "POST\n/c\nContent-Type: application/json\nWendro-Invoke-Key: k\nOrigin: https://h\n"
        "Wendro-Callback: 1\nWendro-Error: 2\n\n",
        "POST\n/c\nContent-Type: application/json; charset=utf-8\nWendro-Invoke-Key: k\n"
        "Origin: https://h\nWendro-Callback: 1\nWendro-Error: 2\n\n{}",
        "POST\n/c\nContent-Type: text/plain\nWendro-Invoke-Key: k\nOrigin: https://h\n"
        "Wendro-Callback: 1\nWendro-Error: 2\n\nx",
        "POST\n/c\nContent-Type: application/json\nWendro-Invoke-Key: k\nOrigin: https://h\n"
        "Wendro-Callback: 1\nWendro-Error: 2\n\n" + "[" * 600 + "]" * 600,
        "POST\n/c\nContent-Type: application/json\nWendro-Invoke-Key: k\nOrigin: not a url\n"
        "Wendro-Callback: 1a\nWendro-Error: 2\n\n{}",
        "OPTIONS\n/x\n\n",
        "GET\n/x\n\n",
    ],
    "arguments": [
        '{"enabled":true,"path":"/tmp/x","value":1.5,"n":4294967295,"m":-1}',
        '{"bytes":[0,1,255,256],"list":["a",1],"map":{"a":"b","c":[1]}}',
        '{"onEvent":"__CHANNEL__:12","bad":"__CHANNEL__:x","big":"__CHANNEL__:4294967296"}',
        '{"n":18446744073709551615,"f":1e400,"s":"\\u00e9"}',
        "[1,2]",
        "null",
        '{"deep":' + "[" * 500 + "]" * 500 + "}",
    ],
    "event": [
        'wendro://window-moved\n{"kind":"Any"}\n{"x":1,"y":2}',
        'my-event_1/a:b\n{"kind":"Window","label":"main"}\nnull',
        'événement\n{"kind":"WebviewWindow","label":"main"}\n"x"',
        'bad name\n{"kind":"Webview","label":"w"}\n[]',
        "quote'name\n{}\n{}",
        'e\n"main"\n' + "[" * 510 + "]" * 510,
        'e\n{"kind":"Nope"}\n{"a":' * 1 + '"b"}',
    ],
    "z85": [
        "HelloWorld",
        "0123456789abcdefghij",
        "#####",
        "%nSc0",
        "abcd",
        "",
    ],
    "asset": [
        "",
        "index.html",
        "offline",
        "offline.html?x=1#y",
        "fonts/Inter.ttf",
        "%2e%2e/%2e%2e/etc/passwd",
        "logo.svg/",
        "%ff%fe",
        "wendro://localhost/index.html",
        "wendro://localhostx/a",
    ],
}


def write(name, seeds):
    folder = CORPUS / name
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("seed-*"):
        old.unlink()
    for i, seed in enumerate(seeds):
        data = seed if isinstance(seed, bytes) else seed.encode("utf-8", "surrogatepass")
        (folder / f"seed-{i:04d}").write_bytes(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    # Beside the repository; a work tree of it sits one folder deeper.
    default = next((p / "shared" / "testdata" for p in (ROOT.parent, ROOT.parent.parent)
                    if (p / "shared" / "testdata").is_dir()), ROOT.parent / "shared" / "testdata")
    parser.add_argument("--testdata", default=str(default))
    args = parser.parse_args()
    testdata = pathlib.Path(args.testdata)

    urls = json.loads((testdata / "wpt-url" / "urltestdata.json").read_text())
    url_inputs = sorted({c["input"] for c in urls if isinstance(c, dict)}, key=lambda s: (len(s), s))
    write("url", url_inputs[::3][:300])

    patterns = json.loads((testdata / "wpt-urlpattern" / "urlpatterntestdata.json").read_text())
    strings, inits = [], []
    for case in patterns:
        pattern = case.get("pattern") or []
        inputs = case.get("inputs") or []
        first_input = inputs[0] if inputs else ""
        if pattern and isinstance(pattern[0], str):
            url = first_input if isinstance(first_input, str) else ""
            strings.append(pattern[0] + "\n" + url)
        elif pattern and isinstance(pattern[0], dict):
            fields = ["protocol", "username", "password", "hostname", "port", "pathname",
                      "search", "hash", "baseURL"]

            def lines(init):
                out = []
                for f in fields:
                    v = init.get(f) if isinstance(init, dict) else None
                    out.append("" if v is None else ("\x01" if v == "" else v))
                return out

            url = first_input if isinstance(first_input, str) else ""
            init_input = first_input if isinstance(first_input, dict) else {}
            text = "\x00" + "\n".join(lines(pattern[0])) + "\n" + url
            if init_input:
                text = "\x00" + "\n".join(lines(pattern[0])) + "\n\n" + "\n".join(lines(init_input))
            inits.append(text)
    strings += [
        "https://h/:p*\n" + "https://h" + "/a" * 2200,
        "https://*.example.com/(\\d+)/:id([a-z]+)?\nhttps://a.example.com/12/ab",
        "https://h/" + "".join("/:g%d" % i for i in range(200)) + "\nhttps://h/",
    ]
    write("url_pattern", strings)
    write("url_pattern_init", inits)

    for name, seeds in HAND.items():
        write(name, seeds)


if __name__ == "__main__":
    main()
