#!/usr/bin/python3
"""Tells what the app "velmar" shows, as a screen reader reads it off the accessibility bus.

Reads one request a line from standard input, a role and a name's beginning separated by a tab ("push button",
"Delete "), and answers with one line for each showing object of the app's windows with that role and a name that
begins so, in the tree's order: role, name, the extents on the screen (x, y, width, height) and "focused" or "-",
separated by tabs; then an empty line. An empty role matches every role. A third field "all" lists the objects
that do not show too: all the app puts on the bus, for the tests that check that something is not there at all.
A third field "press" also presses the first listed object named exactly so through its "Press" action, as a
screen reader's user does: that needs no place on the screen. Nothing is listed while the app is not on the bus yet.
The real-window tests find the controls they click this way, by the names a person sees and hears.
"""
import sys

import pyatspi


def walk(accessible, role, prefix, every, out, matches):
    try:
        state = accessible.getState()
        if not every and not state.contains(pyatspi.STATE_SHOWING):
            return
        name = (accessible.name or "").replace("\t", " ").replace("\n", " ")
        if (not role or accessible.getRoleName() == role) and name.startswith(prefix):
            try:
                box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                extents = (box.x, box.y, box.width, box.height)
            except NotImplementedError:
                extents = (0, 0, 0, 0)
            focused = "focused" if state.contains(pyatspi.STATE_FOCUSED) else "-"
            out.append("%s\t%s\t%d\t%d\t%d\t%d\t%s" % ((accessible.getRoleName(), name) + extents + (focused,)))
            matches.append((name, accessible))
        children = list(accessible)
    except Exception:  # gone from the app between two calls
        return
    for child in children:
        if child is not None:
            walk(child, role, prefix, every, out, matches)


def press(matches, name):
    """Presses the first of matches named exactly name through its "Press" action."""
    for found, accessible in matches:
        if found == name:
            try:
                action = accessible.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                if "Press" in names:
                    action.doAction(names.index("Press"))
            except Exception:  # gone from the app, or no actions
                pass
            return


def answer(role, prefix, mode):
    every = mode == "all"
    out = []
    matches = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is not None and application.name == "velmar":
            for window in application:
                if window is not None:
                    walk(window, role, prefix, every, out, matches)
    if mode == "press":
        press(matches, prefix)
    return "".join(line + "\n" for line in out) + "\n"


def main():
    for request in sys.stdin:
        role, prefix, mode = (request.rstrip("\n").split("\t") + ["", ""])[:3]
        sys.stdout.write(answer(role, prefix, mode))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
