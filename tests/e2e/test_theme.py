"""A change of the desktop theme reaches the page as "wendro://theme-changed"."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

from harness import Program

LISTEN_JS = """
window.__themes = [];
await window.__WENDRO__.event.listen('wendro://theme-changed', e => window.__themes.push(e.payload));
return true;
"""


class ThemeChanged(unittest.TestCase):
    def test_dark_and_light_themes_are_announced(self):
        # An XSETTINGS manager on the test display tells GTK the theme, as a desktop does.
        conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        conf.write('Net/ThemeName "Adwaita"\n')
        conf.close()
        settings = subprocess.Popen(["xsettingsd", "-c", conf.name], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        program = None
        try:
            time.sleep(0.5)
            program = Program().start()
            program.wait_for_uri("wendro://localhost/offline.html", timeout=15)
            program.wait_ready()
            program.eval(LISTEN_JS)
            for theme, expected in (("Adwaita-dark", ["dark"]), ("Adwaita", ["dark", "light"])):
                with open(conf.name, "w") as f:
                    f.write(f'Net/ThemeName "{theme}"\n')
                settings.send_signal(signal.SIGHUP)
                program.wait_for(lambda: program.eval("return window.__themes") == expected,
                                 timeout=10, what=f"theme {theme}")
        finally:
            if program:
                program.stop()
            settings.terminate()
            settings.wait()
            os.unlink(conf.name)


if __name__ == "__main__":
    unittest.main()
