#!/usr/bin/python3
# What the desktop tests need of the X server, done as a window manager would:
#   shell-x11.py windows PID   the mapped top-level windows of process PID, as JSON [{id, title, width, height}]
#   shell-x11.py close ID      the window's close button: a WM_DELETE_WINDOW request, which the program may refuse
import json
import sys

from Xlib import X, Xatom, display, protocol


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
            out.append({"id": win.id, "title": title, "width": geo.width, "height": geo.height})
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


def main():
    d = display.Display()
    if sys.argv[1] == "windows":
        print(json.dumps(windows(d, int(sys.argv[2])), ensure_ascii=False))
    elif sys.argv[1] == "close":
        close(d, int(sys.argv[2]))
    else:
        sys.exit("unknown order " + sys.argv[1])


main()
