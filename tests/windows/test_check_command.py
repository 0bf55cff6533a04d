"""tessel-query.exe --check, run from the unpacked package under Wine, on the demo workbooks
(and an .xls copy) and the sheet fixtures of tests/data/fixtures (formulas, ID numbers stored as
numbers, workbooks with an opening password) in folders with Chinese names and spaces, says
exactly what the Linux build says of the same files, with the same exit status.

Environment: TESSEL_WIN_ZIP (the package zip), TESSEL_LINUX_QUERY (the Linux tessel-query).
"""

import os
import shutil
import subprocess
import unittest

import xlwt
from openpyxl import load_workbook

from wine_support import ROOT, run_wine, scratch_folder, unpack_package, windows_path

DEMO_WORKBOOKS = ["persons-plain-header.xlsx", "persons-grouped-header.xlsx",
                  "persons-other-names.xlsx"]
SHEET_FIXTURES = ["formulas.xls", "formulas.xlsx", "encrypted.xls", "encrypted.xlsx"]


def write_xls_copy(xlsx, xls):
    """The same sheet as an old-format workbook, every cell as text."""
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    rows = load_workbook(xlsx, read_only=True).worksheets[0].iter_rows(values_only=True)
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value is not None:
                sheet.write(r, c, str(value))
    book.save(xls)


def same_line_ends(data):
    return data.decode("utf-8").replace("\r\n", "\n")


class CheckCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = scratch_folder()
        folder = cls.scratch.__enter__()
        cls.program = os.path.join(unpack_package(os.environ["TESSEL_WIN_ZIP"],
                                                  os.path.join(folder, "程序 目录")),
                                   "tessel-query.exe")
        cls.inputs = os.path.join(folder, "人员 名单")
        os.makedirs(cls.inputs)
        for name in DEMO_WORKBOOKS:
            shutil.copy(os.path.join(ROOT, "demo", name),
                        os.path.join(cls.inputs, "名单 " + name))
        write_xls_copy(os.path.join(ROOT, "demo", DEMO_WORKBOOKS[0]),
                       os.path.join(cls.inputs, "旧格式 名单.xls"))
        cls.fixtures = os.path.join(folder, "样表 目录")
        os.makedirs(cls.fixtures)
        for name in SHEET_FIXTURES:
            shutil.copy(os.path.join(ROOT, "tests", "data", "fixtures", name),
                        os.path.join(cls.fixtures, "样表 " + name))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__(None, None, None)

    def both(self, path):
        linux = subprocess.run([os.environ["TESSEL_LINUX_QUERY"], "--check", "--input", path],
                               capture_output=True, timeout=120)
        windows = run_wine(self.program, ["--check", "--input", windows_path(path)], 300)
        return linux, windows

    def test_every_workbook_reads_as_on_linux(self):
        names = sorted(os.listdir(self.inputs))
        self.assertEqual(len(names), 4)
        for name in names:
            with self.subTest(workbook=name):
                path = os.path.join(self.inputs, name)
                linux, windows = self.both(path)
                self.assertEqual(linux.returncode, 0, linux.stderr.decode())
                self.assertEqual(windows.returncode, 0, windows.stderr.decode())
                self.assertGreater(len(linux.stdout.splitlines()), 5)
                self.assertEqual(same_line_ends(windows.stdout), same_line_ends(linux.stdout))
                self.assertEqual(same_line_ends(windows.stderr),
                                 same_line_ends(linux.stderr).replace(path, windows_path(path)))

    def test_sheet_fixtures_read_as_on_linux(self):
        for name in SHEET_FIXTURES:
            with self.subTest(workbook=name):
                path = os.path.join(self.fixtures, "样表 " + name)
                linux, windows = self.both(path)
                self.assertEqual(windows.returncode, linux.returncode, windows.stderr.decode())
                self.assertEqual(same_line_ends(windows.stdout), same_line_ends(linux.stdout))
                self.assertEqual(same_line_ends(windows.stderr),
                                 same_line_ends(linux.stderr).replace(path, windows_path(path)))

    def test_a_missing_workbook_is_named(self):
        path = os.path.join(self.inputs, "不存在 的 名单.xlsx")
        linux, windows = self.both(path)
        self.assertEqual(windows.returncode, linux.returncode)
        self.assertNotEqual(windows.returncode, 0)
        self.assertIn(windows_path(path), windows.stderr.decode("utf-8"))

    def test_the_default_job_reads_from_drive_e(self):
        # The Wine prefix has no drive E:, so the default job stops at its input file.
        windows = run_wine(self.program, [], 300)
        self.assertEqual(windows.returncode, 2)
        self.assertIn("E:\\TesselData\\from.xlsx", windows.stderr.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
