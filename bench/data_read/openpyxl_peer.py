"""The openpyxl side of the reading benchmark.

Usage: openpyxl_peer.py generate OUTPUT_XLSX ROWS
       openpyxl_peer.py read INPUT_XLSX REPEATS
generate writes a person sheet (header and ROWS persons; IDs as text, mobile numbers as whole
numbers, a registration date) in write-only mode. read loads the workbook in read-only mode
and turns every cell of the first sheet into text, as our reader does, REPEATS times; it
prints one JSON line per repeat with the wall-clock and processor seconds.
"""
import datetime
import json
import sys
import time

import openpyxl


def generate(path, count):
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("人员")
    sheet.append(["序号", "姓名", "身份证号", "手机号", "地址", "登记日期"])
    start = datetime.date(2020, 1, 1)
    for i in range(count):
        sheet.append([i + 1, "测试人员%d" % i, "110101%08d%04d" % (19600101 + i % 400000, i % 10000),
                      13800000000 + i, "某省某市某区某街道%d号" % (i % 500),
                      start + datetime.timedelta(days=i % 2000)])
    book.save(path)


def read(path):
    book = openpyxl.load_workbook(path, read_only=True)
    rows = []
    for row in book.worksheets[0].iter_rows(values_only=True):
        rows.append(["" if value is None else str(value) for value in row])
    book.close()
    return rows


def main():
    if sys.argv[1] == "generate":
        generate(sys.argv[2], int(sys.argv[3]))
        return
    for _ in range(int(sys.argv[3])):
        wall, cpu = time.perf_counter(), time.process_time()
        read(sys.argv[2])
        print(json.dumps({"wall": time.perf_counter() - wall, "cpu": time.process_time() - cpu}),
              flush=True)


main()
