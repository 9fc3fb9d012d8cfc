#!/usr/bin/python3
# What the desktop tests need of the X server, done as a window manager would:
#   shell-x11.py windows PID   the mapped top-level windows of process PID, as JSON
#                              [{id, title, x, y, width, height, parent, wmClass: [instance, class]}]
#   shell-x11.py close ID      the window's close button: a WM_DELETE_WINDOW request, which the program may refuse
#   shell-x11.py move ID X Y   the user drags the window to X, Y on the screen
#   shell-x11.py click X Y B   the pointer goes to X, Y on the screen and presses and releases button B
#   shell-x11.py drag ID X Y ...  window ID raised and focused (a window manager does that to the window pressed),
#                              button 1 pressed at the first point, moved in small steps through the others, released
#   shell-x11.py fullscreen ID 1|0  the window manager puts window ID in full screen (or takes it out): its
#                              _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN (or not)
#   shell-x11.py key ID NAME   window ID gets the keyboard focus, as a window manager gives it to the window
#                              clicked last, and the key of that keysym name (space, Return, ...) is pressed;
#                              prints the wall time of the press (seconds), to time what the press sets off
#   shell-x11.py type ID TEXT  window ID gets the keyboard focus and TEXT (printable ASCII) is typed into it, with
#                              Shift held for the characters the keymap puts on a shifted level
import json
import sys
import time

from Xlib import XK, X, Xatom, display, protocol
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
                        "parent": parent.id if parent else None, "wmClass": list(win.get_wm_class() or [])})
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


def take_focus(d, wid):
    win = d.create_resource_object("window", wid)
    win.configure(stack_mode=X.Above)
    win.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()
    time.sleep(0.1)


def drag(d, wid, points):
    take_focus(d, wid)
    x, y = points[0]
    xtest.fake_input(d, X.MotionNotify, x=x, y=y)
    xtest.fake_input(d, X.ButtonPress, 1)
    d.sync()
    for tx, ty in points[1:]:
        for k in range(1, 11):  # a hand's pace: the page sees every step as a move of its own
            xtest.fake_input(d, X.MotionNotify, x=x + (tx - x) * k // 10, y=y + (ty - y) * k // 10)
            d.sync()
            time.sleep(0.03)
        x, y = tx, ty
    time.sleep(0.2)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()


def key(d, wid, name):
    take_focus(d, wid)
    code = d.keysym_to_keycode(XK.string_to_keysym(name))
    pressed = time.time()
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    d.sync()
    return pressed


def type_text(d, wid, text):
    take_focus(d, wid)
    shift = d.keysym_to_keycode(XK.XK_Shift_L)
    for ch in text:
        sym = ord(ch)  # a printable ASCII character's keysym is its code
        code = d.keysym_to_keycode(sym)
        shifted = d.keycode_to_keysym(code, 0) != sym
        if shifted:
            xtest.fake_input(d, X.KeyPress, shift)
        xtest.fake_input(d, X.KeyPress, code)
        xtest.fake_input(d, X.KeyRelease, code)
        if shifted:
            xtest.fake_input(d, X.KeyRelease, shift)
        d.sync()
        time.sleep(0.02)


def fullscreen(d, wid, on):
    state = d.intern_atom("_NET_WM_STATE")
    atoms = [d.intern_atom("_NET_WM_STATE_FULLSCREEN")] if on else []
    d.create_resource_object("window", wid).change_property(state, Xatom.ATOM, 32, atoms)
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
    elif sys.argv[1] == "drag":
        at = list(map(int, sys.argv[3:]))
        drag(d, int(sys.argv[2]), list(zip(at[0::2], at[1::2])))
    elif sys.argv[1] == "fullscreen":
        fullscreen(d, int(sys.argv[2]), sys.argv[3] == "1")
    elif sys.argv[1] == "key":
        print("%.6f" % key(d, int(sys.argv[2]), sys.argv[3]))
    elif sys.argv[1] == "type":
        type_text(d, int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit("unknown order " + sys.argv[1])


main()
