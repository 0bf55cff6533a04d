"""Whether a tessel-query job leaves a person's desktop alone: on Xvfb with openbox, a person's
window (a text area in a Chromium of its own) is brought up once the job's tabs are at work, and
text is typed into whichever window has the keyboard, as a person types, until the job ends.
About every 0.1 s it looks whether the person's window is on top of the others and has the
keyboard. Prints one JSON line: the looks, how many found the person's window in front, which
windows took it otherwise, the characters typed and arrived, and the job's exit status.

    /usr/bin/python3 bench/desktop/desktop_left_alone.py TESSEL_QUERY TABS [--unit] [--persons N]

Run it inside `unshare -n` (then `ip link set lo up`) beside other work on the machine. Needs
Xvfb, openbox, xdotool, xprop, Debian's Chromium, node with tests/portal/node_modules, openpyxl.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

import openpyxl

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TITLE = "persons-window"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def free_display():
    for number in range(150, 250):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return ":%d" % number
    raise RuntimeError("no free display number")


class Desktop:
    def __init__(self, folder):
        self.folder = folder
        self.display = free_display()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=folder)
        self.processes = [subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1600x1000x24",
                                            "-nolisten", "tcp"], stderr=subprocess.DEVNULL)]
        time.sleep(1)
        self.processes.append(subprocess.Popen(["openbox"], env=self.env,
                                               stderr=subprocess.DEVNULL))
        time.sleep(1)

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True).stdout

    def start(self, command, **options):
        process = subprocess.Popen(command, env=self.env, **options)
        self.processes.append(process)
        return process

    def top_window(self):
        listed = self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").split("#")[-1]
        windows = listed.replace(",", " ").split()
        return str(int(windows[-1], 16)) if windows else None

    def close(self):
        # The job's browser is detached from the job: found by its profile folder, ended by id.
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as line:
                    if self.folder.encode() in line.read():
                        os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
                process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("query")
    parser.add_argument("tabs")
    parser.add_argument("--unit", action="store_true")
    parser.add_argument("--persons", type=int, default=40)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="tessel-desktop-")
    desktop = Desktop(folder)
    try:
        portal = desktop.start(["node", os.path.join(ROOT, "tests", "portal", "portal-server.js"),
                                "--no-login"], stdout=subprocess.PIPE, text=True)
        origin = portal.stdout.readline().strip()
        ids = ["1101011990010400%02d" % (10 + n) for n in range(args.persons)]
        scenarios = {i: {"kind": "resident",
                         "responses": {"queryPsnBaseInfoByCertno": {"delayMs": 150}}} for i in ids}
        urllib.request.urlopen(urllib.request.Request(
            origin + "/__control/scenarios", data=json.dumps(scenarios).encode(),
            headers={"Content-Type": "application/json"}), timeout=20).read()
        book = openpyxl.Workbook()
        book.active.append(["姓名", "身份证号", "手机号", "住址"])
        for i in ids:
            book.active.append(["某人", i, "", ""])
        book.save(os.path.join(folder, "persons.xlsx"))

        person_port = free_port()
        desktop.start(["chromium", "--no-sandbox", "--no-first-run",
                       "--user-data-dir=" + os.path.join(folder, "person"),
                       "--remote-debugging-port=%d" % person_port, "--window-position=0,0",
                       "--window-size=700,500",
                       "--app=data:text/html,<title>%s</title><textarea id=t autofocus "
                       "style='width:90%%;height:80%%'></textarea>" % TITLE],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        person = None
        for _ in range(100):
            person = (desktop.run("xdotool", "search", "--onlyvisible", "--name", TITLE).split()
                      or [None])[0]
            if person:
                break
            time.sleep(0.3)

        log = os.path.join(folder, "job.out")
        job = desktop.start([args.query, "--input", os.path.join(folder, "persons.xlsx"),
                             "--output", os.path.join(folder, "result.xlsx"), "--tabs", args.tabs,
                             "--port", str(free_port()), "--portal-origin", origin] +
                            (["--unit"] if args.unit else []),
                            stdout=open(log, "w"), stderr=subprocess.STDOUT)
        while job.poll() is None and '"success"' not in open(log, errors="replace").read():
            time.sleep(0.1)
        desktop.run("xdotool", "windowactivate", "--sync", person)
        desktop.run("xdotool", "mousemove", "--window", person, "200", "250", "click", "1")
        time.sleep(0.3)

        looks, in_front, taken_by, typed = 0, 0, {}, ""
        while job.poll() is None:
            active = desktop.run("xdotool", "getactivewindow").strip()
            looks += 1
            if active == person and desktop.top_window() == person:
                in_front += 1
            else:
                name = desktop.run("xdotool", "getwindowname", active).strip() or "?"
                taken_by[name] = taken_by.get(name, 0) + 1
            chunk = "chunk%03d-abcdefghij " % looks
            desktop.run("xdotool", "type", "--delay", "15", chunk)
            typed += chunk
            time.sleep(0.05)

        reader = """
const { chromium } = require(%r);
(async () => {
  const browser = await chromium.connectOverCDP('http://127.0.0.1:%d');
  const page = browser.contexts()[0].pages()[0];
  process.stdout.write(await page.evaluate(() => document.getElementById('t').value));
  process.exit(0);
})();""" % (os.path.join(ROOT, "tests", "portal", "node_modules", "playwright-core"), person_port)
        arrived = subprocess.run(["node", "-e", reader], capture_output=True, text=True,
                                 timeout=60).stdout
        print(json.dumps({"tabs": int(args.tabs), "unit": args.unit, "exit": job.returncode,
                          "looks": looks, "in_front": in_front, "taken_by": taken_by,
                          "typed": len(typed), "arrived": len(arrived),
                          "arrived_whole": arrived == typed}, ensure_ascii=False))
    finally:
        desktop.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
