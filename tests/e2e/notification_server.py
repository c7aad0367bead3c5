#!/usr/bin/python3
"""A desktop notification server of a test's own (org.freedesktop.Notifications
on the session bus of DBUS_SESSION_BUS_ADDRESS), run with the system python
for its GLib bindings. It writes each call it gets to stdout as a JSON line,
and reads commands from stdin: "click ID" sends the activation token and then
the default action for notification ID, as a server does when the user
clicks it; "close ID" closes it as dismissed."""

import json
import sys
import threading

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"

state = {"next": 1, "bus": None}


def tell(item):
    sys.stdout.write(json.dumps(item) + "\n")
    sys.stdout.flush()


def on_call(bus, sender, path, interface, method, params, invocation):
    args = params.unpack()
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = args
        nid = replaces or state["next"]
        if not replaces:
            state["next"] += 1
        tell({"call": "Notify", "id": nid, "app": app, "icon": icon, "summary": summary, "body": body,
              "actions": list(actions), "hints": {k: str(v) for k, v in hints.items()}})
        invocation.return_value(GLib.Variant("(u)", (nid,)))
    elif method == "CloseNotification":
        tell({"call": "CloseNotification", "id": args[0]})
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("velorin-test", "velorin", "1", "1.2")))


def emit(name, signature, values):
    state["bus"].emit_signal(None, PATH, NAME, name, GLib.Variant(signature, values))


def command(line):
    parts = line.split()
    if len(parts) == 2 and parts[0] == "click":
        nid = int(parts[1])
        emit("ActivationToken", "(us)", (nid, "velorin-test-token"))
        emit("ActionInvoked", "(us)", (nid, "default"))
        emit("NotificationClosed", "(uu)", (nid, 2))
    elif len(parts) == 2 and parts[0] == "close":
        emit("NotificationClosed", "(uu)", (int(parts[1]), 2))
    return False


def read_commands(loop):
    for line in sys.stdin:
        GLib.idle_add(command, line)
    GLib.idle_add(loop.quit)


def main():
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(XML)

    def acquired(bus, name):
        tell({"call": "ready"})

    def bus_acquired(bus, name):
        state["bus"] = bus
        bus.register_object(PATH, info.interfaces[0], on_call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, bus_acquired, acquired,
                     lambda *a: loop.quit())
    threading.Thread(target=read_commands, args=(loop,), daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
