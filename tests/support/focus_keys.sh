# Keys to a control or a menu item by its name, for the scripts that drive the program on a
# virtual display (sourced by support/xvfb_session.h's prelude and by scripts/sanitize-session.sh).
# What holds the focus first, or which item a menu opens on, differs on a busy machine: a control
# or an item is reached by pressing a key until the program says that it holds the focus or is
# chosen, never by a count of keys. The program says so in $OUT/active, written by its focus
# report (support/focus_report.h): "<window title> | focus: <class> <name>", and
# " | popup: <class> <chosen item>" while a menu is open. Each wait lasts $STEP seconds at most.
: "${STEP:=120}"

focus_report() { cat "$OUT/active" 2>/dev/null; }
# The focused list's or tree's current item, as the report's second file tells it; whether it
# matches the case pattern $1 ("trip | row 41 of 41 | shown | top *").
view_report() { cat "$OUT/active.view" 2>/dev/null; }
view_is() { case "$(view_report)" in $1) return 0;; esac; return 1; }
# Whether the window that takes keys has a title that begins with $1; whether a menu is open.
active_is() { case "$(focus_report)" in "$1"*) return 0;; esac; return 1; }
menu_open() { case "$(focus_report)" in *" | popup: "*) return 0;; esac; return 1; }
# Whether the control named $1 holds the focus; whether the open menu's chosen item is $1.
has_focus() {
  local r
  r=$(focus_report)
  case "$r" in *" | focus: "*) ;; *) return 1;; esac
  r=${r#* | focus: }
  r=${r#* }
  [ "${r%% | popup: *}" = "$1" ]
}
item_chosen() {
  local r
  r=$(focus_report)
  case "$r" in *" | popup: "*) ;; *) return 1;; esac
  r=${r#* | popup: }
  [ "${r#* }" = "$1" ]
}
# Presses the key $3 until the test $1 holds for $2, each press once the one before has moved
# the focus or the choice. A key that moved nothing for $QUIET seconds is pressed again, as a
# user would: a Tab that comes while a completion list opens late is dropped by the list. The
# keys used here go round (Tab, a menu's arrows), so a slow press taken twice is only passed by.
: "${QUIET:=15}"
press_until() {
  local end=$((SECONDS + STEP)) before again
  until "$1" "$2"; do
    [ $SECONDS -lt $end ] || { echo "$3 never reached $2; keys went to: $(focus_report)" >&2; return 1; }
    before=$(focus_report)
    xdotool key --clearmodifiers "$3"
    again=$((SECONDS + QUIET))
    until [ "$(focus_report)" != "$before" ] || [ $SECONDS -ge $again ]; do
      sleep 0.02
    done
  done
}
# Tab (or the key $2) until the control named $1 holds the focus.
focus_on() { press_until has_focus "$1" "${2:-Tab}"; }
# Up (or the key $2) in the open menu until its item $1 is chosen.
choose_item() { press_until item_chosen "$1" "${2:-Up}"; }
