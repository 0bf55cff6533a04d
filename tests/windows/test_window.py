"""tessel-analyzer.exe from the unpacked package under Wine, on a virtual display: the window
opens with its title, the settings folder and the log appear in the profile of a user whose
name has Chinese characters and a space, a second instance is refused with its message, and the
mobile field's context menu is drawn. The screenshots go to TESSEL_WIN_SHOTS.

Environment: TESSEL_WIN_ZIP (the package zip), TESSEL_WIN_SHOTS (a folder for screenshots).
"""

import os
import unittest

from wine_support import WINDOW_TITLE, scratch_folder, user_settings, wine_profile
from window_driving import Window


class WindowOpens(unittest.TestCase):
    def setUp(self):
        self.scratch = scratch_folder()
        # No vendor service here: the start-up report fails at once, silently.
        self.window = Window(self.scratch.__enter__(), "http://127.0.0.1:9")
        self.display = self.window.display

    def tearDown(self):
        self.window.close()
        self.scratch.__exit__(None, None, None)

    def test_the_window_opens_and_a_second_instance_is_refused(self):
        settings = os.path.join(wine_profile(), ".tessel_analyzer")
        first = self.window.launch()
        window = self.display.wait_for_window("Quarvel")
        self.assertEqual(self.display.window_title(window), WINDOW_TITLE)
        self.display.screenshot("tessel-analyzer-wine.png")
        self.assertTrue(os.path.isdir(settings))
        self.assertTrue(os.path.isfile(os.path.join(settings, "tessel-analyzer.log")))

        second = self.window.launch()
        box = self.display.wait_for_window("已在运行")
        self.display.screenshot("tessel-analyzer-wine-second-instance.png")
        self.display.press_key(box, "Return")
        self.assertEqual(second.wait(timeout=60), 0)
        self.assertIsNone(first.poll(), "the first instance ended with the second")

    def test_the_context_menu_of_a_text_field_is_in_chinese(self):
        # Looked at in the screenshot: 撤消, 重做, 剪切, 复制, 粘贴, 删除, 全选.
        with user_settings("[login]\nmobile = 13800001234\n"):
            main = self.window.start()
            field = self.window.mobile_field(main)
            self.display.click(main, field)
            self.display.click(main, field, button=3)
            self.display.screenshot("mobile-context-menu-wine.png")
            self.display.press_key(main, "Escape")


if __name__ == "__main__":
    unittest.main()
