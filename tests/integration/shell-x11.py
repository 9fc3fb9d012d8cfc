#!/usr/bin/python3
# What the desktop tests need of the X server, done as a window manager would:
#   shell-x11.py windows PID   the mapped top-level windows of process PID, as JSON [{id, title, x, y, width, height, parent}]
#   shell-x11.py close ID      the window's close button: a WM_DELETE_WINDOW request, which the program may refuse
#   shell-x11.py move ID X Y   the user drags the window to X, Y on the screen
#   shell-x11.py click X Y B   the pointer goes to X, Y on the screen and presses and releases button B
import json
import sys

from Xlib import X, Xatom, display, protocol
from Xlib.ext import xtest


def text_property(d, win, name, kind):
    prop = win.get_full_property(d.intern_atom(name), kind)
    if prop is None:
        return None
    value = prop.value
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


def windows(d, pid):
    out = []
    for win in d.screen().root.query_tree().children:
        try:
            owner = win.get_full_property(d.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
            if owner is None or owner.value[0] != pid or win.get_attributes().map_state != X.IsViewable:
                continue
            title = text_property(d, win, "_NET_WM_NAME", d.intern_atom("UTF8_STRING"))
            if title is None:
                title = text_property(d, win, "WM_NAME", Xatom.STRING)
            geo = win.get_geometry()
            at = d.screen().root.translate_coords(win, 0, 0)
            parent = win.get_wm_transient_for()
            out.append({"id": win.id, "title": title, "x": at.x, "y": at.y, "width": geo.width, "height": geo.height,
                        "parent": parent.id if parent else None})
        except Exception:  # a window that went away while we looked
            continue
    return out


def close(d, wid):
    win = d.create_resource_object("window", wid)
    protocols = d.intern_atom("WM_PROTOCOLS")
    event = protocol.event.ClientMessage(
        window=win, client_type=protocols, data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0])
    )
    win.send_event(event, event_mask=X.NoEventMask)
    d.sync()


def move(d, wid, x, y):
    d.create_resource_object("window", wid).configure(x=x, y=y)
    d.sync()


def click(d, x, y, button):
    xtest.fake_input(d, X.MotionNotify, x=x, y=y)
    d.sync()
    xtest.fake_input(d, X.ButtonPress, button)
    xtest.fake_input(d, X.ButtonRelease, button)
    d.sync()


def main():
    d = display.Display()
    if sys.argv[1] == "windows":
        print(json.dumps(windows(d, int(sys.argv[2])), ensure_ascii=False))
    elif sys.argv[1] == "close":
        close(d, int(sys.argv[2]))
    elif sys.argv[1] == "move":
        move(d, *map(int, sys.argv[2:5]))
    elif sys.argv[1] == "click":
        click(d, *map(int, sys.argv[2:5]))
    else:
        sys.exit("unknown order " + sys.argv[1])


main()
