"""has_printer called by the page, against real CUPS schedulers started by the test.

Every scheduler is private (its own directories, socket and port), and the program is
pointed at it with CUPS_SERVER, so the machine's own printers never take part.
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "cups"))

from harness import Program  # noqa: E402
from private_cups import PrivateCups  # noqa: E402

# The answer, and its JSON type, as the page gets it.
HAS_PRINTER_JS = """
const answer = await window.__WENDRO_INTERNALS__.invoke('has_printer');
return [typeof answer, answer];
"""


def start_program(env):
    program = Program(env=env).start()  # no hosted server: the window shows the offline page
    try:
        program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
        program.wait_ready()
    except BaseException:
        program.stop()
        raise
    return program


class HasPrinter(unittest.TestCase):
    def setUp(self):
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()

    def scheduler(self, tcp=False):
        cups = PrivateCups(tcp=tcp).start()
        self.cleanups.append(cups.stop)
        return cups

    def program(self, **env):
        program = start_program(env)
        self.cleanups.append(program.stop)
        return program

    def ask(self, program):
        kind, answer = program.eval(HAS_PRINTER_JS)
        self.assertEqual(kind, "boolean", answer)
        return answer

    def test_empty_scheduler_then_a_queue_is_added_and_removed(self):
        cups = self.scheduler()
        self.assertEqual(cups.lpstat_p(), "")
        program = self.program(CUPS_SERVER=cups.server)
        self.assertIs(self.ask(program), False)
        self.assertIs(self.ask(program), False)

        # The same running program asks again on every call: a queue added meanwhile counts.
        cups.add_printer("kestrow-test")
        self.assertTrue(cups.lpstat_p().startswith("printer kestrow-test "), cups.lpstat_p())
        self.assertIs(self.ask(program), True)

        cups.remove_printer("kestrow-test")
        self.assertEqual(cups.lpstat_p(), "")
        self.assertIs(self.ask(program), False)

    def test_one_and_two_printers_on_a_loopback_scheduler(self):
        cups = self.scheduler(tcp=True)
        self.assertTrue(cups.server.startswith("127.0.0.1:"))
        cups.add_printer("kestrow-test")
        program = self.program(CUPS_SERVER=cups.server)
        self.assertIs(self.ask(program), True)

        cups.add_printer("kestrow-second")
        self.assertEqual(cups.lpstat_p().count("printer "), 2, cups.lpstat_p())
        self.assertIs(self.ask(program), True)

        # A page asks several times at once; each call gets its own answer.
        answers = program.eval("""
            return await Promise.all([1, 2, 3, 4].map(
                () => window.__WENDRO_INTERNALS__.invoke('has_printer', {ignored: 'x'})));""")
        self.assertEqual(answers, [True, True, True, True])

    def test_a_disabled_queue_is_still_a_printer(self):
        cups = self.scheduler()
        cups.add_printer("kestrow-stopped", enabled=False)
        self.assertIn("printer kestrow-stopped disabled", cups.lpstat_p())
        program = self.program(CUPS_SERVER=cups.server)
        self.assertIs(self.ask(program), True)

    def test_scheduler_not_reachable(self):
        gone = tempfile.mkdtemp(prefix="kestrow-nocups-")
        self.cleanups.append(lambda: shutil.rmtree(gone, ignore_errors=True))
        program = self.program(CUPS_SERVER=os.path.join(gone, "cups.sock"))
        self.assertIs(self.ask(program), False)

    def test_without_lpstat_on_the_search_path(self):
        cups = self.scheduler()
        cups.add_printer("kestrow-test")

        def search_path(*names):
            bin_dir = tempfile.mkdtemp(prefix="kestrow-path-")
            self.cleanups.append(lambda: shutil.rmtree(bin_dir, ignore_errors=True))
            for name in names:
                target = shutil.which(name)
                self.assertIsNotNone(target, name)
                os.symlink(target, os.path.join(bin_dir, name))
            return bin_dir

        # Only the shell and grep: the pipeline runs, lpstat is not found, the count is 0.
        program = self.program(CUPS_SERVER=cups.server, PATH=search_path("sh", "grep"))
        self.assertIs(self.ask(program), False)
        program.stop()  # one instance at a time: a second launch would hand over and end

        # The same kind of search path with lpstat added finds the printer, so the false
        # above comes from the missing lpstat and not from the reduced search path.
        program = self.program(CUPS_SERVER=cups.server, PATH=search_path("sh", "grep", "lpstat"))
        self.assertIs(self.ask(program), True)


if __name__ == "__main__":
    unittest.main()
