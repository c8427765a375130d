#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh prefix of its own inside the build tree,
# so no test depends on the user's Wine set-up or on what another test left behind.
#   TAVIREL_WINE_PREFIX  name of the prefix (default: the program's base name)
#   TAVIREL_WINE_KEEP=1  keep a prefix that already exists instead of starting fresh
#   TAVIREL_WINE_SHARED=1  the prefix is shared by programs running at the same time: kept
#                        (as with KEEP), and its Wine server is left to end by itself
#   TAVIREL_WINE_PREPARE=1  only make the prefix (and the template), run nothing
#   TAVIREL_RESULTS_DIR  a folder the program sees as drive R: (for its test report)
set -u
exe=$1; shift
bindir=$(cd "$(dirname "$exe")" && pwd)
wineroot=${TAVIREL_WINE_ROOT:-$(dirname "$bindir")/wine}
name=${TAVIREL_WINE_PREFIX:-$(basename "$exe" .exe)}
template=$wineroot/.template
shared=${TAVIREL_WINE_SHARED:-0}
keep=${TAVIREL_WINE_KEEP:-$shared}
mkdir -p "$wineroot"

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
# Wine maps file names through the Unix locale: without UTF-8 every non-ASCII name is mangled.
case "${LC_ALL:-${LANG:-}}" in *UTF-8*|*utf8*) ;; *) export LC_ALL=C.UTF-8 ;; esac

# One template prefix per build tree, made once; the lock keeps parallel tests from racing.
(
  flock 9
  if [ ! -f "$template/.ready" ]; then
    rm -rf "$template"
    WINEPREFIX=$template wineboot -i >/dev/null 2>&1
    WINEPREFIX=$template wineserver -w
    touch "$template/.ready"
  fi
) 9>"$wineroot/.lock"

# The prefix, copied from the template; under a lock of its own, so that programs sharing a
# prefix make it once and never see it half made.
export WINEPREFIX=$wineroot/$name
(
  flock 9
  if [ "$keep" != 1 ] || [ ! -f "$WINEPREFIX/.copied" ]; then
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
    rm -rf "$WINEPREFIX"
    # Large files (the DLLs) are shared as hard links; anything Wine may rewrite is copied.
    cp -al "$template" "$WINEPREFIX"
    find "$WINEPREFIX" -type f \( -size -64k -o -name '*.reg' -o -name '*.ini' \) -print0 |
      while IFS= read -r -d '' f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done
    touch "$WINEPREFIX/.copied"
  fi
) 9>"$wineroot/.lock-$name"
[ "${TAVIREL_WINE_PREPARE:-0}" != 1 ] || exit 0

[ -z "${TAVIREL_RESULTS_DIR:-}" ] || ln -sfn "$TAVIREL_RESULTS_DIR" "$WINEPREFIX/dosdevices/r:"

wine "$exe" "$@"
rc=$?
# A shared prefix's server serves the others still running; it ends a few seconds after the last.
if [ "$shared" != 1 ]; then
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
fi
exit $rc
