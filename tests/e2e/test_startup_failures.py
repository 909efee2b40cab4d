"""Start-up failures end the process with status 101 and their exact message."""
import os
import subprocess
import tempfile
import unittest

from harness import PRODUCT

BADHOST = os.environ.get("KESTROW_BADHOST_PROGRAM", "")


def run(program, env_update, drop=()):
    env = {k: v for k, v in os.environ.items() if k not in drop}
    home = tempfile.mkdtemp(prefix="kestrow-fail-")
    env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data")})
    env.update(env_update)
    return subprocess.run([program], env=env, capture_output=True, text=True, timeout=60,
                          stdin=subprocess.DEVNULL)


class StartupFailures(unittest.TestCase):
    def test_no_display(self):
        result = run(PRODUCT, {}, drop=("DISPLAY", "WAYLAND_DISPLAY"))
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertIn("Failed to initialize gtk backend!", result.stderr)

    def test_context_build_failure(self):
        result = run(BADHOST, {})
        self.assertEqual(result.returncode, 101, result.stderr)
        lines = result.stderr.strip().splitlines()
        self.assertIn("thread 'generated wendro context creation' panicked", result.stderr)
        self.assertEqual(lines[-1], "the generated Wendro `Context` panicked during creation")
        self.assertEqual(sum(1 for l in lines if "panicked during creation" in l), 1)


if __name__ == "__main__":
    unittest.main()
