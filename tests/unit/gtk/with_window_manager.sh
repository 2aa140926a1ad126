#!/bin/sh
# Runs a command on the current X display with openbox managing it (so that
# window activation, minimizing and close requests behave as on a desktop),
# then stops the window manager it started.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
i=0
while [ $i -lt 100 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  sleep 0.05
  i=$((i + 1))
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
