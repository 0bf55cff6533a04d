"""The per-user installer under Wine, as a person runs it silently: tessel-analyzer-<version>-
setup.exe /S puts the package's files into %LOCALAPPDATA%\\Programs\\TesselAnalyzer, writes the
Start-menu and desktop shortcuts (read from the .lnk files themselves) and the uninstall entry;
the program starts from the desktop shortcut in its folder and opens its window; the uninstaller
named by the uninstall entry removes all of it and keeps the user's .tessel_analyzer folder.

Environment: TESSEL_WIN_SETUP (the installer), TESSEL_WIN_ZIP (the package zip with the same
files), TESSEL_WIN_VERSION, TESSEL_WIN_SHOTS (a folder for screenshots).
"""

import ntpath
import os
import subprocess
import time
import unittest
import uuid
import zipfile

from shell_link import read_shell_link
from wine_support import WINDOW_TITLE, VirtualDisplay, wine_environment, wine_profile

PRODUCT = "医保数据查询助手"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TesselAnalyzer"
SETTINGS_KEY = r"HKCU\Software\TesselAnalyzer"
# The ANSI and OEM code page of Wine run as a Chinese Windows: reg.exe writes to a pipe in it.
CODE_PAGE = "gbk"
# The uninstaller copies itself to the temporary folder and goes on from there while the
# command returns; this bounds the wait for it.
UNINSTALL_TIMEOUT = 120


def profile_windows():
    return "C:\\users\\" + os.environ["USER"]


class Places:
    """Where the installer puts things, as Linux paths in the prefix and as Windows paths."""

    def __init__(self):
        profile = wine_profile()
        self.program = os.path.join(profile, "AppData", "Local", "Programs", "TesselAnalyzer")
        self.program_windows = profile_windows() + r"\AppData\Local\Programs\TesselAnalyzer"
        self.start_menu = os.path.join(profile, "AppData", "Roaming", "Microsoft", "Windows",
                                       "Start Menu", "Programs", PRODUCT)
        self.desktop_shortcut = os.path.join(profile, "Desktop", PRODUCT + ".lnk")
        self.settings = os.path.join(profile, ".tessel_analyzer")
        # Every shortcut and the file in the program folder it starts.
        self.shortcuts = {
            self.desktop_shortcut: "tessel-analyzer.exe",
            os.path.join(self.start_menu, PRODUCT + ".lnk"): "tessel-analyzer.exe",
            os.path.join(self.start_menu, "使用说明.lnk"): "使用说明.txt",
            os.path.join(self.start_menu, "卸载.lnk"): "uninstall.exe",
        }


def registry_values(key, env):
    """The values of a registry key as reg.exe shows them (name to text), or None when the key
    does not exist."""
    result = subprocess.run(["wine", "reg", "query", key], capture_output=True, env=env,
                            timeout=120)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode(CODE_PAGE).splitlines():
        parts = line.strip().split("    ")
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2]
    return values


def package_files():
    """The package's files as the zip holds them: path below its top folder to content."""
    with zipfile.ZipFile(os.environ["TESSEL_WIN_ZIP"]) as archive:
        return {name.split("/", 1)[1]: archive.read(name)
                for name in archive.namelist() if not name.endswith("/")}


def installed_files(folder):
    found = {}
    for base, _, files in os.walk(folder):
        for file in files:
            path = os.path.join(base, file)
            with open(path, "rb") as content:
                found[os.path.relpath(path, folder).replace(os.sep, "/")] = content.read()
    return found


def processes_of(image):
    """The Linux process ids of the Wine processes running the Windows program image."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                program = cmdline.read().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        if program.lower() == image.lower():
            found.append(int(pid))
    return found


def run_detached(env, program, *args):
    """Runs a Windows program under Wine; gives its exit status. What it starts and leaves
    running (the program a shortcut opens, the uninstaller's copy of itself) gets no pipe of
    ours to hold open."""
    return subprocess.run(["wine", program] + list(args), env=env, timeout=300,
                          stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.5)
    return condition()


class Installer(unittest.TestCase):
    def setUp(self):
        self.places = Places()
        self.program_image = self.places.program_windows + r"\tessel-analyzer.exe"
        # Every Wine program of the test runs in one session on the virtual display, as on a
        # desktop: the first graphical one (the installer) starts Wine's desktop process, which
        # then serves the windows of the others.
        self.display = VirtualDisplay()
        self.env = wine_environment(DISPLAY=self.display.name,
                                    # No vendor service here: the start-up report fails at
                                    # once, silently.
                                    TESSEL_UPDATE_SERVER_URL="http://127.0.0.1:9")
        # A run cut short earlier may have left an installation behind.
        self._uninstall_leftover()
        self.marker = os.path.join(self.places.settings, "installer-test-%s.txt" % uuid.uuid4())

    def tearDown(self):
        self._end_program()
        self._uninstall_leftover()
        self.display.close()
        if os.path.exists(self.marker):
            os.remove(self.marker)

    def _end_program(self):
        for pid in processes_of(self.program_image):
            os.kill(pid, 9)
        wait_until(lambda: not processes_of(self.program_image), 60)

    def _uninstall_leftover(self):
        uninstaller = os.path.join(self.places.program, "uninstall.exe")
        if os.path.exists(uninstaller):
            run_detached(self.env, uninstaller, "/S")
            wait_until(lambda: not os.path.exists(self.places.program), UNINSTALL_TIMEOUT)

    def test_install_start_and_uninstall(self):
        self.assertFalse(os.path.exists(self.places.program))
        self.assertEqual(run_detached(self.env, os.environ["TESSEL_WIN_SETUP"], "/S"), 0)

        # The program folder holds the package, byte for byte, and the uninstaller.
        files = installed_files(self.places.program)
        self.assertIn("uninstall.exe", files)
        del files["uninstall.exe"]
        expected = package_files()
        self.assertEqual(sorted(files), sorted(expected))
        for name, content in expected.items():
            self.assertEqual(files[name], content, name)

        for shortcut, target in self.places.shortcuts.items():
            with self.subTest(shortcut=shortcut):
                link = read_shell_link(shortcut, CODE_PAGE)
                self.assertEqual(link.target, ntpath.join(self.places.program_windows, target))
                self.assertEqual(link.working_folder, self.places.program_windows)
                self.assertEqual(link.arguments, "")

        entry = registry_values(UNINSTALL_KEY, self.env)
        self.assertEqual(entry, {
            "DisplayName": PRODUCT,
            "DisplayVersion": os.environ["TESSEL_WIN_VERSION"],
            "Publisher": "Quarvel",
            "DisplayIcon": self.program_image,
            "InstallLocation": self.places.program_windows,
            "UninstallString": '"%s\\uninstall.exe"' % self.places.program_windows,
            "NoModify": "0x1",
            "NoRepair": "0x1",
        })
        self.assertEqual(registry_values(SETTINGS_KEY, self.env),
                         {"InstallDir": self.places.program_windows})

        # The desktop shortcut, opened as Explorer opens it, starts the installed program in
        # its folder (Wine keeps a process's Linux working folder on its Windows one).
        self.assertEqual(run_detached(self.env, "start", "/unix", self.places.desktop_shortcut),
                         0)
        window = self.display.wait_for_window("Quarvel")
        self.assertEqual(self.display.window_title(window), WINDOW_TITLE)
        self.display.screenshot("tessel-analyzer-installed.png")
        program = processes_of(self.program_image)
        self.assertEqual(len(program), 1, "one installed tessel-analyzer.exe runs")
        self.assertEqual(os.readlink("/proc/%d/cwd" % program[0]), self.places.program)

        # Closing the window ends the program, as the user does before uninstalling.
        self.display.press_key(window, "alt+F4")
        self.assertTrue(wait_until(lambda: not processes_of(self.program_image), 60),
                        "the program did not end when its window was closed")

        os.makedirs(self.places.settings, exist_ok=True)
        with open(self.marker, "w", encoding="utf-8") as marker:
            marker.write("设置与部分结果")
        kept = os.listdir(self.places.settings)

        # Uninstall as Windows' list of programs does: the command of the uninstall entry.
        uninstaller = entry["UninstallString"].strip('"')
        self.assertEqual(run_detached(self.env, uninstaller, "/S"), 0)
        wait_until(lambda: not os.path.exists(self.places.program) and
                   registry_values(UNINSTALL_KEY, self.env) is None, UNINSTALL_TIMEOUT)

        for left in (self.places.program, self.places.start_menu, self.places.desktop_shortcut):
            self.assertFalse(os.path.exists(left), "the uninstaller left %s" % left)
        self.assertIsNone(registry_values(UNINSTALL_KEY, self.env))
        self.assertIsNone(registry_values(SETTINGS_KEY, self.env))
        self.assertTrue(os.path.isdir(self.places.settings), "the uninstaller removed the settings")
        self.assertEqual(set(kept) - set(os.listdir(self.places.settings)), set())
        with open(self.marker, encoding="utf-8") as marker:
            self.assertEqual(marker.read(), "设置与部分结果")


if __name__ == "__main__":
    unittest.main()
