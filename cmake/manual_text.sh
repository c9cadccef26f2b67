#!/bin/sh
# manual_text.sh MANUAL OUT: the manual as text that every Notepad reads,
# rendered with its Japanese read as UTF-8 (groff -k), then saved as UTF-8
# with a byte-order mark and CRLF line ends.
set -e
groff -k -mandoc -Tutf8 -P-c -P-b -P-o -P-u "$1" > "$2.lf"
printf '\357\273\277' > "$2"
sed 's/$/\r/' "$2.lf" >> "$2"
rm -f "$2.lf"
