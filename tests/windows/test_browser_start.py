"""tessel-analyzer.exe under Wine finds and starts a browser when none is on its port: a
stand-in chrome.exe registered under App Paths records the command line it was started with,
after a person pressed 开始查询 and confirmed, with a workbook remembered in the settings file.

Environment: TESSEL_WIN_ZIP (the package zip), TESSEL_CHROME_STAND_IN (the stand-in's program),
TESSEL_WIN_SHOTS.
"""

import os
import shutil
import socket
import subprocess
import time
import unittest

from wine_support import (ROOT, centre, scratch_folder, user_settings, windows_path,
                          wine_environment)
from window_driving import ACCENT, Window

# The browser's port and its profile folder in the settings folder of the Wine user.
BROWSER_PORT = 11542
APP_PATHS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\chrome.exe"
# Where a real Chrome or Edge would be found first.
INSTALLED_BROWSERS = [
    os.path.join(folder, *relative)
    for folder in ("Program Files", "Program Files (x86)",
                   os.path.join("users", os.environ.get("USER", ""), "AppData", "Local"))
    for relative in (("Google", "Chrome", "Application", "chrome.exe"),
                     ("Microsoft", "Edge", "Application", "msedge.exe"))]


def reg(*args):
    return subprocess.run(["wine", "reg"] + list(args), capture_output=True,
                          env=wine_environment(), timeout=120)


def port_taken(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class BrowserStart(unittest.TestCase):
    def setUp(self):
        self.assertFalse(port_taken(BROWSER_PORT), "something listens on the browser's port")
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        for path in INSTALLED_BROWSERS:
            self.assertFalse(os.path.exists(os.path.join(drive_c, path)), path)
        for key in (APP_PATHS_KEY, APP_PATHS_KEY.replace("chrome.exe", "msedge.exe"),
                    APP_PATHS_KEY.replace("HKCU", "HKLM")):
            self.assertNotEqual(reg("query", key).returncode, 0, key + " is registered")

        self.scratch = scratch_folder()
        folder = self.scratch.__enter__()
        self.browser_folder = os.path.join(folder, "浏览器 替身")
        os.makedirs(self.browser_folder)
        chrome = os.path.join(self.browser_folder, "chrome.exe")
        shutil.copy(os.environ["TESSEL_CHROME_STAND_IN"], chrome)
        self.chrome = windows_path(chrome)
        self.assertEqual(reg("add", APP_PATHS_KEY, "/ve", "/d", self.chrome, "/f").returncode, 0)

        self.workbook = os.path.join(folder, "人员 名单.xlsx")
        shutil.copy(os.path.join(ROOT, "demo", "persons-plain-header.xlsx"), self.workbook)
        self.kept_settings = user_settings("[paths]\ninput_file = %s\n" %
                                           windows_path(self.workbook))
        self.settings = self.kept_settings.__enter__()

        # No vendor service here: the start-up check fails at once, silently.
        self.window = Window(folder, "http://127.0.0.1:9")
        self.display = self.window.display

    def tearDown(self):
        self.window.close()
        reg("delete", APP_PATHS_KEY, "/f")
        self.kept_settings.__exit__(None, None, None)
        self.scratch.__exit__(None, None, None)

    def recorded_command_line(self, timeout=180):
        record = os.path.join(self.browser_folder, "command-line.txt")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(record):
                with open(record, encoding="utf-8") as text:
                    return text.read().split("\n")[:-1]
            time.sleep(0.5)
        self.fail("the stand-in chrome.exe was never started")

    def test_start_runs_the_registered_chrome_with_the_port_and_the_profile_folder(self):
        main = self.window.start()
        self.display.screenshot("browser-start-before.png")
        start = self.display.window_image(main).solid_block(ACCENT)
        self.assertIsNotNone(start, "no enabled 开始查询 button")
        self.display.click(main, centre(start))
        confirmation = self.display.wait_for_window("确认开始查询")
        self.display.press_key(confirmation, "Return")

        command_line, *arguments = self.recorded_command_line()
        profile = "C:\\users\\%s\\.tessel_analyzer\\browser_profile_%d" % (os.environ["USER"],
                                                                           BROWSER_PORT)
        self.assertEqual(arguments, [
            self.chrome,
            "--remote-debugging-port=%d" % BROWSER_PORT,
            "--user-data-dir=" + profile,
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-features=Translate",
            "--disable-background-timer-throttling",
            "--disable-renderer-backgrounding",
            "--disable-backgrounding-occluded-windows",
            "--no-startup-window",
        ], command_line)
        self.assertTrue(os.path.isdir(os.path.join(self.settings,
                                                   "browser_profile_%d" % BROWSER_PORT)))

        # The stand-in opens no port: the window gives up after its wait and says why.
        failure = self.display.wait_for_window("执行失败", timeout=180)
        self.display.screenshot("browser-start-failed.png")
        self.display.press_key(failure, "Return")
        self.display.wait_until_gone("执行失败")
        self.display.screenshot("browser-start-after.png")


if __name__ == "__main__":
    unittest.main()
