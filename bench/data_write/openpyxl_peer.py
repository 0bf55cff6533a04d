"""Writes the same result workbook as save_person_info with openpyxl's write-only mode.

Usage: openpyxl_peer.py ROWS_JSON OUTPUT_XLSX REPEATS
ROWS_JSON holds the sheet as a list of rows of 13 texts, header first. Prints one line per
repeat: the wall-clock and the processor seconds spent writing (reading the JSON is not
counted).
"""
import json
import sys
import time

import openpyxl
from openpyxl.cell import WriteOnlyCell


def write(rows, path):
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Sheet1")
    sheet.column_dimensions["B"].width = 22
    for row in rows:
        cells = []
        for index, text in enumerate(row):
            cell = WriteOnlyCell(sheet, value=text if text else None)
            cell.data_type = "s"
            if index == 1:
                cell.number_format = "@"
            cells.append(cell)
        sheet.append(cells)
    book.save(path)


def main():
    rows_path, output, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(rows_path, encoding="utf-8") as source:
        rows = json.load(source)
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        write(rows, output)
        print(time.perf_counter() - start, time.process_time() - start_cpu)


main()
