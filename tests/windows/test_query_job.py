"""A whole job through tessel-query.exe from the unpacked package under Wine, attached to a
Linux Chromium on the portal stand-in, with input and result in folders with Chinese names and
spaces: a page fault half-way (the login ends), then --resume in three tabs at once. The
result must equal, row by row, what the Linux build writes for the same job, with every person
looked up exactly once; the log in the Chinese-named profile keeps masked ID numbers and no
names.

Environment: TESSEL_WIN_ZIP (the package zip), TESSEL_LINUX_QUERY (the Linux tessel-query).
"""

import os
import shutil
import subprocess
import unittest

from wine_support import (ROOT, Chromium, Portal, read_rows, run_wine, scratch_folder,
                          unpack_package, windows_path, wine_profile)

EXIT_PAGE_FAULT = 3
PERSONS = os.path.join(ROOT, "demo", "persons-plain-header.xlsx")


class QueryJob(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.scratch = scratch_folder()
        self.folder = self.scratch.__enter__()
        self.portal = Portal()
        self.chromium = Chromium(os.path.join(self.folder, "浏览器 配置"))

    def tearDown(self):
        self.chromium.close()
        self.portal.close()
        self.scratch.__exit__(None, None, None)

    def job_args(self, path_of, persons, result):
        return ["--headless", "--unit", "--port", str(self.chromium.port),
                "--portal-origin", self.portal.origin,
                "--input", path_of(persons), "--output", path_of(result)]

    def linux_reference(self):
        result = os.path.join(self.folder, "linux-result.xlsx")
        self.portal.control("login", {"loggedIn": True})
        done = subprocess.run([os.environ["TESSEL_LINUX_QUERY"]] +
                              self.job_args(str, PERSONS, result),
                              capture_output=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return read_rows(result), self.portal.control("counters")

    def test_a_job_with_a_page_fault_and_its_resumption(self):
        reference, reference_counters = self.linux_reference()
        self.assertGreater(len(reference), 10)

        program = os.path.join(unpack_package(os.environ["TESSEL_WIN_ZIP"],
                                              os.path.join(self.folder, "程序 目录")),
                               "tessel-query.exe")
        persons = os.path.join(self.folder, "人员 名单.xlsx")
        result = os.path.join(self.folder, "查询 结果", "结果 表.xlsx")
        shutil.copy(PERSONS, persons)
        self.portal.control("reset", {})
        self.portal.control("login", {"loggedIn": True, "expireAfterSearches": 5})
        args = self.job_args(windows_path, persons, result)

        # Without the wait for the login, the login that ends is the page fault it always was.
        first = run_wine(program, args + ["--login-wait", "0"], 900)
        self.assertEqual(first.returncode, EXIT_PAGE_FAULT, first.stderr.decode())
        partial = read_rows(result)
        self.assertLess(len(partial), len(reference))

        self.portal.control("login", {"loggedIn": True})
        # The resumption looks the rest up in three tabs at once (threads under Wine).
        second = run_wine(program, args + ["--resume", "--tabs", "3"], 900)
        self.assertEqual(second.returncode, 0, second.stderr.decode())

        self.assertEqual(read_rows(result), reference, second.stderr.decode())
        # Exactly once: the same persons as the Linux job looked up, each one time.
        self.assertEqual(self.portal.control("counters"), reference_counters)
        for page in ("payment", "unit"):
            self.assertTrue(all(count == 1 for count in reference_counters[page].values()))

        log = os.path.join(wine_profile(), ".tessel_analyzer", "tessel-query.log")
        with open(log, encoding="utf-8") as text:
            logged = text.read()
        self.assertIn("110105********4027", logged)
        self.assertNotIn("110105198209234027", logged)
        self.assertNotIn("王秀英", logged)


if __name__ == "__main__":
    unittest.main()
