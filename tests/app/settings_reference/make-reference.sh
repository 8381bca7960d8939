#!/usr/bin/env bash
# Makes the settings file that the settings tests compare the writer with, and its listing by an
# independent reader of the component stream: Free Pascal's ObjectBinaryToText. Run it after a
# change to the settings file's format, from a built tree (build/ unless BUILD says otherwise);
# it needs Free Pascal (`scripts/install-deps.sh --reference`).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/tpf2txt.pas" <<'PAS'
program tpf2txt;
{$mode objfpc}
uses Classes, SysUtils;
var i: TFileStream; o: THandleStream;
begin
  i := TFileStream.Create(ParamStr(1), fmOpenRead);
  o := THandleStream.Create(StdOutputHandle);
  ObjectBinaryToText(i, o);
  o.Free; i.Free;
end.
PAS
(cd "$work" && fpc -O1 tpf2txt.pas >/dev/null)
PLINDER_SETTINGS_REFERENCE="$work" QT_QPA_PLATFORM=offscreen \
  "$build/bin/test_app" --gtest_filter=SettingsFile.WritesTheReferenceFileWhenAsked >/dev/null
"$work/tpf2txt" "$work/KVPLSettings.db" >"$work/KVPLSettings.txt"
cp "$work/KVPLSettings.db" "$work/KVPLSettings.txt" "$here/"
echo "wrote $here/KVPLSettings.db and KVPLSettings.txt"
