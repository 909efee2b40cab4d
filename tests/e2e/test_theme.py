"""The desktop theme: window.theme() answers it, and a change reaches the page as
"wendro://theme-changed"."""
import os
import signal
import subprocess
import tempfile
import unittest

from harness import Program, selection_owner, wait_until

LISTEN_JS = """
window.__themes = [];
await window.__WENDRO__.event.listen('wendro://theme-changed', e => window.__themes.push(e.payload));
return true;
"""
THEME_JS = "return await window.__WENDRO__.window.getCurrentWindow().theme()"


class DesktopTheme(unittest.TestCase):
    """An XSETTINGS manager on the test display tells GTK the theme, as a desktop does; the
    program runs on its offline page."""

    def setUp(self):
        conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        conf.write('Net/ThemeName "Adwaita"\n')
        conf.close()
        self.conf = conf.name
        self.addCleanup(os.unlink, self.conf)
        self.settings = subprocess.Popen(["xsettingsd", "-c", self.conf],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.settings.wait)
        self.addCleanup(self.settings.terminate)
        # GTK reads the theme from the owner of this selection once, as it starts.
        wait_until(lambda: selection_owner("_XSETTINGS_S0"), what="xsettingsd's selection")
        self.program = Program().start()
        self.addCleanup(self.program.stop)
        self.program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
        self.program.wait_ready()

    def set_theme(self, name):
        with open(self.conf, "w") as f:
            f.write(f'Net/ThemeName "{name}"\n')
        self.settings.send_signal(signal.SIGHUP)

    def test_dark_and_light_themes_are_announced(self):
        self.program.eval(LISTEN_JS)
        for theme, expected in (("Adwaita-dark", ["dark"]), ("Adwaita", ["dark", "light"])):
            self.set_theme(theme)
            self.program.wait_for(lambda: self.program.eval("return window.__themes") == expected,
                                  timeout=20, what=f"theme {theme}")

    def test_window_theme_follows_the_desktop(self):
        self.program.wait_for(lambda: self.program.eval(THEME_JS) == "light", what="light theme")
        self.set_theme("Adwaita-dark")
        self.program.wait_for(lambda: self.program.eval(THEME_JS) == "dark", timeout=20,
                              what="dark theme")


if __name__ == "__main__":
    unittest.main()
