"""A whole job in tessel-analyzer.exe under Wine, driven as a person would with clicks and
keys: the person workbook chosen through the file dialog in a folder with a Chinese name and a
space, the login mobile typed, the unit option ticked, 开始查询 confirmed. The progress bar, the
counter and the estimate move; a page fault half-way shows the page-fault status and the window
goes on by itself 10 s later; 保存结果 writes the result to a Chinese path typed into the save
dialog. The saved result equals the Linux tessel-query's result for the same persons, and every
person is searched once, the faulted one twice. The same job runs at 100 % and at 150 % screen
scaling, with screenshots of each step.

The portal stand-in (no login) and a Linux Chromium with a window on the browser port run on
Linux; the window finds the buttons by the colours of its style sheet and of the entries' frames.

Environment: TESSEL_WIN_ZIP (the package zip), TESSEL_LINUX_QUERY (the Linux tessel-query),
TESSEL_WIN_SHOTS.
"""

import configparser
import datetime
import hashlib
import ntpath
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

from wine_support import (ROOT, Chromium, Portal, centre, read_rows, scratch_folder,
                          screen_scaling, user_settings, windows_path)
from window_driving import (ACCENT, ACCENT_DISABLED, GHOST_BORDER, OPTION_BOX, Window,
                            ghost_buttons_right_of, job_in_settings, wait_until)

BROWSER_PORT = 11542
PERSONS = os.path.join(ROOT, "demo", "persons-plain-header.xlsx")
MOBILE = "13800001234"
# The sheet position of the person whose first search meets the page fault.
FAULTED = 6
FIRST_SEARCH = "queryPsnBaseInfoByCertno"
GATEWAY_FAULT = {"status": 502, "body": "<html><body><h1>502 Bad Gateway</h1></body></html>"}
AUTO_START_DELAY = 10
# The frame colour of the Windows style's progress bar groove.
PROGRESS_GROOVE = "#e2e8f0"
WHITE = b"\xff\xff\xff"


def port_taken(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def linux_result(portal, persons, folder):
    """What the Linux tessel-query writes for the persons with the unit lookup, and the
    stand-in's search counters for it."""
    chromium = Chromium(os.path.join(folder, "linux-browser"))
    try:
        result = os.path.join(folder, "linux-result.xlsx")
        done = subprocess.run([os.environ["TESSEL_LINUX_QUERY"], "--headless", "--unit", "--port",
                               str(chromium.port), "--portal-origin", portal.origin, "--input", persons,
                               "--output", result], capture_output=True, timeout=900)
        if done.returncode != 0:
            raise AssertionError(done.stderr.decode())
        return read_rows(result), portal.control("counters")
    finally:
        chromium.close()


def seconds_at(request):
    return datetime.datetime.fromisoformat(request["at"].replace("Z", "+00:00")).timestamp()


class ProgressView:
    """The progress card as the window draws it: the width of the bar's filled part and a digest
    of the counter line and of the estimate line below the bar (their left half)."""

    def __init__(self, image, groove):
        middle = (groove[1] + groove[3]) // 2
        self.filled = len([x for x in image.columns_of(ACCENT, middle, groove[0])
                           if x <= groove[2]])
        self.counter, self.estimate = self._text_lines(image, groove)

    @staticmethod
    def _text_lines(image, groove):
        row_bytes = 3 * image.width
        left, right = 3 * groove[0], 3 * ((groove[0] + groove[2]) // 2)
        lines, current = [], None
        for y in range(groove[3] + 1, image.height):
            row = image.pixels[y * row_bytes + left:y * row_bytes + right]
            if row != WHITE * (len(row) // 3):
                current = current or hashlib.sha1()
                current.update(row)
            elif current:
                lines.append(current.hexdigest())
                current = None
                if len(lines) == 2:
                    return lines
        raise AssertionError("no two lines of text below the progress bar")


class WindowJob(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.reference_folder = tempfile.mkdtemp(prefix="tessel-win-reference-")
        portal = Portal(["--no-login"])
        try:
            cls.reference, cls.reference_counters = linux_result(portal, PERSONS,
                                                                 cls.reference_folder)
        finally:
            portal.close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.reference_folder, ignore_errors=True)

    def setUp(self):
        self.assertFalse(port_taken(BROWSER_PORT), "something listens on the browser's port")
        self.assertGreater(len(self.reference), FAULTED + 3)
        self.scratch = scratch_folder()
        self.folder = self.scratch.__enter__()
        self.portal = Portal(["--no-login"])
        self.persons = os.path.join(self.folder, "人员 名单.xlsx")
        shutil.copy(PERSONS, self.persons)
        self.kept_settings = user_settings("")
        self.settings = self.kept_settings.__enter__()

    def tearDown(self):
        self.kept_settings.__exit__(None, None, None)
        self.portal.close()
        self.scratch.__exit__(None, None, None)

    def test_a_job_at_100_percent(self):
        self.run_job(96, "1280x900", "job-100")

    def test_a_job_at_150_percent(self):
        self.run_job(144, "1600x1200", "job-150")

    def run_job(self, log_pixels, screen, shots):
        # No vendor service here: the start-up check fails at once, silently.
        window = Window(self.folder, "http://127.0.0.1:9", screen,
                        TESSEL_PORTAL_ORIGIN=self.portal.origin)
        chromium = None
        try:
            with screen_scaling(window.env, log_pixels):
                chromium = Chromium(os.path.join(self.folder, "浏览器 配置"), BROWSER_PORT,
                                    window.display.name)
                self.drive_job(window, shots)
        finally:
            if chromium:
                chromium.close()
            window.close()

    def drive_job(self, window, shots):
        display = window.display
        self.shots = shots
        main = window.start()
        start = wait_until("painted window",
                           lambda: display.window_image(main).solid_block(ACCENT), 120)
        image = display.window_image(main)
        choose_file = image.framed_boxes(GHOST_BORDER)[0]
        option_box = image.framed_boxes(OPTION_BOX, min_width=10)[0]
        groove = image.solid_block(PROGRESS_GROOVE, min_width=100, min_height=5)
        self.shot(display, "start")

        # The person workbook through the file dialog, its path typed in full.
        display.click(main, centre(choose_file))
        dialog = display.wait_for_window("选择数据来源 Excel")
        display.type_text(dialog, windows_path(self.persons))
        self.shot(display, "file-dialog")
        display.press_key(dialog, "Return")
        display.wait_until_gone("选择数据来源 Excel")

        display.click(main, window.mobile_field(main))
        display.type_text(main, MOBILE)
        display.press_key(main, "Return")
        display.click(main, centre(option_box))
        settings = wait_until("settings of the chosen job", self.chosen_settings, 60)
        self.assertEqual(ntpath.normpath(settings["input_file"]),
                         ntpath.normpath(windows_path(self.persons)))
        self.assertEqual(settings["mobile"], MOBILE)
        self.shot(display, "ready")

        faulted_id = self.reference[1 + FAULTED][1]
        scenario = self.portal.control("scenarios")[faulted_id]
        self.portal.control("scenarios", {faulted_id: dict(
            scenario, responses={FIRST_SEARCH: GATEWAY_FAULT})})
        window.start_job(main, self.shot_name("confirm"))

        views = []

        def watching(test):
            def look():
                views.append(ProgressView(display.window_image(main), groove))
                return test()
            return look

        def start_button_is(colour):
            # A pixel of the button's padding, clear of its text.
            return lambda: display.window_image(main).colour(start[0] + 2, start[1] + 2) == colour

        fault = wait_until("page fault", watching(lambda: self.answered_fault(faulted_id)))
        self.portal.control("scenarios", {faulted_id: scenario})
        # Until the automatic start the window offers to continue.
        wait_until("start offered after the page fault", start_button_is(ACCENT), 60)
        self.shot(display, "page-fault")
        wait_until("automatic start", start_button_is(ACCENT_DISABLED), 60)
        after_fault = wait_until("search after the automatic start", lambda: [
            request for request in self.portal.control("requests")
            if request["api"] == FIRST_SEARCH and seconds_at(request) > seconds_at(fault)], 60)
        self.assertGreaterEqual(seconds_at(after_fault[0]) - seconds_at(fault), AUTO_START_DELAY)

        wait_until("completed job", watching(self.completed), 900)
        self.shot(display, "completed")
        self.assert_progress_moved(views)

        saved = self.save_result(display, main)
        self.assertEqual(read_rows(saved), self.reference)
        # Each person searched once as in the Linux job, the faulted one twice.
        payment = dict(self.reference_counters["payment"], **{faulted_id: 2})
        expected = dict(self.reference_counters, payment=payment)
        self.assertEqual(self.portal.control("counters"), expected)

    def assert_progress_moved(self, views):
        """The bar filled step by step and the counter and the estimate changed during the job."""
        filled = [view.filled for view in views]
        self.assertGreaterEqual(len(set(filled)), 4, filled)
        self.assertEqual(filled, sorted(filled), "the bar went back")
        self.assertGreaterEqual(len({view.counter for view in views}), 4)
        self.assertGreaterEqual(len({view.estimate for view in views}), 3)

    def save_result(self, display, main):
        """保存结果, the target typed into the save dialog; gives the target's Linux path."""
        target_folder = os.path.join(self.folder, "查询 结果")
        os.makedirs(target_folder)
        target = os.path.join(target_folder, "结果 表.xlsx")
        image = display.window_image(main)
        # The start button of a completed job, drawn disabled, and the buttons beside it:
        # 停止查询, 重查失败人员, 保存结果.
        save = ghost_buttons_right_of(image, image.solid_block(ACCENT_DISABLED))[2]
        display.click(main, centre(save))
        dialog = display.wait_for_window("保存查询结果")
        # The dialog offers the name of the person workbook with _result: typed over.
        display.press_key(dialog, "End")
        display.press_key(dialog, "shift+Home")
        display.type_text(dialog, windows_path(target))
        self.shot(display, "save-dialog")
        display.press_key(dialog, "Return")
        saved = display.wait_for_window("保存成功")
        self.shot(display, "saved")
        display.press_key(saved, "Return")
        display.wait_until_gone("保存成功")
        return target

    def chosen_settings(self):
        config = configparser.ConfigParser(interpolation=None)
        config.read(os.path.join(self.settings, "config.ini"), encoding="utf-8")
        chosen = {
            "input_file": config.get("paths", "input_file", fallback=""),
            "mobile": config.get("login", "mobile", fallback=""),
            "unit": config.get("query", "search_personal_info", fallback=""),
        }
        return chosen if chosen["input_file"] and chosen["mobile"] and \
            chosen["unit"] == "True" else None

    def answered_fault(self, id_number):
        return next((request for request in self.portal.control("requests")
                     if request["api"] == FIRST_SEARCH and request["certno"] == id_number and
                     request["status"] == GATEWAY_FAULT["status"]), None)

    def completed(self):
        # The count goes over every row of the sheet; the result leaves out the rows without a
        # valid ID number.
        count, rows = job_in_settings(self.settings)
        return count == len(read_rows(PERSONS)) - 1 and rows is not None and \
            len(rows) == len(self.reference)

    def shot_name(self, step):
        return "window-%s-%s.png" % (self.shots, step)

    def shot(self, display, step):
        display.screenshot(self.shot_name(step))


if __name__ == "__main__":
    unittest.main()
