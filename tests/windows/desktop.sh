#!/usr/bin/env bash
# The Windows desktop companions under Wine and Xvfb, driven from the X side with xdotool:
#
#   tests/windows/desktop.sh [PROGRAM.exe] OUTPUT_DIR
#
# PROGRAM is the desktop driver (tests/windows/desktop_driver.cpp, cross-built) or kopbalpot.exe
# in its program folder; without it the driver is built into OUTPUT_DIR first. In a fresh Wine
# prefix it checks that the start-up window "Kopbalpot" appears with the drawing's measures and
# colours, saves screenshots into OUTPUT_DIR, opens the site with the window's button and with a
# click on the tray icon (a stand-in browser records the address), closes the window with
# "✕ Sluiten" while the process lives on, and ends the process with "Stoppen" from the tray menu,
# which must give exit status 0. The driver also plays an Explorer restart and a server that
# never answers.
#
# Needs wine, xvfb-run, xdotool, xwininfo, xprop, ImageMagick (import, convert) and, to build the
# driver, g++-mingw-w64-x86-64-posix.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "gebruik: $0 [PROGRAMMA.exe] UITVOERMAP" >&2
    exit 2
fi
out=$(mkdir -p "${@: -1}" && realpath "${@: -1}")
if [[ $# -eq 1 ]]; then
    source_dir=$(realpath "$(dirname "$0")/../..")
    x86_64-w64-mingw32-g++-posix -std=gnu++20 -O1 -static -I "$source_dir/src" \
        "$source_dir/tests/windows/desktop_driver.cpp" "$source_dir/src/host/desktop_windows.cpp" \
        -lws2_32 -lgdi32 -lole32 -o "$out/desktop_driver.exe"
    set -- "$out/desktop_driver.exe" "$out"
fi
program=$(realpath "$1")

# A display of its own, so nothing else on the screen moves the pixels looked at below.
if [[ -z "${KP_DESKTOP_TEST_DISPLAY:-}" ]]; then
    export KP_DESKTOP_TEST_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

started=$SECONDS
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d /tmp/wine-desktop-test-XXXXXX)
export WINEPREFIX
pid=""
shot="$out/.screen.png"
cleanup() {
    for child in "$pid" "${holder_PID:-}"; do
        if [[ -n "$child" ]] && kill -0 "$child" 2>/dev/null; then kill "$child" 2>/dev/null || true; fi
    done
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$shot"
}
trap cleanup EXIT

fail() {
    echo "FOUT: $*" >&2
    import -window root "$out/failure.png" 2>/dev/null || true
    echo "(scherm: $out/failure.png, uitvoer van het programma: $out/program.log)" >&2
    exit 1
}

# ---- Pixels --------------------------------------------------------------------------------

screenshot() { import -window root "$shot"; }

# "W H X Y" of the pixels of exactly COLOUR inside REGION (WxH+X+Y) of the last screenshot, in
# screen coordinates; nothing when there are none.
colour_box() {
    local colour=$1 region=$2 count
    local rx=${region#*+}
    local ry=${rx#*+}
    rx=${rx%%+*}
    count=$(convert "$shot" -crop "$region" +repage -fill black +opaque "$colour" -fill white -opaque "$colour" \
        -format '%[fx:round(mean*w*h)]' info:)
    [[ "$count" -gt 0 ]] || return 0
    # A black border, so that trimming takes away black whatever colour the corners have.
    convert "$shot" -crop "$region" +repage -fill black +opaque "$colour" -fill white -opaque "$colour" \
        -bordercolor black -border 1 -trim -format '%w %h %X %Y' info: |
        { read -r w h x y; echo "$w $h $((rx + ${x#+} - 1)) $((ry + ${y#+} - 1))"; }
}

# Sets `box` to the box of COLOUR in REGION, checked against the WIDTH and HEIGHT given.
expect_box() {  # NAME COLOUR REGION [WIDTH] [HEIGHT]
    local name=$1 colour=$2 region=$3 width=${4:-} height=${5:-} w h
    box=$(colour_box "$colour" "$region")
    [[ -n "$box" ]] || fail "$name ($colour) niet gevonden"
    read -r w h _ _ <<<"$box"
    [[ -z "$width" || "$w" -eq "$width" ]] || fail "$name is $w pixels breed, verwacht $width"
    [[ -z "$height" || "$h" -eq "$height" ]] || fail "$name is $h pixels hoog, verwacht $height"
}

click_centre() {  # BOX [BUTTON]
    read -r w h x y <<<"$1"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click "${2:-1}"
}

wait_until() {  # SECONDS COMMAND...: true as soon as COMMAND succeeds
    local limit=$(($1 * 5))
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
window_named() { xdotool search --onlyvisible --name "$1" | head -1; }
# The X window's place on the screen as "WxH+X+Y".
geometry() {
    xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ {x = $2} /Absolute upper-left Y/ {y = $2}
                                 /Width/ {w = $2} /Height/ {h = $2} END {gsub(/ /, "", x); gsub(/ /, "", y);
                                 printf "%dx%d+%d+%d\n", w, h, x, y}'
}
alive() { kill -0 "$pid" 2>/dev/null; }
opened_count() {
    local n
    n=$(grep -c . "$opened" 2>/dev/null) || true
    echo "${n:-0}"
}
opened_more_than() { [[ $(opened_count) -gt $1 ]]; }

# ---- The prefix ----------------------------------------------------------------------------

# Creating the prefix takes most of the run; the addresses the program opens go to a stand-in
# browser that writes them down.
wine reg add 'HKCR\http\shell\open\command' /ve /d '"C:\windows\system32\cmd.exe" /c C:\record-address.bat "%1"' /f \
    >/dev/null 2>&1 || fail "Wine-prefix niet gemaakt"
printf '@echo %%~1>>C:\\opened.txt\r\n' >"$WINEPREFIX/drive_c/record-address.bat"
opened="$WINEPREFIX/drive_c/opened.txt"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cd "$(dirname "$program")"
driver=yes
[[ "$(basename "$program")" == kopbalpot.exe ]] && driver=no
if [[ $driver == no ]]; then
    PORT=$port HOST=127.0.0.1 wine "$program" >"$out/program.log" 2>&1 &
else
    wine "$program" "$port" >"$out/program.log" 2>&1 &
fi
pid=$!

# ---- The start-up window -------------------------------------------------------------------

wait_until 40 visible '^Kopbalpot$' || fail "geen venster \"Kopbalpot\" na 40 s"
sleep 1  # its first paint
screenshot

window=$(window_named '^Kopbalpot$')
all=$(geometry "$window")
convert "$shot" -crop "$all" +repage "$out/startup-window.png"
cp "$shot" "$out/screen.png"

# What Wine tells the X server: a client area of exactly 420 x 310 that cannot be resized, and
# above other windows.
hints=$(xprop -id "$window" WM_NORMAL_HINTS _NET_WM_STATE)
grep -q "minimum size: 420 by 310" <<<"$hints" && grep -q "maximum size: 420 by 310" <<<"$hints" ||
    fail "het venster is niet vast 420 x 310: $hints"
grep -q "_NET_WM_STATE_ABOVE" <<<"$hints" || fail "het venster staat niet altijd bovenaan: $hints"

# The header band spans the client area's full width and marks its top left corner. Wine draws at
# 96 dpi, so every measure is the drawing's own; thin probes keep anti-aliased text out.
expect_box "kopband" '#1a5c2e' "$all" 420
read -r _ _ cx cy <<<"$box"
client="420x310+$cx+$cy"
expect_box "kopband" '#1a5c2e' "1x310+$((cx + 2))+$cy" 1 54
expect_box "knoppenbalk" '#f5f5f5' "1x310+$((cx + 2))+$cy" 1
read -r _ bh _ by <<<"$box"
[[ $((by + bh)) -eq $((cy + 310)) ]] || fail "de knoppenbalk eindigt niet onderaan de 310 pixels"
expect_box "knoppenbalk" '#f5f5f5' "420x1+$cx+$((by + 2))" 420
# Left of the tips' text, the column meets the rule and the tips box.
expect_box "grijze lijn" '#e0e0e0' "1x310+$((cx + 20))+$cy" 1 1
read -r _ _ _ rule_y <<<"$box"
expect_box "grijze lijn" '#e0e0e0' "420x1+$cx+$rule_y" 384
expect_box "lichtgroen tipsvak" '#e8f5e9' "1x310+$((cx + 20))+$cy" 1
read -r _ _ _ tips_y <<<"$box"
[[ $((tips_y - rule_y - 1)) -eq 8 ]] || fail "tussen lijn en tipsvak $((tips_y - rule_y - 1)) pixels, verwacht 8"
expect_box "lichtgroen tipsvak" '#e8f5e9' "420x1+$cx+$((tips_y + 2))" 384
expect_box "rode wachtwoordregel" '#c0392b' "$client"
buttons="420x${bh}+$cx+$by"
expect_box "knop Website openen" '#1a5c2e' "$buttons"
site_button=$box
expect_box "knop Admin openen" '#2c5f8a' "$buttons"
admin_button=$box
expect_box "knop Sluiten" '#888888' "$buttons"
close_button=$box
read -r sw _ sx _ <<<"$site_button"
read -r aw _ ax _ <<<"$admin_button"
read -r _ _ kx _ <<<"$close_button"
[[ $((ax - sx - sw)) -eq 6 && $((kx - ax - aw)) -eq 6 ]] || fail "de knoppen staan niet 6 pixels uit elkaar"

# Held down, a button turns green; let go outside, it does nothing.
read -r w h x y <<<"$admin_button"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) mousedown 1
sleep 0.5
screenshot
expect_box "ingedrukte knop" '#2d8a4e' "$buttons"
[[ "$box" == "$admin_button" ]] || fail "ingedrukt kleurde $box, niet de knop ($admin_button)"
xdotool mousemove $((cx + 10)) $((cy + 100)) mouseup 1

click_centre "$site_button"
wait_until 10 opened_more_than 0 || fail "\"Website openen\" opende geen adres"
[[ $(opened_count) -eq 1 ]] && grep -q ":$port/\s*$" "$opened" || fail "geopend: $(cat "$opened")"

click_centre "$close_button"
window_gone() { ! visible '^Kopbalpot$'; }
wait_until 10 window_gone || fail "het venster bleef na \"Sluiten\""
alive || fail "het proces eindigde met het venster"

# ---- The tray icon -------------------------------------------------------------------------

# Without an X tray Wine shows the icons in a small window of its own.
wait_until 10 visible '^Wine System Tray$' || fail "geen systeemvak van Wine"
tray=$(geometry "$(window_named '^Wine System Tray$')")
screenshot
# The driver has no icon file, so its icon is the dark green square.
if [[ $driver == yes ]]; then expect_box "donkergroen vierkant in het systeemvak" '#1e6432' "$tray"; fi
# Ours is the only icon: the first square place, at the left.
IFS='x+' read -r _ th tx ty <<<"$tray"
icon="$th $th $tx $ty"

before=$(opened_count)
click_centre "$icon"
wait_until 10 opened_more_than "$before" || fail "een klik op het icoon opende de site niet"
tail -1 "$opened" | grep -q ":$port/\s*$" || fail "het icoon opende $(tail -1 "$opened")"

# After a restart Explorer knows no icons and says so to every window: ours comes back.
if [[ $driver == yes ]]; then
    wine "$program" --explorer-restarted || fail "de herstart van Explorer niet nagespeeld (status $?)"
    green_icon_back() {
        visible '^Wine System Tray$' || return 1
        screenshot
        [[ -n "$(colour_box '#1e6432' "$(geometry "$(window_named '^Wine System Tray$')")")" ]]
    }
    wait_until 10 green_icon_back || fail "na een herstart van Explorer kwam het icoon niet terug"
    IFS='x+' read -r _ th tx ty <<<"$(geometry "$(window_named '^Wine System Tray$')")"
    icon="$th $th $tx $ty"
fi

# The menu is a new window without a name, the tallest one (the icon's tooltip is another);
# "Stoppen" is its last item.
unnamed_before=$(xdotool search --onlyvisible --name '^$' | sort)
new_unnamed() { comm -13 <(echo "$unnamed_before") <(xdotool search --onlyvisible --name '^$' | sort); }
click_centre "$icon" 3
menu_shown() { [[ -n "$(new_unnamed)" ]]; }
wait_until 10 menu_shown || fail "rechtsklik op het icoon toonde geen menu"
sleep 0.5
menu=$(for id in $(new_unnamed); do geometry "$id"; done | sort -t x -k2 -n | tail -1)
import -window root "$out/tray-menu.png"
IFS='x+' read -r mw mh mx my <<<"$menu"
xdotool mousemove $((mx + mw / 2)) $((my + mh - 10)) click 1

ended() { ! alive; }
wait_until 10 ended || fail "\"Stoppen\" beëindigde het proces niet"
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || fail "\"Stoppen\" gaf afsluitstatus $status"

# ---- Without a server ----------------------------------------------------------------------

# The window waits for the port: 40 refused attempts with their pauses, about 10 s under Wine
# (Windows itself retries a refused connection, so there the attempts run into their time-out).
if [[ $driver == yes ]]; then
    # A port bound but not listening refuses every connection, and no other program on the
    # machine can start listening there meanwhile.
    coproc holder { python3 -c 'import socket, time; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True); time.sleep(60)'; }
    read -r refusing <&"${holder[0]}"
    wait_from=$SECONDS
    wine "$program" "$refusing" --unreachable >>"$out/program.log" 2>&1 &
    pid=$!
    wait_until 40 visible '^Kopbalpot$' || fail "geen venster zonder server na 40 s"
    waited=$((SECONDS - wait_from))
    ((waited >= 9 && waited <= 25)) || fail "zonder server kwam het venster na $waited s, verwacht ongeveer 10"
    sleep 1
    screenshot
    all=$(geometry "$(window_named '^Kopbalpot$')")
    convert "$shot" -crop "$all" +repage "$out/startup-window-unreachable.png"
    expect_box "knop Sluiten" '#888888' "$all"
fi

echo "desktop.sh: venster, knoppen en systeemvak in orde ($((SECONDS - started)) s); schermafdrukken in $out"
