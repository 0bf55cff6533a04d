"""Takes the picture of the desktop client in the middle of a job, for the README.

    /usr/bin/python3 scripts/window_shot.py PROGRAM OUT.png

PROGRAM (the built tessel-analyzer) runs on a virtual display of its own with a fresh home
folder: the first demo workbook remembered, a login mobile and the unit option set. It looks
the demo persons up on the portal stand-in (no login, each search answered after 1.5 s) in a
Chromium with a window beside the screen, on the program's browser port. The job is started
as a person would, with clicks on 开始查询 and on 开始 in the confirmation; the picture is taken
of the window alone once about half of the persons have been searched. scripts/screenshot.sh
builds the program and runs this.

The display, the stand-ins, Chromium and the button search are those of the Windows tests
(tests/windows), which drive the same window.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "windows"))

from wine_support import Chromium, Portal, VendorService, VirtualDisplay, centre  # noqa: E402
from window_driving import ACCENT, wait_until  # noqa: E402

# The ports the program always uses: its browser's and its single-instance lock's.
BROWSER_PORT = 11542
INSTANCE_PORT = 47833
WORKBOOK = "persons-plain-header.xlsx"
FIRST_SEARCH = "queryPsnBaseInfoByCertno"
ANSWER_DELAY_MS = 1500
# Searches after which the picture is taken: about half of the workbook's persons.
SEARCHES_BEFORE_THE_PICTURE = 7


def port_in_use(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def settings_text(workbook):
    return ("[paths]\ninput_file = %s\n\n[login]\nmobile = 13800001111\n\n"
            "[query]\nsearch_personal_info = True\n" % workbook)


def slow_down(portal):
    """Every known person's first answer comes after ANSWER_DELAY_MS, so the job lasts."""
    scenarios = portal.control("scenarios")
    for scenario in scenarios.values():
        responses = scenario.setdefault("responses", {})
        responses.setdefault(FIRST_SEARCH, {})["delayMs"] = ANSWER_DELAY_MS
    portal.control("scenarios", scenarios)


def searches(portal):
    return sum(portal.control("counters")["payment"].values())


def take_picture(display, window, out):
    picture = subprocess.run(["xwd", "-id", window, "-silent", "-display", display.name],
                             capture_output=True, check=True).stdout
    subprocess.run(["/usr/bin/convert", "xwd:-", "-strip", "png:" + out], input=picture,
                   check=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for port in (BROWSER_PORT, INSTANCE_PORT):
        if port_in_use(port):
            sys.exit("port %d is in use (another client, or its browser): close it first" % port)
    home = tempfile.mkdtemp(prefix="tessel-shot-")
    settings = os.path.join(home, ".tessel_analyzer")
    os.makedirs(settings)
    workbook = os.path.join(home, WORKBOOK)
    shutil.copy(os.path.join(ROOT, "demo", WORKBOOK), workbook)
    with open(os.path.join(settings, "config.ini"), "w", encoding="utf-8") as file:
        file.write(settings_text(workbook))

    started = []
    try:
        display = VirtualDisplay()
        started.append(display)
        portal = Portal(["--no-login"])
        started.append(portal)
        slow_down(portal)
        vendor = VendorService()
        started.append(vendor)
        started.append(Chromium(os.path.join(settings, "browser_profile_%d" % BROWSER_PORT),
                                BROWSER_PORT, display.name))
        client = subprocess.Popen(
            [program], cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, HOME=home, DISPLAY=display.name,
                     TESSEL_PORTAL_ORIGIN=portal.origin, TESSEL_UPDATE_SERVER_URL=vendor.origin))
        try:
            window = display.wait_for_window("Quarvel")
            start = wait_until("enabled start button",
                               lambda: display.window_image(window).solid_block(ACCENT), 120)
            display.click(window, centre(start))
            # Clicked, not answered with Enter: a key may outlive the dialog and reach the
            # browser's search button once that has the focus.
            confirmation = display.wait_for_window("确认开始查询")
            confirm = wait_until("开始 in the confirmation",
                                 lambda: display.window_image(confirmation).solid_block(ACCENT), 60)
            display.click(confirmation, centre(confirm))
            display.wait_until_gone("确认开始查询")
            # The pointer to the corner of the screen, off the window: no hover colour.
            subprocess.run(["xdotool", "mousemove", "1279", "899"], env=display.env, check=True)
            wait_until("searches", lambda: searches(portal) >= SEARCHES_BEFORE_THE_PICTURE, 300)
            take_picture(display, window, out)
        finally:
            client.kill()
            client.wait(timeout=30)
    finally:
        for process in reversed(started):
            process.close()
        shutil.rmtree(home, ignore_errors=True)
    print(out)


if __name__ == "__main__":
    main()
