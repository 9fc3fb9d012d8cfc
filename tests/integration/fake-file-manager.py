#!/usr/bin/python3
# A stand-in for the desktop's file manager service on a test's own session bus: owns
# org.freedesktop.FileManager1 and prints each ShowItems call as a JSON line {"uris", "startup"} on standard
# output; prints "ready" once it owns the name. Opens no window, starts nothing.
import json
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup_id" direction="in"/></method>
  <method name="ShowFolders"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup_id" direction="in"/></method>
</interface></node>"""


def on_call(_conn, _sender, _path, _iface, method, params, invocation):
    uris, startup = params.unpack()
    print(json.dumps({"method": method, "uris": uris, "startup": startup}), flush=True)
    invocation.return_value(None)


def main():
    bus = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    bus.register_object("/org/freedesktop/FileManager1", info, on_call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True), lambda *_: sys.exit(1))
    GLib.MainLoop().run()


main()
