#!/bin/sh
# Stand-in browser for Wine's WineBrowser "Browsers" setting: appends the address it is given
# (its last argument) as one line to the file named first, and opens nothing.
log=$1
shift
printf '%s\n' "$*" >>"$log"
