"""The log file: where it is, what a runtime warning looks like in it, and two running
programs writing it near its size limit without losing a line. The warnings come from the
test build's e2e_warn command, which logs through the process's logger as any component of
the runtime does."""
import datetime
import json
import os
import re
import threading
import unittest

from harness import Program

IDENTIFIER = "com.orlenhaske.kestrowrms"
LINE = re.compile(r"^\[(\d{4}-\d\d-\d\d)\]\[(\d\d:\d\d:\d\d)\]\[wendro::runtime\]\[WARN\] (.*)$")
NO_BUS = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}


def log_path(data_dir):
    return os.path.join(data_dir, IDENTIFIER, "logs", "Kestrow RMS.log")


# One warning per message, one after the other.
WARN_JS = """
const messages = %s;
for (const message of messages)
  await window.__WENDRO_INTERNALS__.invoke('e2e_warn', {target: 'wendro::runtime', message});
return messages.length;
"""


def warn(program, messages):
    return program.eval(WARN_JS % json.dumps(list(messages)))


class LogFile(unittest.TestCase):
    def start(self, **kw):
        program = Program(**kw).start()
        self.addCleanup(program.stop)
        # No hosted server: the window ends on the built-in offline page.
        program.wait_for_uri("wendro://localhost/offline.html", timeout=20)
        program.wait_ready()
        return program

    def test_created_empty_then_one_exact_line_per_warning(self):
        program = self.start(env=NO_BUS)
        path = log_path(os.path.join(program.dir, "data"))
        self.assertTrue(os.path.isfile(path))
        self.assertEqual(os.path.getsize(path), 0)

        before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        warn(program, ["first line\nsecond line"])
        after = datetime.datetime.now(datetime.timezone.utc)
        with open(path, encoding="utf-8") as f:
            content = f.read()
        # One record: the message's own line feed kept, one added at its end.
        self.assertTrue(content.endswith("second line\n"), content)
        self.assertEqual(content.count("\n"), 2)
        match = LINE.match(content.split("\n")[0])
        self.assertIsNotNone(match, content)
        self.assertEqual(match.group(3), "first line")
        stamp = datetime.datetime.strptime(match.group(1) + " " + match.group(2),
                                           "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
        self.assertTrue(before <= stamp <= after, (before, stamp, after))  # UTC
        self.assertNotIn("first line", program.stderr())

    def test_relative_xdg_data_home_falls_back_to_home(self):
        program = self.start(env={**NO_BUS, "XDG_DATA_HOME": "relative/data"})
        self.assertTrue(os.path.isfile(log_path(os.path.join(program.dir, ".local", "share"))))

    def test_two_programs_near_the_limit_lose_no_line(self):
        first = self.start(env=NO_BUS)
        shared = os.path.join(first.dir, "data")
        path = log_path(shared)
        # Too full for one more line, so that the first line begins a new file while both
        # programs hold the old one open.
        with open(path, "w") as f:
            f.write("o" * 39996)
        second = self.start(env={**NO_BUS, "XDG_DATA_HOME": shared})

        per_program = 150  # about 80 bytes a line: both together fit in one new file
        names = {p: [f"program {p} line {i:04d}" for i in range(per_program)] for p in (1, 2)}
        errors = []

        def run(program, which):
            try:
                warn(program, names[which])
            except Exception as e:  # reported below
                errors.append(e)

        threads = [threading.Thread(target=run, args=(first, 1)),
                   threading.Thread(target=run, args=(second, 2))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        self.assertFalse(errors)

        def logged():
            with open(path, encoding="utf-8") as f:
                return [LINE.match(l) for l in f.read().splitlines()]
        first.wait_for(lambda: len(logged()) >= 2 * per_program, timeout=30,
                       what="every line in the file")
        matches = logged()
        self.assertTrue(all(matches), [m for m in matches if not m][:3])
        got = [m.group(3) for m in matches]
        for p in (1, 2):
            # Every line of each program, in the order it logged them.
            self.assertEqual([n for n in got if n.startswith(f"program {p} ")], names[p])
        self.assertLessEqual(os.path.getsize(path), 40000)


if __name__ == "__main__":
    unittest.main()
