#!/usr/bin/python3
"""A stand-in for the desktop settings portal on the session bus, for the colour-scheme test.

Answers org.freedesktop.portal.Settings.ReadOne / Read for org.freedesktop.appearance color-scheme with
the value given on the command line; on SIGUSR1 it flips between dark (1) and light (2) and emits
SettingChanged. Prints "ready" once it owns its name.
"""

import signal
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

state = {"value": int(sys.argv[1]) if len(sys.argv) > 1 else 1, "connection": None}


def on_call(connection, sender, path, interface, method, params, invocation):
    namespace, key = params.unpack()
    if namespace != "org.freedesktop.appearance" or key != "color-scheme":
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
        return
    value = GLib.Variant("u", state["value"])
    if method == "Read":
        value = GLib.Variant("v", value)
    invocation.return_value(GLib.Variant("(v)", (value,)))


def on_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 2)


def on_bus(connection, name):
    state["connection"] = connection
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], on_call, on_property, None)


def on_name(connection, name):
    print("ready", flush=True)


def flip():
    state["value"] = 2 if state["value"] == 1 else 1
    state["connection"].emit_signal(None, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                    "SettingChanged",
                                    GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                           GLib.Variant("u", state["value"]))))
    return GLib.SOURCE_CONTINUE


loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: flip() and True)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *a: loop.quit())
GLib.timeout_add_seconds(120, loop.quit)  # never outlive a stuck test
loop.run()
