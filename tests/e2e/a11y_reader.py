#!/usr/bin/python3
"""Reads what a screen reader is given, through AT-SPI (the session bus of
DBUS_SESSION_BUS_ADDRESS and the display of DISPLAY).

  a11y_reader.py tree            every application's tree, as one JSON document
  a11y_reader.py watch SECONDS   events as JSON lines while they come, for SECONDS

Run by the system python, which has the AT-SPI bindings."""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = ("object:state-changed:showing", "object:children-changed:add", "object:announcement",
          "object:state-changed:focused", "window:create")


def describe(obj):
    states = obj.get_state_set()
    return {
        "role": obj.get_role_name(),
        "name": obj.get_name() or "",
        "description": obj.get_description() or "",
        "showing": states.contains(Atspi.StateType.SHOWING),
        "focused": states.contains(Atspi.StateType.FOCUSED),
    }


def tree(obj, depth=0):
    node = describe(obj)
    node["children"] = []
    if depth < 60:
        for i in range(obj.get_child_count()):
            child = obj.get_child_at_index(i)
            if child is not None:
                node["children"].append(tree(child, depth + 1))
    return node


def dump():
    desktop = Atspi.get_desktop(0)
    apps = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            apps.append(tree(app))
        except GLib.Error as e:
            apps.append({"role": "unreadable", "name": str(e), "children": []})
    print(json.dumps(apps))


def watch(seconds):
    def on_event(event):
        try:
            item = {"type": event.type, "detail1": event.detail1, "source": describe(event.source)}
            if isinstance(event.any_data, Atspi.Accessible):
                item["child"] = describe(event.any_data)
            elif isinstance(event.any_data, str):
                item["text"] = event.any_data
        except GLib.Error:
            return
        print(json.dumps(item), flush=True)

    listener = Atspi.EventListener.new(on_event)
    for kind in EVENTS:
        listener.register(kind)
    print(json.dumps({"type": "listening"}), flush=True)
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        context.iteration(False)
        time.sleep(0.01)


def main():
    Atspi.init()
    if sys.argv[1] == "tree":
        dump()
    elif sys.argv[1] == "watch":
        watch(float(sys.argv[2]))
    else:
        raise SystemExit("usage: a11y_reader.py tree | watch SECONDS")


if __name__ == "__main__":
    main()
