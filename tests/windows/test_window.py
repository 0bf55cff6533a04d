"""tessel-analyzer.exe from the unpacked package under Wine, on a virtual display: the window
opens with its title, the settings folder and the log appear in the profile of a user whose
name has Chinese characters and a space, and a second instance is refused with its message.
The screenshots go to TESSEL_WIN_SHOTS.

Environment: TESSEL_WIN_ZIP (the package zip), TESSEL_WIN_SHOTS (a folder for screenshots).
"""

import os
import subprocess
import time
import unittest

from wine_support import scratch_folder, unpack_package, wine_environment, wine_profile

TITLE = "Quarvel-医保数据查询助手（400-820-1175）"


def free_display():
    for number in range(90, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and \
                not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    raise RuntimeError("no free X display number")


class Window(unittest.TestCase):
    def setUp(self):
        self.scratch = scratch_folder()
        folder = self.scratch.__enter__()
        self.display = free_display()
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1280x900x24",
                                      "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
        self.env = wine_environment(DISPLAY=self.display,
                                    # No vendor service here: the start-up report fails at
                                    # once, silently.
                                    TESSEL_UPDATE_SERVER_URL="http://127.0.0.1:9")
        self.program = os.path.join(unpack_package(os.environ["TESSEL_WIN_ZIP"],
                                                   os.path.join(folder, "程序 目录")),
                                    "tessel-analyzer.exe")
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=30)
        self.xvfb.terminate()
        self.xvfb.wait(timeout=30)
        self.scratch.__exit__(None, None, None)

    def start(self):
        process = subprocess.Popen(["wine", self.program], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def wait_for_window(self, name, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                                   env=self.env, capture_output=True, text=True)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.5)
        self.fail("no window named %r appeared" % name)

    def screenshot(self, name):
        folder = os.environ["TESSEL_WIN_SHOTS"]
        os.makedirs(folder, exist_ok=True)
        time.sleep(2)  # let the window paint
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                             capture_output=True, check=True).stdout
        subprocess.run(["/usr/bin/convert", "xwd:-", os.path.join(folder, name)], input=xwd,
                       check=True)

    def test_the_window_opens_and_a_second_instance_is_refused(self):
        settings = os.path.join(wine_profile(), ".tessel_analyzer")
        first = self.start()
        window = self.wait_for_window("Quarvel")
        title = subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                               capture_output=True, text=True).stdout.strip()
        self.assertEqual(title, TITLE)
        self.screenshot("tessel-analyzer-wine.png")
        self.assertTrue(os.path.isdir(settings))
        self.assertTrue(os.path.isfile(os.path.join(settings, "tessel-analyzer.log")))

        second = self.start()
        box = self.wait_for_window("已在运行")
        self.screenshot("tessel-analyzer-wine-second-instance.png")
        # No window manager on the virtual display: the key goes to the box directly.
        subprocess.run(["xdotool", "windowfocus", "--sync", box], env=self.env, check=False)
        subprocess.run(["xdotool", "key", "--window", box, "Return"], env=self.env, check=False)
        self.assertEqual(second.wait(timeout=60), 0)
        self.assertIsNone(first.poll(), "the first instance ended with the second")


if __name__ == "__main__":
    unittest.main()
