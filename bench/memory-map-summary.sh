#!/usr/bin/env bash
# Where a running process's resident memory lies, from /proc/PID/smaps, in MB (one decimal):
# shared objects, the program's own file, the main heap, anonymous mappings of 1 MB and more
# (the viewer gives each block from 1 MB up a mapping of its own: a picture, a screen-size copy,
# a buffer; the kernel joins neighbouring ones, and another thread's heap is one such mapping;
# those with at least 0.5 MB resident are listed with their sizes), the smaller anonymous
# mappings (stacks), shared memory (the window system's images) and the rest (other files:
# fonts, locale data).
#
#   bench/memory-map-summary.sh PID
set -euo pipefail
pid=${1:?PID}
exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
awk -v exe="$exe" '
function flush() {
  if (name == "") return
  kb = rss
  if (name ~ /\.so/) libs += kb
  else if (name == exe) prog += kb
  else if (name == "[heap]") heap += kb
  else if (name ~ /^\/(dev\/shm|memfd:|SYSV)/ || name ~ /SYSV|memfd:|\/dev\/shm/) shm += kb
  else if (name == "[anon]") {
    if (size >= 1024) { big += kb; nbig++; bigs[nbig] = size " " kb }
    else small += kb
  } else if (name ~ /^\[stack/) small += kb
  else other += kb
  total += kb
}
/^[0-9a-f]+-[0-9a-f]+ / {
  flush()
  split($1, r, "-")
  name = (NF >= 6) ? $6 : "[anon]"
  for (i = 7; i <= NF; i++) name = name " " $i
  size = 0; rss = 0
  next
}
/^Size:/ { size = $2 }
/^Rss:/ { rss = $2 }
END {
  flush()
  printf "total %.1f | shared objects %.1f | program %.1f | heap %.1f | large blocks %.1f (%d) | small anonymous %.1f | shared memory %.1f | other %.1f\n",
    total / 1024, libs / 1024, prog / 1024, heap / 1024, big / 1024, nbig, small / 1024, shm / 1024, other / 1024
  line = "large blocks (size/resident MB):"
  for (i = 1; i <= nbig; i++) {
    split(bigs[i], v, " ")
    if (v[2] >= 512) line = line sprintf(" %.1f/%.1f", v[1] / 1024, v[2] / 1024)
  }
  print line
}' "/proc/$pid/smaps"
