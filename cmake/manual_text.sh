#!/bin/sh
# manual_text.sh GROFF MANUAL OUT: the manual as text that every Notepad reads,
# rendered with its Japanese read as UTF-8 (groff -k), then saved as UTF-8
# with a byte-order mark and CRLF line ends.
set -e
"$1" -k -mandoc -Tutf8 -P-c -P-b -P-o -P-u "$2" > "$3.lf"
printf '\357\273\277' > "$3"
sed 's/$/\r/' "$3.lf" >> "$3"
rm -f "$3.lf"
