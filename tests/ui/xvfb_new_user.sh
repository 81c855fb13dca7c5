#!/usr/bin/env bash
# Plays Zelvar as a new user would, in a real X window under Xvfb with synthetic mouse input
# (xdotool): the home page comes first, New battle opens a game, the first click on the fresh
# board acts, Back returns home and the continue button is there. Then the first click is tried
# again on fresh installations with a plain click, 30 ms and 100 ms presses, with and without
# pointer moves before it, and the count of clicks that acted is printed.
#   tests/ui/xvfb_new_user.sh [TRIES_PER_VARIANT]     (needs xvfb-run and xdotool)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ZELVAR_BUILD_DIR:-$here/build}"
app="$build/src/app/zelvar"
tries="${1:-2}"
[ -x "$app" ] || { echo "build the game first: scripts/build --target zelvar" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "xdotool is missing (apt-get install xdotool)" >&2; exit 2; }

if [ -z "${ZELVAR_IN_XVFB:-}" ]; then
  export ZELVAR_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work="$(mktemp -d)"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# Starts the game on a fresh installation; its probe lines go to $work/log.
start_game() {
  local home="$work/home-$1"
  mkdir -p "$home"
  : >"$work/log"
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    ZELVAR_API_BASE_URL="https://127.0.0.1:9" ZELVAR_PROBE=geometry \
    "$app" >"$work/log" 2>"$work/err" &
  pid=$!
}
stop_game() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""; }

# Waits (20 s, or the given tenths of a second) for a probe line matching the pattern; prints it.
wait_line() {
  local pattern="$1" line
  for _ in $(seq "${2:-200}"); do
    line="$(grep -E "$pattern" "$work/log" | tail -1 || true)"
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.1
  done
  echo "timed out waiting for: $pattern" >&2
  tail -5 "$work/log" >&2
  tail -20 "$work/err" >&2
  return 1
}
# The window position of a named item in the latest probe line.
pos() { grep -E '^geometry' "$work/log" | tail -1 | tr ' ' '\n' | grep "^$1=" | cut -d= -f2 | tr ',' ' '; }
click_at() { xdotool mousemove --sync $1 $2 click 1; }

echo "== a new user's first session"
start_game session
wait_line '^geometry depth=1 .*newBattleButton' >/dev/null
echo "home page first: ok"
click_at $(pos newBattleButton)
wait_line '^geometry depth=2 .*mineBoard' >/dev/null
sleep 0.5
echo "New battle opens a game: ok"
click_at $(pos mineBoard)
wait_line 'gameState=1' >/dev/null
echo "the first click on the fresh board acts: ok"
click_at $(pos backButton)
wait_line '^geometry depth=1 .*continue=1.*continueButton=' >/dev/null
echo "Back returns home, and the continue button is there: ok"
stop_game

echo "== first clicks on fresh game pages"
acted=0
total=0
for variant in plain press30 press100 moved-plain moved-press100; do
  for n in $(seq "$tries"); do
    start_game "$variant-$n"
    wait_line '^geometry depth=1 .*newBattleButton' >/dev/null
    click_at $(pos newBattleButton)
    wait_line '^geometry depth=2 .*mineBoard' >/dev/null
    sleep 1
    read -r x y <<<"$(pos mineBoard)"
    case "$variant" in
      moved-*) for d in 40 30 20 10 0; do xdotool mousemove --sync $((x - d)) $((y - d)); sleep 0.05; done ;;
      *) xdotool mousemove --sync "$x" "$y" ;;
    esac
    case "$variant" in
      *plain) xdotool click 1 ;;
      *press30) xdotool mousedown 1; sleep 0.03; xdotool mouseup 1 ;;
      *press100) xdotool mousedown 1; sleep 0.1; xdotool mouseup 1 ;;
    esac
    total=$((total + 1))
    if wait_line 'gameState=[13]' 30 >/dev/null 2>&1; then
      acted=$((acted + 1))
    else
      echo "  $variant try $n: the first click was ignored"
    fi
    stop_game
  done
done
echo "first clicks that acted: $acted of $total"
[ "$acted" -eq "$total" ]
