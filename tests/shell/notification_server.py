#!/usr/bin/python3
"""A stand-in for the desktop's notification service: owns
org.freedesktop.Notifications on the session bus and writes every Notify call
as one JSON line to the file named by its first argument. Touches the file
named by the second argument once it owns the name."""

import asyncio
import json
import sys

from dbus_next.aio import MessageBus
from dbus_next.service import ServiceInterface, method


class Notifications(ServiceInterface):
    def __init__(self, log):
        super().__init__("org.freedesktop.Notifications")
        self.log = log
        self.next_id = 0

    @method()
    def Notify(self, app_name: "s", replaces_id: "u", app_icon: "s", summary: "s",
               body: "s", actions: "as", hints: "a{sv}", expire_timeout: "i") -> "u":
        self.next_id += 1
        with open(self.log, "a", encoding="utf-8") as out:
            out.write(json.dumps({"app_name": app_name, "summary": summary, "body": body,
                                  "hints": sorted(hints.keys())}, ensure_ascii=False) + "\n")
        return self.next_id

    @method()
    def GetCapabilities(self) -> "as":
        return ["body"]

    @method()
    def GetServerInformation(self) -> "ssss":
        return ["stand-in", "brimvale-tests", "1", "1.2"]

    @method()
    def CloseNotification(self, id: "u"):
        pass


async def main():
    bus = await MessageBus().connect()
    bus.export("/org/freedesktop/Notifications", Notifications(sys.argv[1]))
    await bus.request_name("org.freedesktop.Notifications")
    open(sys.argv[2], "w").close()
    await asyncio.Future()


asyncio.run(main())
