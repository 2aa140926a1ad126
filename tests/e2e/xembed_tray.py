"""A minimal XEmbed system tray manager for the tests' private X server: owns
the tray selection of screen 0 and prints "DOCK <window id>" for every icon
that asks to be docked. It embeds nothing; the tests read the icon window's
_XEMBED_INFO to see whether the icon wants to be shown."""

import sys

from Xlib import X, display, protocol

SYSTEM_TRAY_REQUEST_DOCK = 0


def main():
    x = display.Display()
    root = x.screen().root
    selection = x.intern_atom("_NET_SYSTEM_TRAY_S%d" % x.get_default_screen())
    opcode = x.intern_atom("_NET_SYSTEM_TRAY_OPCODE")
    manager = root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent)
    manager.set_selection_owner(selection, X.CurrentTime)
    # Icons that started before the manager learn of it from this message.
    root.send_event(protocol.event.ClientMessage(window=root, client_type=x.intern_atom("MANAGER"),
                                                 data=(32, [X.CurrentTime, selection, manager.id, 0, 0])),
                    event_mask=X.StructureNotifyMask)
    x.sync()
    print("READY", flush=True)
    while True:
        event = x.next_event()
        if event.type == X.ClientMessage and event.client_type == opcode:
            data = event.data[1]
            if data[1] == SYSTEM_TRAY_REQUEST_DOCK:
                print("DOCK %d" % data[2], flush=True)


if __name__ == "__main__":
    sys.exit(main())
