#!/usr/bin/python3
"""Writes the sample person workbooks of the demo from the portal stand-in's default data.

Every person the stand-in knows gets a row, with an invented mobile number and address;
a few rows without an ID number, and one with a malformed one, are added. Three header
layouts: one plain header row, a grouped two-row header, and other accepted column names.

Run with Debian's interpreter, which has openpyxl:  /usr/bin/python3 demo/make_sample_workbooks.py
"""

import datetime
import json
import pathlib

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font

DEMO_DIR = pathlib.Path(__file__).resolve().parent
DATA_FILE = DEMO_DIR.parent / "tests" / "portal" / "data" / "people.json"
FIXED_TIME = datetime.datetime(2026, 1, 1, 9, 0, 0)

ADDRESSES = [
    "北京市东城区多福巷12号院3单元",
    "北京市东城区东四北大街107号",
    "上海市徐汇区汇翠路88弄5号",
    "深圳市南山区桃园路266号",
    "北京市东城区和平里东街9号",
    "南京市玄武区百子亭18号",
    "北京市东城区北新桥三条20号",
    "深圳市南山区南光路31号",
    "上海市徐汇区天钥桥路55号",
    "北京市东城区安定门外大街4号",
    "南京市玄武区珠江路402号",
    "北京市东城区东四西大街77号",
]

# Rows the portal is never asked about (no ID number), and one the query form rejects.
EXTRA_PEOPLE = [
    {"name": "郑小燕", "id": "", "mobile": "13700007781", "address": "北京市东城区交道口南大街3号"},
    {"name": "钱多多", "id": "11010519900307123", "mobile": "13600004512", "address": "上海市徐汇区漕溪北路12号"},
    {"name": "冯军", "id": "NA", "mobile": "", "address": "深圳市南山区学府路8号"},
]


def known_people():
    people = json.loads(DATA_FILE.read_text(encoding="utf-8"))["people"]
    rows = []
    for index, (id_number, scenario) in enumerate(people.items()):
        rows.append({
            "name": scenario.get("name", ""),
            "id": id_number,
            "mobile": f"1380000{index:04d}",
            "address": ADDRESSES[index % len(ADDRESSES)],
        })
    return rows


def new_workbook():
    workbook = Workbook()
    workbook.properties.creator = "tessel demo"
    workbook.properties.created = FIXED_TIME
    workbook.properties.modified = FIXED_TIME
    return workbook


def finish(workbook, name, widths):
    sheet = workbook.active
    for column, width in widths.items():
        sheet.column_dimensions[column].width = width
    path = DEMO_DIR / name
    workbook.save(path)
    print(path.relative_to(DEMO_DIR.parent))


def plain_header(people):
    workbook = new_workbook()
    sheet = workbook.active
    sheet.title = "人员名单"
    sheet.append(["姓名", "身份证号", "手机号码", "地址"])
    for person in people:
        sheet.append([person["name"], person["id"], person["mobile"], person["address"]])
    finish(workbook, "persons-plain-header.xlsx", {"A": 10, "B": 22, "C": 14, "D": 34})


def grouped_header(people):
    """Groups in the first row, column names in the second; mobile numbers stored as numbers."""
    workbook = new_workbook()
    sheet = workbook.active
    sheet.title = "户籍人员"
    sheet.append(["序号", "户主信息", None, "联系方式", None])
    sheet.append([None, "姓名", "身份证号", "手机号", "现住地址"])
    sheet.merge_cells("A1:A2")
    sheet.merge_cells("B1:C1")
    sheet.merge_cells("D1:E1")
    for cell in sheet[1] + sheet[2]:
        cell.font = Font(bold=True)
        cell.alignment = Alignment(horizontal="center", vertical="center")
    for number, person in enumerate(people, start=1):
        mobile = int(person["mobile"]) if person["mobile"].isdigit() else person["mobile"]
        sheet.append([number, person["name"], person["id"], mobile, person["address"]])
    finish(workbook, "persons-grouped-header.xlsx", {"A": 6, "B": 10, "C": 22, "D": 14, "E": 34})


def other_names(people):
    """The same fields under other accepted column names, with a column the reader ignores."""
    workbook = new_workbook()
    sheet = workbook.active
    sheet.append(["姓名（必填）", "身份证号码", "联系电话", "现住地址", "备注"])
    for person in people:
        sheet.append([person["name"], person["id"], person["mobile"], person["address"], ""])
    finish(workbook, "persons-other-names.xlsx", {"A": 12, "B": 22, "C": 14, "D": 34, "E": 10})


def main():
    known = known_people()
    plain_header(known + EXTRA_PEOPLE)
    grouped_header(known[:6] + EXTRA_PEOPLE[:1])
    other_names(known[6:] + EXTRA_PEOPLE[1:])


if __name__ == "__main__":
    main()
