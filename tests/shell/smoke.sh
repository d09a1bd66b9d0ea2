#!/usr/bin/env bash
# Starts the real program under Xvfb, as a person would: on a folder, then on a picture.
# Usage: smoke.sh <pellucidora binary> <fixture folder>
set -euo pipefail
binary=$1
fixtures=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
cp -r "$fixtures" "$work/pictures"
folder=$(cd "$work/pictures" && pwd -P)
unset QT_QPA_PLATFORM

fail() { echo "FAIL: $*"; exit 1; }

# Waits for a window whose title is exactly $1; prints its id.
wait_for_title() {
    local title=$1 id
    for _ in $(seq 1 600); do
        for id in $(xdotool search --onlyvisible --name "^Pellucidora" 2>/dev/null); do
            [ "$(xdotool getwindowname "$id")" = "$title" ] && { echo "$id"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

# Sends keys to the window. There is no window manager: the window is given the focus by hand, which makes it
# the active window, so that its shortcuts work.
press() {
    local id=$1; shift
    for _ in $(seq 1 50); do
        xdotool windowfocus "$id" 2>/dev/null || true
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] && break
        sleep 0.1
    done
    xdotool key "$@"
}

# Ctrl+Q, then waits for the program to end; a key sent while the window still settles may be lost, so it is
# sent again while the window stays.
quit_program() {
    local id=$1 pid=$2
    for _ in $(seq 1 10); do
        xdotool getwindowname "$id" > /dev/null 2>&1 && press "$id" ctrl+q
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
            sleep 0.1
        done
    done
    if xdotool getwindowname "$id" > /dev/null 2>&1; then
        echo "the window is still open"
    else
        echo "the window has closed, but the process goes on"
        command -v gdb > /dev/null && gdb -p "$pid" -batch -ex "thread apply all bt" 2>/dev/null | grep -E '^(#|Thread)' | head -80
    fi
    kill -9 "$pid"; return 1
}

# The picture folder of the settings: browser mode, titled with the folder; closing stores the settings.
conf=$XDG_CONFIG_HOME/Pellucidora/Pellucidora.conf
mkdir -p "$(dirname "$conf")"
printf '[General]\nPictureDirectory=%s\n' "$folder" > "$conf"
"$binary" &
pid=$!
id=$(wait_for_title "Pellucidora: $folder") || fail "no window titled 'Pellucidora: $folder'"
quit_program "$id" "$pid" || fail "the program did not end on Ctrl+Q"
[ -f "$conf" ] || fail "no settings stored at $conf"
for key in PictureDirectory ShowPictureScalled WindowPosition WindowSize IconSortingMethod SlideShowJumpDelay \
           AutoSaveImage Keywords; do
    grep -q "^$key=" "$conf" || fail "setting $key not stored"
done
grep -q '^WindowSize=@Size(1000 800)' "$conf" || fail "window size not stored: $(grep WindowSize "$conf")"
grep -qx "PictureDirectory=$folder" "$conf" || fail "picture folder not kept: $(grep PictureDirectory "$conf")"

# A picture: picture mode shows it, titled with its path; Space steps to the next one (in name order).
sed -i 's/^IconSortingMethod=.*/IconSortingMethod=1/' "$conf"
"$binary" "$folder/alpine.jpg" &
pid=$!
id=$(wait_for_title "Pellucidora: $folder/alpine.jpg") || fail "the picture's title never showed"
press "$id" space
wait_for_title "Pellucidora: $folder/beach.jpg" > /dev/null || fail "Space did not step to the next picture"
quit_program "$id" "$pid" || fail "the program did not end on Ctrl+Q"
echo "smoke test passed"
