"""tessel-analyzer.exe from the unpacked package on a virtual display, and its buttons found
by the colours of the window's style sheet, so that a test clicks them as a person would."""

import configparser
import ntpath
import os
import subprocess
import time

from wine_support import VirtualDisplay, centre, read_rows, unpack_package, wine_environment

# The colours of the window's style sheet (app_gui/app_styles.cpp).
ACCENT = "#2563eb"  # the background of 开始查询 and 前往官网下载
ACCENT_DISABLED = "#93b4f5"  # the background of a disabled 开始查询
GHOST_BORDER = "#cbd5e1"  # the 1-pixel border of the other buttons
# The frame colour of the Windows style's check box (查询参保单位).
OPTION_BOX = "#c8c8c8"


class Window:
    """The unpacked package and its window on a display of its own; every process it starts
    is killed on close."""

    def __init__(self, folder, update_server_url, display_size="1280x900", **environment):
        self.display = VirtualDisplay(display_size)
        self.env = wine_environment(DISPLAY=self.display.name,
                                    TESSEL_UPDATE_SERVER_URL=update_server_url, **environment)
        self.program = os.path.join(unpack_package(os.environ["TESSEL_WIN_ZIP"],
                                                   os.path.join(folder, "程序 目录")),
                                    "tessel-analyzer.exe")
        self.processes = []

    def launch(self):
        """Starts the program; gives its process."""
        process = subprocess.Popen(["wine", self.program], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def start(self):
        """Starts the program; gives the id of its main window."""
        self.launch()
        return self.display.wait_for_window("Quarvel")

    def kill(self):
        """Kills the program started last, as the task manager's end task does, and waits
        until its window is gone."""
        self.processes[-1].kill()
        self.processes[-1].wait(timeout=60)
        self.display.wait_until_gone("Quarvel")

    def mobile_field(self, main):
        """A point inside the login mobile field, which ends just left of the unit option's box,
        once the window is painted."""
        wait_until("painted window", lambda: self.display.window_image(main).solid_block(ACCENT),
                   120)
        option_box = self.display.window_image(main).framed_boxes(OPTION_BOX, min_width=10)[0]
        option_width = option_box[2] - option_box[0]
        return (option_box[0] - 2 * option_width, (option_box[1] + option_box[3]) // 2)

    def start_job(self, main, shot=None):
        """Presses 开始查询 once it is drawn enabled and confirms the start; with shot, keeps a
        screenshot of the confirmation under that name."""
        display = self.display
        start = wait_until("enabled start button",
                           lambda: display.window_image(main).solid_block(ACCENT), 120)
        display.click(main, centre(start))
        confirmation = display.wait_for_window("确认开始查询")
        if shot:
            display.screenshot(shot)
        display.press_key(confirmation, "Return")
        display.wait_until_gone("确认开始查询")

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=30)
        self.display.close()


def ghost_buttons_right_of(image, box):
    """The boxes of the bordered buttons on the row of box, right of it, left to right: their
    left and right borders come in pairs along the row's middle."""
    y = (box[1] + box[3]) // 2
    borders = image.columns_of(GHOST_BORDER, y, box[2] + 1)
    return [(left, box[1], right, box[3]) for left, right in zip(borders[::2], borders[1::2])]


def wait_until(what, test, timeout=600):
    """The first true value of test(), asked every half second; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(0.5)
    raise AssertionError("no %s within %d s" % (what, timeout))


def job_in_settings(settings):
    """The settings file's processed_count and the rows of the partial result it names (None
    while there is none, or while it is being written), from the settings folder."""
    config = configparser.ConfigParser(interpolation=None)
    config.read(os.path.join(settings, "config.ini"), encoding="utf-8")
    paths = config["paths"] if config.has_section("paths") else {}
    count = int(paths.get("processed_count", "0"))
    if not paths.get("temp_result"):
        return count, None
    try:
        return count, read_rows(os.path.join(settings, ntpath.basename(paths["temp_result"])))
    except Exception:  # being written now: the next look reads it whole
        return count, None
