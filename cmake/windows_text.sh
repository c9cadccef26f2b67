#!/bin/sh
# windows_text.sh IN OUT: a text as every Notepad reads it, UTF-8 with a
# byte-order mark and CRLF line ends.
set -e
printf '\357\273\277' > "$2"
sed 's/$/\r/' "$1" >> "$2"
