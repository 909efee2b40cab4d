"""A private CUPS scheduler for one test.

It runs `cupsd` in the foreground with every directory under a temporary directory of
its own, listening on a unix socket there and, if asked, on a free loopback TCP port.
Nothing of the machine's own printing set-up is read or changed, so a test sees exactly
the queues it adds. cupsd must run as root (it drops to the `lp` account itself).
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def _free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _fill(template, values):
    with open(os.path.join(HERE, template), encoding="utf-8") as f:
        text = f.read()
    for key, value in values.items():
        text = text.replace(f"@{key}@", value)
    return text


class PrivateCups:
    """One cupsd process. `server` is the value for CUPS_SERVER and `lpadmin -h`."""

    def __init__(self, tcp=False):
        self.dir = tempfile.mkdtemp(prefix="kestrow-cups-")
        self.socket_path = os.path.join(self.dir, "cups.sock")
        self.port = _free_loopback_port() if tcp else None
        self.server = f"127.0.0.1:{self.port}" if tcp else self.socket_path
        self.proc = None
        self._out = None

    # The environment of the administration commands run here: only this scheduler,
    # and no per-user client settings.
    def _client_env(self):
        env = dict(os.environ)
        env.update({"CUPS_SERVER": self.server, "HOME": self.dir, "LC_ALL": "C"})
        return env

    def start(self, timeout=20.0):
        for sub in ("spool", "cache", "state", "tmp", "log"):
            os.makedirs(os.path.join(self.dir, sub))
        values = {
            "DIR": self.dir,
            "LISTEN_TCP": f"Listen 127.0.0.1:{self.port}" if self.port else "",
        }
        conf = os.path.join(self.dir, "cupsd.conf")
        files = os.path.join(self.dir, "cups-files.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write(_fill("cupsd.conf.in", values))
        with open(files, "w", encoding="utf-8") as f:
            f.write(_fill("cups-files.conf.in", values))
        checked = subprocess.run(["cupsd", "-t", "-c", conf, "-s", files], capture_output=True,
                                 text=True)
        if checked.returncode != 0:
            raise RuntimeError(f"cupsd refused its configuration: {checked.stdout}{checked.stderr}")
        self._out = open(os.path.join(self.dir, "cupsd.out"), "wb")
        self.proc = subprocess.Popen(["cupsd", "-f", "-c", conf, "-s", files],
                                     stdin=subprocess.DEVNULL, stdout=self._out,
                                     stderr=subprocess.STDOUT)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"cupsd ended with {self.proc.returncode}: {self.diagnostics()}")
            state = subprocess.run(["lpstat", "-r"], env=self._client_env(), capture_output=True,
                                   text=True)
            if state.returncode == 0 and "scheduler is running" in state.stdout:
                return self
            time.sleep(0.1)
        self.stop()
        raise RuntimeError(f"cupsd did not answer on {self.server}: {self.diagnostics()}")

    def diagnostics(self):
        parts = []
        for name in ("cupsd.out", "log/error_log"):
            path = os.path.join(self.dir, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    parts.append(f"--- {name}\n" + f.read()[-4000:].decode(errors="replace"))
        return "\n".join(parts)

    def _admin(self, *args):
        done = subprocess.run(["lpadmin", "-h", self.server, *args], env=self._client_env(),
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"lpadmin {' '.join(args)} failed: {done.stderr}\n{self.diagnostics()}")

    def add_printer(self, name, enabled=True):
        """Adds a raw queue that prints into /dev/null; no driver or filter is needed."""
        args = ["-p", name, "-v", "file:///dev/null"]
        if enabled:
            args.insert(2, "-E")
        self._admin(*args)

    def remove_printer(self, name):
        self._admin("-x", name)

    def lpstat_p(self):
        """What `lpstat -p` prints about this scheduler, for cross-checking a test's set-up."""
        return subprocess.run(["lpstat", "-p"], env=self._client_env(), capture_output=True,
                              text=True).stdout

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        if self._out:
            self._out.close()
            self._out = None
        shutil.rmtree(self.dir, ignore_errors=True)
