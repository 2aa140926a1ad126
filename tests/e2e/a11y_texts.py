"""Prints, as JSON, the texts of the labels in every alert (a message dialog) of the application
named argv[1], as the accessibility bus shows them (python3-gi's Atspi). Run with the desktop's
environment."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def nodes(accessible):
    yield accessible
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            yield from nodes(child)


def main():
    name = sys.argv[1]
    texts = []
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is None or app.get_name() != name:
            continue
        for window in (app.get_child_at_index(i) for i in range(app.get_child_count())):
            if window is None or window.get_role() != Atspi.Role.ALERT:
                continue
            texts += [n.get_name() for n in nodes(window) if n.get_role() == Atspi.Role.LABEL]
    print(json.dumps(texts))


if __name__ == "__main__":
    main()
