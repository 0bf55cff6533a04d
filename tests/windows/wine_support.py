"""What the Windows end-to-end tests share: the unpacked package, Windows paths for Wine,
the portal stand-in, a Linux Chromium to attach to, and the workbooks as openpyxl reads them.

The tests run under scripts/test-windows.sh, which prepares the Wine prefix (a user whose name
has Chinese characters and a space) and exports WINEPREFIX, USER and WINEDEBUG.
"""

import contextlib
import json
import os
import re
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
    book = load_workbook(path, read_only=True)
    try:
        return [tuple("" if value is None else str(value) for value in row)
                for row in book.worksheets[0].iter_rows(values_only=True)]
    finally:
        book.close()


@contextlib.contextmanager
def scratch_folder():
    base = tempfile.mkdtemp(prefix="tessel-win-")
    folder = os.path.join(base, CHINESE_FOLDER)
    os.makedirs(folder)
    try:
        yield folder
    finally:
        shutil.rmtree(base, ignore_errors=True)


@contextlib.contextmanager
def user_settings(config_text):
    """The settings folder of the Wine user with config.ini written as config_text; afterwards
    the folder as it was, since the window tests share it. Gives the folder."""
    settings = os.path.join(wine_profile(), ".tessel_analyzer")
    os.makedirs(settings, exist_ok=True)
    before = set(os.listdir(settings))
    config = os.path.join(settings, "config.ini")
    kept = None
    if os.path.exists(config):
        with open(config, "rb") as file:
            kept = file.read()
    with open(config, "w", encoding="utf-8") as file:
        file.write(config_text)
    try:
        yield settings
    finally:
        if kept is None:
            os.remove(config)
        else:
            with open(config, "wb") as file:
                file.write(kept)
        for name in set(os.listdir(settings)) - before:
            path = os.path.join(settings, name)
            if os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.remove(path)


def _set_log_pixels(environment, log_pixels):
    subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                    "REG_DWORD", "/d", str(log_pixels), "/f"], env=environment,
                   capture_output=True, check=True, timeout=120)


@contextlib.contextmanager
def screen_scaling(environment, log_pixels):
    """Wine's screen scaling for the programs started meanwhile (LogPixels 96 is 100 %, 144 is
    150 %), and 100 % again afterwards. environment names the display Wine draws on."""
    _set_log_pixels(environment, log_pixels)
    try:
        yield
    finally:
        _set_log_pixels(environment, 96)


class NodeStandIn:
    """A stand-in server of tests/portal (Node), started for the life of the object."""

    def __init__(self, script, args=()):
        self.process = subprocess.Popen(
            ["node", os.path.join(ROOT, "tests", "portal", script)] + list(args),
            stdout=subprocess.PIPE, text=True)
        self.origin = self.process.stdout.readline().strip()
        if not self.origin.startswith("http://"):
            self.close()
            raise RuntimeError("the stand-in %s did not start" % script)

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


class Portal(NodeStandIn):
    """The portal stand-in."""

    def __init__(self, args=()):
        super().__init__("portal-server.js", args)


class VendorService(NodeStandIn):
    """The vendor update-service stand-in, with the shipped signing salt."""

    def __init__(self):
        super().__init__("vendor-server.js")

    def requests(self, endpoint):
        """The requests to one endpoint ("/version/check" or "/install/log"), in order."""
        request = urllib.request.Request(self.origin + "/__control/requests")
        with urllib.request.urlopen(request, timeout=30) as reply:
            return [entry for entry in json.loads(reply.read()) if entry["endpoint"] == endpoint]


class Chromium:
    """Debian's Chromium with its DevTools endpoint on a local port (a free one unless given):
    headless, or with a window on the given X display, placed right of its screen so that it
    hides nothing there."""

    def __init__(self, profile, port=None, display=None):
        self.port = port or free_port()
        shown = ["--window-position=1400,0"] if display else ["--headless=new"]
        self.process = subprocess.Popen(
            ["chromium"] + shown + ["--no-sandbox", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-port=%d" % self.port, "--user-data-dir=" + profile,
             "about:blank"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, DISPLAY=display) if display else None)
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


# A top-level window in what xwininfo -root -children prints: id, name, size and place.
TREE_CHILD = re.compile(r"^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\S+$",
                        re.MULTILINE)
PPM_HEADER_FIELD = re.compile(rb"(?:\s|#[^\n]*\n)*(\S+)")


class WindowImage:
    """The pixels of a window (a binary PPM), searched for the solid colours of the window's
    style sheet: a button's background, a button's 1-pixel border."""

    def __init__(self, ppm):
        # The header: P6, width, height and the maximum value, with comment lines between.
        fields = []
        position = 0
        while len(fields) < 4:
            match = PPM_HEADER_FIELD.match(ppm, position)
            fields.append(match.group(1))
            position = match.end()
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[position + 1:]

    def colour(self, x, y):
        at = 3 * (y * self.width + x)
        return "#%02x%02x%02x" % tuple(self.pixels[at:at + 3])

    def solid_block(self, colour, min_width=30, min_height=12):
        """The box (left, top, right, bottom) of the first area of one colour at least min_width
        by min_height pixels, such as a button's background; text never has runs so long."""
        for y in range(self.height):
            for left, right in self._runs(colour, y, min_width):
                box = self._grow_down(colour, left, right, y)
                if box[3] - box[1] + 1 >= min_height:
                    return box
        return None

    def _grow_down(self, colour, left, right, top):
        bottom = top
        while bottom + 1 < self.height and all(
                self.colour(x, bottom + 1) == colour for x in (left, (left + right) // 2, right)):
            bottom += 1
        return (left, top, right, bottom)

    def framed_boxes(self, colour, min_width=60):
        """The boxes (left, top, right, bottom), top to bottom, of frames whose top and bottom
        lines are runs of one colour at least min_width long with the same ends, such as an
        entry's frame with its rounded corners, or a button's border."""
        lines = [(y, run) for y in range(self.height) for run in self._runs(colour, y, min_width)]
        used = set()
        boxes = []
        for index, (top, run) in enumerate(lines):
            middle = (run[0] + run[1]) // 2
            if (top, run) in used or self.colour(middle, top + 1) == colour:
                continue  # a frame's bottom line, or an area of that colour
            bottom = next((y for y, other in lines[index + 1:] if other == run), None)
            if bottom is not None:
                used.add((bottom, run))
                boxes.append((run[0], top, run[1], bottom))
        return boxes

    def _runs(self, colour, y, min_width):
        """The (first, last) x of each run of the colour on row y at least min_width long."""
        target = bytes.fromhex(colour[1:])
        row = self.pixels[3 * y * self.width:3 * (y + 1) * self.width]
        runs = []
        x = 0
        while x < self.width:
            if row[3 * x:3 * x + 3] == target:
                start = x
                while x < self.width and row[3 * x:3 * x + 3] == target:
                    x += 1
                if x - start >= min_width:
                    runs.append((start, x - 1))
            x += 1
        return runs

    def columns_of(self, colour, y, from_x):
        """The x of every pixel of the colour on row y, right of from_x."""
        return [x for x in range(from_x, self.width) if self.colour(x, y) == colour]


def centre(box):
    return ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)


def _free_display():
    for number in range(90, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and \
                not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    raise RuntimeError("no free X display number")


class VirtualDisplay:
    """Xvfb on a free display number (a screen of the given size), with no window manager; finds windows by name and keeps
    screenshots in TESSEL_WIN_SHOTS."""

    def __init__(self, size="1280x900"):
        self.name = _free_display()
        self.process = subprocess.Popen(["Xvfb", self.name, "-screen", "0", size + "x24",
                                         "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=self.name)
        deadline = time.monotonic() + 60
        while self._xdotool("getdisplaygeometry").returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("Xvfb did not open the display " + self.name)
            time.sleep(0.2)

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

    def wait_until_gone(self, name, timeout=120):
        """Waits until no visible window's title contains name."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self._xdotool("search", "--onlyvisible", "--name", name).stdout.split():
                return
            time.sleep(0.5)
        raise AssertionError("the window named %r stayed" % name)

    def window_title(self, window):
        return self._xdotool("getwindowname", window).stdout.strip()

    def press_key(self, window, key):
        # No window manager: the key goes to the window directly.
        self._xdotool("windowfocus", "--sync", window)
        self._xdotool("key", "--window", window, key)

    def type_text(self, window, text):
        """Types text into the window's focused field, Chinese characters too."""
        self._xdotool("windowfocus", "--sync", window)
        self._xdotool("type", "--window", window, "--delay", "30", text)

    def click(self, window, point, button=1):
        """A click at point (x, y) of the window, as the mouse gives it: left, or with button 3
        right."""
        self._xdotool("mousemove", "--window", window, str(point[0]), str(point[1]))
        self._xdotool("click", "--window", window, str(button))

    def window_image(self, window):
        """What the window shows now, as a WindowImage."""
        xwd = subprocess.run(["xwd", "-id", window, "-silent", "-display", self.name],
                             capture_output=True, check=True).stdout
        ppm = subprocess.run(["/usr/bin/convert", "xwd:-", "ppm:-"], input=xwd,
                             capture_output=True, check=True).stdout
        return WindowImage(ppm)

    def _shown_windows(self):
        """The ids and places of the top-level windows that are shown, bottom to top."""
        tree = subprocess.run(["xwininfo", "-root", "-children", "-display", self.name],
                              capture_output=True, text=True, check=True).stdout
        shown = []
        for window, width, height, x, y in TREE_CHILD.findall(tree):
            state = subprocess.run(["xwininfo", "-id", window, "-display", self.name],
                                   capture_output=True, text=True).stdout
            if int(width) > 1 and int(height) > 1 and "IsViewable" in state:
                shown.append((window, int(x), int(y)))
        # xwininfo names the top window first.
        return shown[::-1]

    def screenshot(self, name):
        """The screen, each shown window laid over it from its own contents: Wine's dialogs
        stay black in a picture of the root window alone."""
        folder = os.environ["TESSEL_WIN_SHOTS"]
        os.makedirs(folder, exist_ok=True)
        time.sleep(2)  # let the window paint
        with tempfile.TemporaryDirectory() as pictures:
            command = ["/usr/bin/convert", self._xwd(pictures, "-root")]
            for window, x, y in self._shown_windows():
                picture = self._xwd(pictures, "-id", window)
                if picture:  # else the window closed meanwhile
                    command += [picture, "-geometry", "%+d%+d" % (x, y), "-composite"]
            subprocess.run(command + [os.path.join(folder, name)], check=True)

    def _xwd(self, folder, *which):
        """A file with the picture of the root window or of one window, or None if it is gone."""
        path = os.path.join(folder, "%d.xwd" % len(os.listdir(folder)))
        with open(path, "wb") as picture:
            taken = subprocess.run(["xwd", "-silent", "-display", self.name] + list(which),
                                   stdout=picture, stderr=subprocess.DEVNULL)
        return path if taken.returncode == 0 else None

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)
