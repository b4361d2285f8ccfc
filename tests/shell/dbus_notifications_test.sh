#!/usr/bin/env bash
# The real application on a real session bus: with a stand-in notification
# service it sends one Notify for a Codex window at 92 % (the 90 % threshold,
# with the reset time); without any service, or without a session bus, it runs
# on and says so once on standard error.
#
#   tests/shell/dbus_notifications_test.sh BRIMVALE   (exit 77: skipped)
set -euo pipefail

app=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v dbus-run-session >/dev/null; then
  echo "SKIPPED: dbus-run-session is missing (Debian package dbus; scripts/bootstrap installs it)"
  exit 77
fi
if ! /usr/bin/python3 -c 'import dbus_next' 2>/dev/null; then
  echo "FAILED: python3-dbus-next is missing (scripts/bootstrap installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home/.config/Brimvale" "$home/.codex/sessions/2026/01/01"
cat >"$home/.config/Brimvale/defaults.json" <<JSON
{"aiConnections": [{"id": "T1", "source": "codex", "name": "Codex", "colorHex": "10A37F",
  "metricKey": "session", "iconKey": "app"}]}
JSON
now=$(date -u +%Y-%m-%dT%H:%M:%S.000Z)
reset=$(($(date +%s) + 7200))
printf '{"timestamp":"%s","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{"primary":{"used_percent":92,"window_minutes":300,"resets_at":%s}}}}\n' \
  "$now" "$reset" >"$home/.codex/sessions/2026/01/01/rollout.jsonl"
clock=$(date -d "@$reset" +%H:%M)
[[ $(date -d "@$reset" +%F) == $(date +%F) ]] || clock="내일 $clock"
expected="GPT 5 Hour 90 % — ${clock}에 초기화"

export QT_QPA_PLATFORM=offscreen
export here app home work
dbus-run-session -- bash -euo pipefail -c '
  /usr/bin/python3 "$here/notification_server.py" "$work/calls" "$work/ready" &
  server=$!
  for _ in $(seq 100); do [[ -e $work/ready ]] && break; sleep 0.1; done
  "$app" --home "$home" >"$work/out1" 2>"$work/err1" &
  pid=$!
  for _ in $(seq 600); do [[ -s $work/calls ]] && break; sleep 0.1; done
  kill "$pid" "$server"; wait "$pid" "$server" 2>/dev/null || true
'
if [[ ! -s $work/calls ]]; then
  echo "FAILED: no Notify call arrived; stderr of brimvale:" >&2
  cat "$work/err1" >&2
  exit 1
fi
calls=$(wc -l <"$work/calls")
summary=$(/usr/bin/python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["summary"])' "$work/calls")
app_name=$(/usr/bin/python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["app_name"])' "$work/calls")
[[ $calls == 1 ]] || { echo "FAILED: $calls Notify calls, expected 1" >&2; cat "$work/calls" >&2; exit 1; }
[[ $summary == "$expected" ]] || { echo "FAILED: summary '$summary', expected '$expected'" >&2; exit 1; }
[[ $app_name == Brimvale ]] || { echo "FAILED: app_name '$app_name'" >&2; exit 1; }
if grep -q "notification service" "$work/err1"; then
  echo "FAILED: warned about a missing service although one ran" >&2
  exit 1
fi

# Nobody serves the name: the application runs on and says so once.
rm -f "$home/.local/share/Brimvale/notification-state.json"
dbus-run-session -- bash -euo pipefail -c '
  "$app" --home "$home" >"$work/out2" 2>"$work/err2" &
  pid=$!
  state=$home/.local/share/Brimvale/notification-state.json
  for _ in $(seq 600); do [[ -s $state ]] && break; sleep 0.1; done
  sleep 1  # the failed call comes back asynchronously
  kill -0 "$pid"  # still running
  kill "$pid"; wait "$pid" 2>/dev/null || true
'
warnings=$(grep -c "no desktop notification service" "$work/err2" || true)
[[ $warnings == 1 ]] || { echo "FAILED: $warnings warnings, expected 1" >&2; cat "$work/err2" >&2; exit 1; }

# No session bus at all (an address no bus can have, so none is started
# either): the same.
rm -f "$home/.local/share/Brimvale/notification-state.json"
DBUS_SESSION_BUS_ADDRESS=disabled: "$app" --home "$home" >"$work/out3" 2>"$work/err3" &
pid=$!
state=$home/.local/share/Brimvale/notification-state.json
for _ in $(seq 600); do [[ -s $state ]] && break; sleep 0.1; done
kill -0 "$pid"  # still running
kill "$pid"
wait "$pid" 2>/dev/null || true
warnings=$(grep -c "no desktop notification service" "$work/err3" || true)
[[ $warnings == 1 ]] || { echo "FAILED: without a bus $warnings warnings, expected 1" >&2; cat "$work/err3" >&2; exit 1; }
echo "ok: one Notify ('$summary'); without a service or a bus one line on stderr"
