#!/usr/bin/python3
"""The real build/velkar in a virtual X display (run inside xvfb-run and dbus-run-session).

One run with a window manager: the page makes real command and plugin calls through the command channel
(e2e_page.js reports what it saw), a real click writes the clipboard, a blob download lands in the
download folder, a new-window link reaches the system handler, confirm() opens the yes/no dialog, a
screenshot is taken, and closing the window through WM_DELETE_WINDOW ends the program with 0. A second
run without a display ends with 101 and its message.
"""

import argparse
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

TITLE = "Velkar \u2014 sirlar kokpiti"
FAILURES = []


def check(condition, what):
    print(("ok - " if condition else "not ok - ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


def run(cmd, timeout=10, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, **kw)


def wait_for(predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return None


class Report:
    """The lines the page posted on the test channel, by step."""

    def __init__(self, path):
        self.path = path

    def steps(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                lines = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return {}
        return {line["step"]: line for line in lines}

    def wait(self, step, timeout=15):
        return wait_for(lambda: self.steps().get(step), timeout)


def find_window(name_regex, timeout=20):
    def search():
        out = run(["xdotool", "search", "--onlyvisible", "--name", name_regex]).stdout.split()
        return out[0] if out else None

    return wait_for(search, timeout, 0.2)


def geometry(window):
    values = {}
    for line in run(["xdotool", "getwindowgeometry", "--shell", window]).stdout.splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value) if value.isdigit() else value
    return values


def prepare_home(root):
    home = os.path.join(root, "home")
    config = os.path.join(home, ".config")
    downloads = os.path.join(home, "Yuklamalar")
    apps = os.path.join(home, ".local", "share", "applications")
    for d in (config, downloads, apps):
        os.makedirs(d)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Yuklamalar"\n')
    # An existing file of the download's name: it must survive untouched.
    with open(os.path.join(downloads, "secret.txt"), "w") as f:
        f.write("already here\n")
    # A stand-in for the desktop's browser: records the address it was asked to open.
    opened = os.path.join(root, "opened.txt")
    with open(os.path.join(apps, "velkar-e2e-browser.desktop"), "w") as f:
        f.write(
            "[Desktop Entry]\nType=Application\nName=e2e browser\n"
            f"Exec=/bin/sh -c 'echo \"$1\" >> {opened}' sh %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
        )
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write(
            "[Default Applications]\n"
            "x-scheme-handler/https=velkar-e2e-browser.desktop\n"
            "x-scheme-handler/http=velkar-e2e-browser.desktop\n"
        )
    return home, downloads, opened


def window_run(args, root):
    home, downloads, opened = prepare_home(root)
    report = Report(os.path.join(root, "report.jsonl"))
    env = dict(os.environ)
    env.update(
        HOME=home,
        XDG_CONFIG_HOME=os.path.join(home, ".config"),
        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
        GSETTINGS_BACKEND="memory",
        NO_AT_BRIDGE="1",
        VELKAR_TEST_SCRIPT=args.script,
        VELKAR_TEST_REPORT=report.path,
    )

    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The desktop prefers dark; the test flips it to light while the window is open.
    portal = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "fake_portal.py"), "1"],
                              env=env, stdout=subprocess.PIPE, text=True)
    try:
        check(portal.stdout.readline().strip() == "ready", "the stand-in settings portal is on the bus")
        check(wait_for(lambda: run(["wmctrl", "-m"]).returncode == 0, 10), "a window manager runs")
        log = open(os.path.join(args.out, "velkar.log"), "w")
        velkar = subprocess.Popen([args.velkar], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            window_checks(args, report, velkar, downloads, opened, portal)
        finally:
            if velkar.poll() is None:
                velkar.kill()
                velkar.wait()
            log.close()
    finally:
        portal.terminate()
        portal.wait()
        wm.terminate()
        wm.wait()


def window_checks(args, report, velkar, downloads, opened, portal):
    window = find_window("sirlar kokpiti")
    if not check(window is not None, "the window appears"):
        return
    title = run(["xprop", "-id", window, "_NET_WM_NAME"]).stdout
    check(f'"{TITLE}"' in title, "the window title is exactly the configured one")
    hints = run(["xprop", "-id", window, "WM_NORMAL_HINTS"]).stdout
    check("minimum size: 720 by 520" in hints, "the window's minimum size is 720 x 520")
    geo = wait_for(lambda: (g := geometry(window)).get("WIDTH") == 1180 and g, 5) or geometry(window)
    check((geo.get("WIDTH"), geo.get("HEIGHT")) == (1180, 800), f"the window is 1180 x 800 ({geo})")

    loaded = report.wait("loaded", 30)
    if not check(loaded is not None, "the page loads with the test script"):
        return
    check(loaded["origin"] == "velkar://localhost" and loaded["secure"], "the page is our origin, a secure context")
    steps = {}
    for step in ("status", "unknown", "open_path", "file_url", "bad_args", "clipboard_no_gesture", "stayed", "ready"):
        steps[step] = report.wait(step, 15) or {}
    check(steps["status"].get("ok") == {"open": False, "path": None, "count": 0},
          f"kdbx_status answers through the real channel ({steps['status']})")
    check(steps["unknown"].get("err") == "Command kdbx_nope not found", "an unknown command is not found")
    check(steps["open_path"].get("err") == 'plugin:opener|open_path not allowed on window "main"',
          f"opener open_path is refused by the grant ({steps['open_path']})")
    check(steps["file_url"].get("err") == 'plugin:opener|open_url not allowed for URL "file:///etc/passwd"',
          f"a file: address is outside the opener's scope ({steps['file_url']})")
    check(steps["bad_args"].get("err", "").startswith("invalid args `path` for command `kdbx_open`"),
          f"a mistyped argument is the router's rejection text ({steps['bad_args']})")
    check(steps["clipboard_no_gesture"].get("err", "").startswith("NotAllowedError"),
          f"the clipboard refuses a write without a click ({steps['clipboard_no_gesture']})")
    check(steps["stayed"].get("same") is True, "navigation to another origin is refused")
    check(wait_for(lambda: os.path.exists(opened) and open(opened).read().strip(), 10) ==
          "https://example.com/velkar-e2e", "a _blank https link is opened by the system handler")

    saved = os.path.join(downloads, "secret (1).txt")
    if check(wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 10), "the blob download arrives"):
        time.sleep(0.3)
        check(open(saved, "rb").read() == b"velkar-attachment-bytes\n", "the download has the page's bytes")
        check(stat.S_IMODE(os.stat(saved).st_mode) == 0o600, "the download is readable by the user only")
    check(open(os.path.join(downloads, "secret.txt")).read() == "already here\n", "an existing file is not overwritten")

    if not check(steps["ready"] != {}, "the test page is ready for the click"):
        return

    scheme = lambda: report.steps().get("scheme", {}).get("dark")
    check(wait_for(lambda: scheme() is True, 10), "the page prefers dark like the desktop's portal")
    portal.send_signal(signal.SIGUSR1)
    check(wait_for(lambda: scheme() is False, 20), "and follows the desktop to light while the window is open")
    geo = geometry(window)
    x, y = geo["X"] + geo["WIDTH"] // 2, geo["Y"] + geo["HEIGHT"] // 2
    clipboard = None
    for _ in range(3):  # a click can be lost while the window is still being mapped
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])
        clipboard = report.wait("clipboard", 3)
        if clipboard:
            break
    check(clipboard == {"step": "clipboard", "ok": None}, f"a real click lets the page write the clipboard ({clipboard})")
    copied = run(["xclip", "-o", "-selection", "clipboard"]).stdout
    check(copied == "velkar-clipboard-e2e", f"the clipboard holds the page's text ({copied!r})")

    dialog = find_window("^Velkar$", 10)
    if check(dialog is not None, "confirm() opens the yes/no dialog"):
        time.sleep(0.5)
        run(["import", "-window", "root", os.path.join(args.out, "confirm.png")])
        during = report.wait("during_dialog", 10)
        check(during == {"step": "during_dialog", "statusAnswered": False},
              f"a command sent while the dialog is open waits ({during})")
        run(["xdotool", "windowactivate", "--sync", dialog])
        run(["xdotool", "key", "--clearmodifiers", "Return"])
        answer = report.wait("confirm", 10)
        check(answer == {"step": "confirm", "ok": False}, f"Enter answers the question with Yo'q ({answer})")
        after = report.wait("after_dialog", 10) or {}
        check(after.get("ok", {}).get("open") is False, f"and is answered after it ({after})")

    chooser = find_window("^Faylni saqlash$", 10)
    if check(chooser is not None, "the save dialog opens with the page's options"):
        time.sleep(0.5)
        run(["import", "-window", "root", os.path.join(args.out, "save.png")])
        run(["xdotool", "windowactivate", "--sync", chooser])
        run(["xdotool", "key", "--clearmodifiers", "Return"])
        saved_as = report.wait("save", 10) or {}
        check(str(saved_as.get("ok", "")).endswith("/velkar.kdbx"),
              f"it proposes the suggested name and answers the chosen path ({saved_as})")
    chooser = find_window("^Faylni ochish$", 10)
    if check(chooser is not None, "the open dialog opens"):
        run(["xdotool", "windowactivate", "--sync", chooser])
        run(["xdotool", "key", "--clearmodifiers", "Escape"])
        opened_file = report.wait("open", 10)
        check(opened_file == {"step": "open", "ok": None}, f"cancelling it answers null ({opened_file})")

    time.sleep(0.3)
    shot = os.path.join(args.out, "window.png")
    run(["import", "-window", "root", shot])
    check(os.path.getsize(shot) > 0, f"screenshot taken: {shot}")

    run(["wmctrl", "-i", "-c", window])
    try:
        code = velkar.wait(15)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"closing the window ends the program with 0 (got {code})")


def no_display_run(args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = run([args.velkar], timeout=30, env=env, stdin=subprocess.DEVNULL)
    check(result.returncode == 101, f"without a display the program ends with 101 (got {result.returncode})")
    check(result.stderr == "error while running velkar: cannot open display: $DISPLAY is not set\n",
          f"and says so ({result.stderr!r})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkar", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--hooks", default="1")
    args = parser.parse_args()
    if args.hooks not in ("1", "ON", "TRUE", "true", "on"):
        print("skipped: this build ignores the test hooks (VELKAR_TEST_HOOKS=OFF)")
        return 77
    for tool in ("openbox", "wmctrl", "xdotool", "xprop", "xclip", "import"):
        if shutil.which(tool) is None:
            print(f"not ok - {tool} is missing (scripts/setup.sh installs it)")
            return 1
    os.makedirs(args.out, exist_ok=True)
    root = tempfile.mkdtemp(prefix="velkar-e2e-")
    try:
        window_run(args, root)
        no_display_run(args)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed; the program's output is in {args.out}/velkar.log")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
