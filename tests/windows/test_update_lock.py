"""The upgrade lock of tessel-analyzer.exe under Wine: the vendor stand-in answers that an
upgrade is required; the window says so in the update dialog and its status line, and its start
button, drawn disabled, does nothing when clicked; the signed check that the window sent is the
one the stand-in accepts and the one computed here from the same fields.

Environment: TESSEL_WIN_ZIP (the package zip), TESSEL_WIN_VERSION, TESSEL_WIN_SHOTS.
"""

import base64
import hashlib
import hmac
import os
import time
import unittest

from wine_support import VendorService, centre, scratch_folder, screen_scaling, user_settings
from window_driving import ACCENT, ACCENT_DISABLED, Window, ghost_buttons_right_of

# The salt the package is built with and the stand-in uses unless told otherwise.
SHIPPED_SALT = "tessel-sign-017"
UPDATE_DIALOG = "发现新版本"


def signature(machine_code, version, ts, salt=SHIPPED_SALT):
    key = base64.urlsafe_b64encode((salt + machine_code).encode("utf-8"))
    digest = hmac.new(key, ("%s|%s|%s" % (machine_code, version, ts)).encode("utf-8"),
                      hashlib.sha256).digest()
    return base64.urlsafe_b64encode(digest).decode("ascii")


class UpdateLock(unittest.TestCase):
    def setUp(self):
        self.scratch = scratch_folder()
        self.vendor = VendorService()
        self.vendor.control("mode", {"mode": "update-required"})
        self.folder = self.scratch.__enter__()
        # A window without a job of an earlier run: a restored one would draw its progress in
        # the accent colour of an enabled start button.
        self.kept_settings = user_settings("")
        self.kept_settings.__enter__()
        self.window = None

    def tearDown(self):
        if self.window:
            self.window.close()
        self.kept_settings.__exit__(None, None, None)
        self.vendor.close()
        self.scratch.__exit__(None, None, None)

    def wait_for_checks(self, count, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            checks = self.vendor.requests("/version/check")
            if len(checks) >= count:
                return checks
            time.sleep(0.5)
        self.fail("the stand-in got fewer than %d version checks" % count)

    def assert_signed_by_the_rule(self, check):
        body = check["body"]
        self.assertEqual(check["status"], 200, check)
        self.assertRegex(body["machine_code"], r"^[0-9a-f]{64}$")
        self.assertEqual(body["version"], os.environ["TESSEL_WIN_VERSION"])
        self.assertRegex(body["ts"], r"^[0-9]+$")
        self.assertLess(abs(int(body["ts"]) - time.time()), 600, "ts is not this moment's")
        self.assertEqual(body["sign"],
                         signature(body["machine_code"], body["version"], body["ts"]))

    def close_update_dialog(self):
        """Clicks 稍后, the bordered button right of 前往官网下载."""
        dialog = self.display.wait_for_window(UPDATE_DIALOG)
        image = self.display.window_image(dialog)
        download = image.solid_block(ACCENT)
        self.assertIsNotNone(download, "the dialog has no 前往官网下载 button")
        later = ghost_buttons_right_of(image, download)
        self.assertEqual(len(later), 1, "the dialog has not one button beside 前往官网下载")
        self.display.click(dialog, centre(later[0]))
        self.display.wait_until_gone(UPDATE_DIALOG)

    def test_an_upgrade_locks_the_window_at_100_percent(self):
        self.check_lock(96, "1280x900", "update-lock-100")

    def test_an_upgrade_locks_the_window_at_150_percent(self):
        self.check_lock(144, "1600x1200", "update-lock-150")

    def check_lock(self, log_pixels, screen, shots):
        """The lock and both signed checks, on a screen scaled by log_pixels (96 is 100 %)."""
        self.window = Window(self.folder, self.vendor.origin, screen)
        self.display = self.window.display
        with screen_scaling(self.window.env, log_pixels):
            self.lock_and_check(shots)

    def lock_and_check(self, shots):
        main = self.window.start()
        self.display.wait_for_window(UPDATE_DIALOG)
        self.display.screenshot(shots + "-dialog.png")
        first = self.wait_for_checks(1)[0]
        self.assert_signed_by_the_rule(first)
        self.assertEqual(first["contentType"].split(";")[0], "application/json")

        self.close_update_dialog()
        self.display.screenshot(shots + "-window.png")
        image = self.display.window_image(main)
        self.assertIsNone(image.solid_block(ACCENT), "开始查询 is drawn enabled")
        start = image.solid_block(ACCENT_DISABLED)
        self.assertIsNotNone(start, "no disabled 开始查询 button")
        # 停止查询, 重查失败人员, 保存结果, 检测升级, 产品官网 beside it.
        buttons = ghost_buttons_right_of(image, start)
        self.assertEqual(len(buttons), 5, buttons)

        # A start that went anywhere would open a box (no workbook, or the confirmation), and
        # the window would take no click until it closed: the check that 检测升级 asks for
        # comes only if the start button did nothing.
        self.display.click(main, centre(start))
        self.display.click(main, centre(buttons[3]))
        second = self.wait_for_checks(2)[1]
        self.assert_signed_by_the_rule(second)
        self.assertEqual(second["body"]["machine_code"], first["body"]["machine_code"])
        self.display.wait_for_window(UPDATE_DIALOG)
        self.close_update_dialog()
        self.assertIsNotNone(self.display.window_image(main).solid_block(ACCENT_DISABLED),
                             "the manual check unlocked the start button")
        self.assertEqual(len(self.vendor.requests("/version/check")), 2)


if __name__ == "__main__":
    unittest.main()
