#!/usr/bin/python3
"""Looks for the sign-in form inside the window's web content on the accessibility bus.

Run on the window's display after its first screen is drawn. Prints the fields it found and
exits 0 when the e-mail and password fields are reachable from the application's frame,
1 when they are not within the time given (seconds, first argument; 10 by default).
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

WANTED = {("entry", "Email"), ("password text", "Password")}


def fields(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        role, name, count = node.get_role_name(), node.get_name() or "", node.get_child_count()
    except Exception:  # the tree changed under us: look again next round
        return
    yield role, name
    for i in range(min(count, 500)):
        yield from fields(node.get_child_at_index(i), depth + 1)


def main():
    limit = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or (app.get_name() or "") != "velmora-agent":
                continue
            found = WANTED & set(fields(app))
            if found == WANTED:
                print("found " + ", ".join(f"{role} '{name}'" for role, name in sorted(found)))
                return 0
        time.sleep(0.25)
    print("the sign-in fields are not reachable on the accessibility bus")
    return 1


if __name__ == "__main__":
    sys.exit(main())
