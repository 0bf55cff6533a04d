"""What the Windows end-to-end tests share: the unpacked package, Windows paths for Wine,
the portal stand-in, a Linux Chromium to attach to, and the workbooks as openpyxl reads them.

The tests run under scripts/test-windows.sh, which prepares the Wine prefix (a user whose name
has Chinese characters and a space) and exports WINEPREFIX, USER and WINEDEBUG.
"""

import contextlib
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request
import zipfile

from openpyxl import load_workbook

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Every folder the tests make has Chinese characters and spaces in its name.
CHINESE_FOLDER = "测试 数据"
# The title of the main window of tessel-analyzer.exe.
WINDOW_TITLE = "Quarvel-医保数据查询助手（400-820-1175）"


def windows_path(path):
    """The Wine path of a Linux path: the Linux root is drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_profile():
    """The Linux folder of the Wine user's profile, the home folder of the Windows programs."""
    users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")
    return os.path.join(users, os.environ["USER"])


def unpack_package(zip_path, into):
    """Unpacks the package zip below into (a folder with a Chinese name); gives its folder."""
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(into)
        top = archive.namelist()[0].split("/")[0]
    return os.path.join(into, top)


# Wine runs the programs as on a Chinese Windows: code page 936 for the ANSI functions.
WINE_LOCALE = {"LC_ALL": "zh_CN.UTF-8", "LANG": "zh_CN.UTF-8"}


def wine_environment(**extra):
    return dict(os.environ, **WINE_LOCALE, **extra)


def run_wine(program, args, timeout):
    return subprocess.run(["wine", program] + args, timeout=timeout, capture_output=True,
                          env=wine_environment())


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read_rows(path):
    """Every row of the first sheet as a tuple of texts ('' for an empty cell)."""
    sheet = load_workbook(path, read_only=True).worksheets[0]
    return [tuple("" if value is None else str(value) for value in row)
            for row in sheet.iter_rows(values_only=True)]


@contextlib.contextmanager
def scratch_folder():
    base = tempfile.mkdtemp(prefix="tessel-win-")
    folder = os.path.join(base, CHINESE_FOLDER)
    os.makedirs(folder)
    try:
        yield folder
    finally:
        shutil.rmtree(base, ignore_errors=True)


class Portal:
    """The portal stand-in (Node), started for the life of the object."""

    def __init__(self, args=()):
        self.process = subprocess.Popen(
            ["node", os.path.join(ROOT, "tests", "portal", "portal-server.js")] + list(args),
            stdout=subprocess.PIPE, text=True)
        self.origin = self.process.stdout.readline().strip()
        if not self.origin.startswith("http://"):
            self.close()
            raise RuntimeError("the portal stand-in did not start")

    def control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.origin + "/__control/" + path, data=data,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.loads(reply.read())

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()


class Chromium:
    """Debian's Chromium, headless, with its DevTools endpoint on a free local port."""

    def __init__(self, profile):
        self.port = free_port()
        self.process = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-port=%d" % self.port, "--user-data-dir=" + profile,
             "about:blank"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/json/version" % self.port, timeout=2)
                return
            except OSError:
                time.sleep(0.2)
        self.close()
        raise RuntimeError("Chromium did not open its DevTools port")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def _free_display():
    for number in range(90, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and \
                not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    raise RuntimeError("no free X display number")


class VirtualDisplay:
    """Xvfb on a free display number, with no window manager; finds windows by name and keeps
    screenshots in TESSEL_WIN_SHOTS."""

    def __init__(self):
        self.name = _free_display()
        self.process = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x900x24",
                                         "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=self.name)

    def _xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                              text=True)

    def wait_for_window(self, name, timeout=120):
        """The id of the first visible window whose title contains name."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self._xdotool("search", "--onlyvisible", "--name", name)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.5)
        raise AssertionError("no window named %r appeared" % name)

    def window_title(self, window):
        return self._xdotool("getwindowname", window).stdout.strip()

    def press_key(self, window, key):
        # No window manager: the key goes to the window directly.
        self._xdotool("windowfocus", "--sync", window)
        self._xdotool("key", "--window", window, key)

    def screenshot(self, name):
        folder = os.environ["TESSEL_WIN_SHOTS"]
        os.makedirs(folder, exist_ok=True)
        time.sleep(2)  # let the window paint
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.name],
                             capture_output=True, check=True).stdout
        subprocess.run(["/usr/bin/convert", "xwd:-", os.path.join(folder, name)], input=xwd,
                       check=True)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)
