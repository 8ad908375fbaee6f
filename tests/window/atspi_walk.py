#!/usr/bin/python3
"""The program with the given process id as a screen reader sees it over
AT-SPI.

  atspi_walk.py PID [TIMEOUT]   prints every accessible object as one JSON
                                tree: role, name, states, text, value with
                                its range, actions and children; waits for
                                the program to appear; exits 2 if it does not
  atspi_walk.py --values        prints "ready", then one JSON line per value
                                change a program announces (pid, name,
                                value), until it is ended; started before the
                                program, so that it learns of the listener
                                as it starts
"""
import json
import sys
import time

import pyatspi


def find_application(pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                pass
        time.sleep(0.1)  # the registry has no signal to wait on here
    return None


def describe(obj):
    entry = {
        "role": obj.getRoleName(),
        "name": obj.name or "",
        "states": sorted(s.value_nick for s in obj.getState().getStates()),
    }
    try:
        text = obj.queryText()
        entry["text"] = text.getText(0, -1)
    except NotImplementedError:
        pass
    try:
        value = obj.queryValue()
        entry["value"] = [value.currentValue, value.minimumValue, value.maximumValue]
    except NotImplementedError:
        pass
    try:
        action = obj.queryAction()
        entry["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    return entry


def walk(obj, depth=0):
    entry = describe(obj)
    if depth < 40:
        entry["children"] = [walk(child, depth + 1) for child in obj if child is not None]
    return entry


def listen():
    def on_change(event):
        try:
            source = event.source
            line = {
                "pid": source.get_process_id(),
                "name": source.name,
                "value": source.queryValue().currentValue,
            }
        except Exception:
            return
        print(json.dumps(line, ensure_ascii=False), flush=True)

    pyatspi.Registry.registerEventListener(on_change, "object:property-change:accessible-value")
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


def main():
    if sys.argv[1] == "--values":
        return listen()
    pid = int(sys.argv[1])
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    app = find_application(pid, timeout)
    if app is None:
        print("the program did not appear on the accessibility bus", file=sys.stderr)
        return 2
    json.dump(walk(app), sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
