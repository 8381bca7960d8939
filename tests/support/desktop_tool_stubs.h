// Stand-ins for the desktops' settings tools, for tests that must not touch the real desktop:
// put first on PATH, with STUB naming their folder, they keep their settings in files there and
// record every call.
#pragma once

#include "support/qt_app.h"

#include <QFile>
#include <QString>

namespace plindertest {

// Both stubs append each call to $STUB/calls as one line: the program and its arguments, each
// in brackets. gsettings keeps a key's printed value in $STUB/gsettings-state/SCHEMA/KEY;
// xfconf-query a property's values, one a line, in $STUB/xfconf-state/PROPERTY (slashes made
// dots) and answers -l with $STUB/xfconf-list.
inline constexpr const char* kGsettingsStub = R"sh(#!/bin/sh
line="[gsettings]"; for a in "$@"; do line="$line [$a]"; done; echo "$line" >>"$STUB/calls"
case "$1" in
get) f="$STUB/gsettings-state/$2/$3"; [ -f "$f" ] || exit 1; cat "$f" ;;
set) mkdir -p "$STUB/gsettings-state/$2" && printf '%s\n' "$4" >"$STUB/gsettings-state/$2/$3" ;;
*) exit 1 ;;
esac
)sh";

inline constexpr const char* kXfconfStub = R"sh(#!/bin/sh
line="[xfconf-query]"; for a in "$@"; do line="$line [$a]"; done; echo "$line" >>"$STUB/calls"
[ "$1 $2" = "-c xfce4-desktop" ] || exit 1
shift 2
case "$1" in
-l) cat "$STUB/xfconf-list" ;;
-p) f="$STUB/xfconf-state/$(printf '%s' "$2" | tr / .)"; shift 2
    if [ $# -eq 0 ]; then [ -f "$f" ] || exit 1; cat "$f"; exit 0; fi
    mkdir -p "$STUB/xfconf-state"; : >"$f"
    while [ $# -gt 0 ]; do [ "$1" = -s ] && printf '%s\n' "$2" >>"$f"; shift; done ;;
*) exit 1 ;;
esac
)sh";

// Writes both stubs into folder, ready to run.
inline void WriteDesktopToolStubs(const QString& folder)
{
    for (const auto& [name, script] : {std::pair{"gsettings", kGsettingsStub}, std::pair{"xfconf-query", kXfconfStub}}) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name);
        WriteFile(path, script);
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
}

}  // namespace plindertest
