#!/usr/bin/env python3
"""A stand-in org.kde.StatusNotifierWatcher on the session bus, as KDE Plasma,
XFCE's panel plugin and GNOME's AppIndicator extension provide it, and a check
that the real brimvale registers one item per connection there, names itself
in the tooltip, opens and closes its popover on Activate (the host gives no
icon geometry) inside the screen, ends cleanly on SIGTERM, and that an item's
tooltip follows a refresh after a new record. It starts a private Xvfb.

usage: dbus-run-session -- python3 status_notifier_watcher.py BRIMVALE
Exit status 0 when every check passed; a watchdog ends a hung run."""

import asyncio
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    from dbus_next.aio import MessageBus
    from dbus_next.service import ServiceInterface, method, dbus_property, signal
    from dbus_next import PropertyAccess
except ImportError:
    print("skipped: python3-dbus-next is not installed")
    sys.exit(77)

WATCHDOG_SECONDS = 60


class Watcher(ServiceInterface):
    def __init__(self):
        super().__init__("org.kde.StatusNotifierWatcher")
        self.items = []
        self.registered = asyncio.Event()

    @method()
    def RegisterStatusNotifierItem(self, service: "s"):
        self.items.append(service)
        self.registered.set()
        self.StatusNotifierItemRegistered(service)

    @method()
    def RegisterStatusNotifierHost(self, service: "s"):
        pass

    @dbus_property(access=PropertyAccess.READ)
    def RegisteredStatusNotifierItems(self) -> "as":
        return self.items

    @dbus_property(access=PropertyAccess.READ)
    def IsStatusNotifierHostRegistered(self) -> "b":
        return True

    @dbus_property(access=PropertyAccess.READ)
    def ProtocolVersion(self) -> "i":
        return 0

    @signal()
    def StatusNotifierItemRegistered(self, service) -> "s":
        return service

    @signal()
    def StatusNotifierHostRegistered(self):
        pass


def visible_windows(pid, display):
    """The mapped windows of the process, as (x, y, width, height)."""
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=env, capture_output=True, text=True).stdout.split()
    windows = []
    for window in found:
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                               capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in shape.split() if "=" in line)
        if {"X", "Y", "WIDTH", "HEIGHT"} <= values.keys():
            windows.append(tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")))
    return windows


async def until(condition, seconds):
    """Polls condition until it holds; False when the watchdog ran out first."""
    for _ in range(int(seconds * 10)):
        if condition():
            return True
        await asyncio.sleep(0.1)
    return condition()


async def item_interface(bus, service):
    name, _, path = service.partition("/")
    path = "/" + path if path else "/StatusNotifierItem"
    intro = await bus.introspect(name, path)
    return bus.get_proxy_object(name, path, intro).get_interface("org.kde.StatusNotifierItem")


def tooltip_text(tooltip):
    """Title and description of an SNI ToolTip (icon name, icon pixmaps, title, text)."""
    return tooltip[2] + " " + tooltip[3]


CONNECTIONS = """{"aiConnections": [
  {"id": "A", "source": "claudeCode", "name": "Claude", "colorHex": "FF0000", "metricKey": "session"},
  {"id": "B", "source": "codex", "name": "Codex", "colorHex": "00FF00", "metricKey": "session"}
]}"""


def claude_record(when, ident, tokens):
    stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(when))
    return ('{"type":"assistant","timestamp":"%s","requestId":"r%s","message":{"id":"m%s",'
            '"model":"claude-sonnet-4","usage":{"input_tokens":%d,"output_tokens":%d}}}\n'
            % (stamp, ident, ident, tokens, tokens))


async def connected_items(program, display, bus, watcher, check):
    """Two connections give two items; a new record changes Claude's tooltip."""
    home = tempfile.mkdtemp(prefix="brimvale-sni-")
    runtime = tempfile.mkdtemp(prefix="brimvale-sni-run-")
    os.makedirs(home + "/.config/Brimvale")
    with open(home + "/.config/Brimvale/defaults.json", "w") as f:
        f.write(CONNECTIONS)
    os.makedirs(home + "/.claude/projects/demo")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, DISPLAY=display,
               QT_QPA_PLATFORM="xcb")
    watcher.items.clear()
    child = subprocess.Popen([program, "--home", home], env=env)
    try:
        await until(lambda: len(watcher.items) >= 2 or child.poll() is not None, 30)
        await asyncio.sleep(1)
        check(len(watcher.items) == 2, "one item per connection: %r" % watcher.items)
        if len(watcher.items) != 2:
            return
        texts = []
        for service in watcher.items:
            texts.append(tooltip_text(await (await item_interface(bus, service)).get_tool_tip()))
        claude = [s for s, t in zip(watcher.items, texts) if "Claude" in t]
        check(len(claude) == 1 and any("Codex" in t for t in texts),
              "each item's tooltip names its connection: %r" % texts)
        if len(claude) != 1:
            return
        item = await item_interface(bus, claude[0])
        before = tooltip_text(await item.get_tool_tip())
        with open(home + "/.claude/projects/demo/session.jsonl", "w") as f:
            # An earlier, larger session is the best one; the running one is a share of it.
            f.write(claude_record(time.time() - 12 * 3600, 1, 40000))
            f.write(claude_record(time.time() - 60, 2, 10000))
        latest = [before]

        async def changed():
            for _ in range(300):
                latest[0] = tooltip_text(await item.get_tool_tip())
                if latest[0] != before:
                    return True
                await asyncio.sleep(0.1)
            return False

        check(await changed(), "the tooltip follows the refresh: %r -> %r" % (before, latest[0]))
    finally:
        child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()


async def main(program, display):
    failures = []

    def check(ok, what):
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        if not ok:
            failures.append(what)

    bus = await MessageBus().connect()
    watcher = Watcher()
    bus.export("/StatusNotifierWatcher", watcher)
    await bus.request_name("org.kde.StatusNotifierWatcher")

    home = tempfile.mkdtemp(prefix="brimvale-sni-")
    runtime = tempfile.mkdtemp(prefix="brimvale-sni-run-")
    # A home of its own and a runtime folder of its own: no other running
    # brimvale takes the start over.
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, DISPLAY=display,
               QT_QPA_PLATFORM="xcb")
    child = subprocess.Popen([program, "--home", home], env=env)
    try:
        registered = await until(lambda: watcher.items or child.poll() is not None, 30)
        check(registered and child.poll() is None, "brimvale runs and registers a tray item")
        if failures:
            return 1
        await asyncio.sleep(1)  # a second registration would come now
        # A home without connections has the one placeholder item.
        check(len(watcher.items) == 1, "one item without connections: %r" % watcher.items)

        service = watcher.items[0]
        name, _, path = service.partition("/")
        path = "/" + path if path else "/StatusNotifierItem"
        intro = await bus.introspect(name, path)
        item = bus.get_proxy_object(name, path, intro).get_interface("org.kde.StatusNotifierItem")
        tooltip = await item.get_tool_tip()
        check("Brimvale" in (tooltip[2] + tooltip[3]), "the tooltip names Brimvale: %r" % tooltip)

        def on_screen(windows):
            return all(x >= 0 and y >= 0 and x + w <= SCREEN[0] and y + h <= SCREEN[1]
                       for x, y, w, h in windows)

        # A first start (no connections) opens the connect screen by itself.
        first = await until(lambda: visible_windows(child.pid, display), 15)
        windows = visible_windows(child.pid, display)
        check(bool(first), "a first start shows the popover: %r" % windows)
        check(on_screen(windows), "it stays on the screen: %r" % windows)

        # Left clicks as the panel sends them; the host gives no icon geometry.
        await item.call_activate(0, 0)
        closed = await until(lambda: not visible_windows(child.pid, display), 15)
        check(closed, "Activate closes the open popover")
        # A click right after a close is taken as the same click; wait that out.
        await asyncio.sleep(1)
        await item.call_activate(0, 0)
        opened = await until(lambda: visible_windows(child.pid, display), 15)
        windows = visible_windows(child.pid, display)
        check(bool(opened), "Activate opens it again: %r" % windows)
        check(on_screen(windows), "it stays on the screen: %r" % windows)
    finally:
        child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            failures.append("brimvale did not end on SIGTERM")
    check(child.returncode == 0, "brimvale ends cleanly on SIGTERM (status %r)" % child.returncode)
    await connected_items(program, display, bus, watcher, check)
    return 1 if failures else 0


SCREEN = (1280, 800)


def run(program):
    """Starts a private Xvfb and runs the checks against it."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                             "%dx%dx24" % SCREEN, "-nolisten", "tcp"], pass_fds=[write],
                            stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = ":" + f.readline().strip()
    try:
        return asyncio.run(asyncio.wait_for(main(program, display), WATCHDOG_SECONDS))
    finally:
        xvfb.terminate()
        xvfb.wait(10)


if __name__ == "__main__":
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            sys.exit(77)
    sys.exit(run(sys.argv[1]))
