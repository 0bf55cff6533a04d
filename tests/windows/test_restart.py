"""tessel-analyzer.exe under Wine killed in the middle of a job and started again: the window
takes the unfinished job up from the settings file and the partial result in the profile
folder, offers 继续查询 with the count of the persons done, and finishing the job gives every
person's row once, in sheet order, each person searched once but the one under way at the kill.

The portal stand-in (no login) answers slowly and holds the search of one person without an
answer, so that the program is killed while that search is under way, whatever the speed of
the machine. A Linux Chromium with a window on the same display listens on the window's
browser port.

Environment: TESSEL_WIN_ZIP (the package zip), TESSEL_WIN_SHOTS.
"""

import os
import socket
import unittest

from openpyxl import Workbook

from wine_support import Chromium, Portal, scratch_folder, user_settings, windows_path
from window_driving import ACCENT_DISABLED, Window, job_in_settings, wait_until

BROWSER_PORT = 11542
PERSON_COUNT = 8
# The sheet position of the person whose search is under way at the kill.
HELD = 3
FIRST_SEARCH = "queryPsnBaseInfoByCertno"
SLOW = {"responses": {FIRST_SEARCH: {"delayMs": 1500}}}
HEADER = ("姓名", "身份证号", "手机号码", "地址")


def port_taken(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class KilledAndRestarted(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.assertFalse(port_taken(BROWSER_PORT), "something listens on the browser's port")
        self.scratch = scratch_folder()
        folder = self.scratch.__enter__()
        self.portal = Portal(["--no-login"])
        known = list(self.portal.control("scenarios").items())[:PERSON_COUNT]
        self.persons = [(scenario["name"], id_number, "1380000%04d" % index,
                         "北京市东城区多福巷%d号" % index)
                        for index, (id_number, scenario) in enumerate(known)]
        self.scenarios = dict(known)
        self.set_scenarios(held=True)

        self.workbook = os.path.join(folder, "人员 名单.xlsx")
        book = Workbook()
        book.active.append(HEADER)
        for person in self.persons:
            book.active.append(person)
        book.save(self.workbook)

        self.kept_settings = user_settings("[paths]\ninput_file = %s\n" %
                                           windows_path(self.workbook))
        self.settings = self.kept_settings.__enter__()
        # No vendor service here: the start-up check fails at once, silently.
        self.window = Window(folder, "http://127.0.0.1:9",
                             TESSEL_PORTAL_ORIGIN=self.portal.origin)
        self.display = self.window.display
        # With a window: the program ends a headless browser on its port and starts its own.
        self.chromium = Chromium(os.path.join(folder, "浏览器 配置"), BROWSER_PORT,
                                 self.display.name)

    def tearDown(self):
        self.chromium.close()
        self.window.close()
        self.kept_settings.__exit__(None, None, None)
        self.portal.close()
        self.scratch.__exit__(None, None, None)

    def set_scenarios(self, held):
        """Every person's first answer late; with held, the held person's never comes."""
        changed = {}
        for index, (_, id_number, _, _) in enumerate(self.persons):
            scenario = dict(self.scenarios[id_number], **SLOW)
            if held and index == HELD:
                scenario["responses"] = {FIRST_SEARCH: {"noResponse": True}}
            changed[id_number] = scenario
        self.portal.control("scenarios", changed)

    def job(self):
        return job_in_settings(self.settings)

    def held_search_under_way(self):
        held_id = self.persons[HELD][1]
        return any(request["api"] == FIRST_SEARCH and request["certno"] == held_id and
                   request["status"] is None for request in self.portal.control("requests"))

    def test_a_killed_job_is_continued_with_every_row_once(self):
        main = self.window.start()
        self.window.start_job(main)

        # The persons before the held one done and written, the held one's search under way.
        def killable():
            count, rows = self.job()
            return rows is not None and len(rows) == 1 + HELD and count == HELD and \
                self.held_search_under_way()
        wait_until("search of the held person after %d rows" % HELD, killable)
        self.display.screenshot("restart-before-kill.png")
        self.window.kill()
        count, partial = self.job()
        self.assertEqual(count, HELD)
        self.assertEqual([row[:4] for row in partial[1:]], self.persons[:HELD])

        self.set_scenarios(held=False)
        main = self.window.start()
        self.display.screenshot("restart-after-restart.png")
        self.assertEqual(self.job(), (count, partial), "the start changed the unfinished job")
        self.window.start_job(main)

        def completed():
            count, rows = self.job()
            return count == PERSON_COUNT and rows is not None and len(rows) == 1 + PERSON_COUNT
        wait_until("completed job", completed)
        self.display.screenshot("restart-completed.png")
        _, rows = self.job()
        self.assertEqual(rows[:1 + HELD], partial, "a row written before the kill changed")
        self.assertEqual([row[:4] for row in rows[1:]], self.persons)
        for row, (_, id_number, _, _) in zip(rows[1:], self.persons):
            paid_at = self.scenarios[id_number].get("payment", {}).get("paidAt")
            if paid_at:
                self.assertIn(paid_at[:10], row[5], row)
        counters = self.portal.control("counters")
        self.assertEqual(counters["payment"],
                         {id_number: 2 if index == HELD else 1
                          for index, (_, id_number, _, _) in enumerate(self.persons)})
        self.assertIsNotNone(self.display.window_image(main).solid_block(ACCENT_DISABLED),
                             "the start button of a completed job is not disabled")


if __name__ == "__main__":
    unittest.main()
