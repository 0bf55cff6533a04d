"""tessel-analyzer.exe from the unpacked package on a virtual display, and its buttons found
by the colours of the window's style sheet, so that a test clicks them as a person would."""

import os
import subprocess

from wine_support import VirtualDisplay, unpack_package, wine_environment

# The colours of the window's style sheet (app_gui/app_styles.cpp).
ACCENT = "#2563eb"  # the background of 开始查询 and 前往官网下载
ACCENT_DISABLED = "#93b4f5"  # the background of a disabled 开始查询
GHOST_BORDER = "#cbd5e1"  # the 1-pixel border of the other buttons


class Window:
    """The unpacked package and its window on a display of its own; every process it starts
    is killed on close."""

    def __init__(self, folder, update_server_url, **environment):
        self.display = VirtualDisplay()
        self.env = wine_environment(DISPLAY=self.display.name,
                                    TESSEL_UPDATE_SERVER_URL=update_server_url, **environment)
        self.program = os.path.join(unpack_package(os.environ["TESSEL_WIN_ZIP"],
                                                   os.path.join(folder, "程序 目录")),
                                    "tessel-analyzer.exe")
        self.processes = []

    def start(self):
        """Starts the program; gives the id of its main window."""
        self.processes.append(subprocess.Popen(["wine", self.program], env=self.env,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        return self.display.wait_for_window("Quarvel")

    def kill(self):
        """Kills the program started last, as the task manager's end task does, and waits
        until its window is gone."""
        self.processes[-1].kill()
        self.processes[-1].wait(timeout=60)
        self.display.wait_until_gone("Quarvel")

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
