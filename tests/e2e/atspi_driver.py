#!/usr/bin/python3
# Drives the client's window the way a screen reader user does: only through
# the accessibility tree the desktop's AT-SPI registry exposes, never through
# the window's own objects. Each step prints one line; the first failing step
# prints "FAIL <what>" and ends with status 1. The test beside it answers the
# tunnel service's requests and checks what reached it.
#
#   atspi_driver.py STEP-FILE
# The step file receives "connect-pressed" and "cancel-pressed" when those
# presses are made, so that the test can check the service's requests at the
# right moments.

import sys
import time

import pyatspi
from gi.repository import GLib

APP = "Lumaveil VPN"
steps = open(sys.argv[1], "a", buffering=1)


def fail(what):
    print("FAIL " + what, flush=True)
    sys.exit(1)


def states(node):
    try:
        return node.getState()
    except Exception:
        return None


def showing(node):
    s = states(node)
    return s is not None and s.contains(pyatspi.STATE_SHOWING)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def dump():
    """What the window shows now, for the log of a failed step."""
    app = application()
    for node in walk(app) if app is not None else []:
        try:
            if showing(node):
                print("  shown: %s '%s'" % (node.getRoleName(), node.name), flush=True)
        except Exception:
            pass


def is_shown(node, role, name):
    """Whether node is a shown role named name; a node that went away while
    the tree was walked (the window changes as it connects) is not."""
    try:
        return node.getRole() == role and node.name == name and showing(node)
    except Exception:
        return False


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP:
            return app
    return None


def find(predicate, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        app = application()
        if app is not None:
            for node in walk(app):
                try:
                    if predicate(node):
                        return node
                except Exception:
                    pass
        time.sleep(0.2)
    dump()
    fail("not found: " + what)


def shown(role, name):
    return find(lambda n: n.getRole() == role and n.name == name and showing(n),
                "%s '%s'" % (role, name))


def press(node, what):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "toggle", "Press", "Toggle"):
            done = action.doAction(i)
            print("pressed %s: %s" % (what, done), flush=True)
            return
    if action.nActions > 0:
        action.doAction(0)
        print("pressed " + what, flush=True)
        return
    fail("no action on " + what)


def gone(role, name, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        app = application()
        if app is not None and not any(is_shown(n, role, name) for n in walk(app)):
            return
        time.sleep(0.2)
    fail("still shown: " + name)


button = pyatspi.ROLE_PUSH_BUTTON

# A new account, then its number's screen, then home.
press(shown(button, "Create account"), "Create account")
press(shown(button, "Continue"), "Continue")

# The server card is a button that says what pressing it does.
card = find(lambda n: n.getRole() == button and n.name.startswith("Change server: ") and showing(n),
            "the server card as a button")
print("server card: " + card.name, flush=True)

# Connect; while the first handshake is awaited the same button cancels.
press(shown(button, "Connect"), "Connect")
steps.write("connect-pressed\n")
cancel = shown(button, "Cancel")
if any(is_shown(n, button, "Connect") for n in walk(application())):
    fail("Connect still offered while connecting")
press(cancel, "Cancel")
steps.write("cancel-pressed\n")
shown(button, "Connect")
gone(button, "Cancel")

# Settings: every switch is a check box with its state, and a change of
# state is announced.
press(find(lambda n: n.name == "Settings" and showing(n), "Settings in the sidebar"), "Settings")
switches = {}
for name in ("Lockdown mode", "Allow LAN", "Connect when the app starts", "Start at login"):
    node = find(lambda n: n.name == name and n.getRole() in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON)
                and showing(n), "switch '%s'" % name)
    # The role says that it checks; Qt 6.4's bridge sends no "checkable"
    # state of its own, the checked state it does send.
    if states(node).contains(pyatspi.STATE_CHECKED):
        fail("'%s' is checked before anything turned it on" % name)
    switches[name] = node
    print("switch: %s, %s, not checked" % (name, node.getRoleName()), flush=True)

heard = []
loop = GLib.MainLoop()


def on_change(event):
    if event.source is not None and event.source.name == "Lockdown mode" and event.detail1 == 1:
        heard.append(event.type)
        loop.quit()


pyatspi.Registry.registerEventListener(on_change, "object:state-changed:checked")
press(switches["Lockdown mode"], "Lockdown mode")
GLib.timeout_add(15000, loop.quit)
loop.run()
pyatspi.Registry.deregisterEventListener(on_change, "object:state-changed:checked")
if not heard:
    fail("no checked-state change announced for Lockdown mode")
if not states(switches["Lockdown mode"]).contains(pyatspi.STATE_CHECKED):
    fail("Lockdown mode not checked after the change was announced")
print("announced: Lockdown mode checked", flush=True)
print("DONE", flush=True)
