#!/bin/sh
# Zoplin notify program for the Codex CLI: tells the local Zoplin daemon that a turn finished.
# Codex passes one JSON document as the last argument; only its working directory is used.
#
# Like the Claude Code hook it prints nothing, always exits 0 and gives up quickly when Zoplin is
# not running; the token never appears in a command line. Codex runs on the user's machine: the
# daemon is reached only through the socket beside the token (see zoplin-hook.sh), never through
# the loopback port, which another user's program may hold after a crash.

case $0 in
  */*) dir=${0%/*} ;;
  *) dir=. ;;
esac
token=
{ read -r token <"$dir/daemon_token"; } 2>/dev/null
case $token in
  '' | *[!0-9a-f]*) exit 0 ;;
esac

command -v curl >/dev/null 2>&1 || exit 0

# The "cwd" member of the document; an escaped character in it (or no member) falls back to the
# directory Codex started us in.
doc=
for arg in "$@"; do doc=$arg; done
cwd=
case $doc in
  *'"cwd":"'* | *'"cwd": "'*)
    rest=${doc#*\"cwd\":}
    rest=${rest# }
    rest=${rest#\"}
    cwd=${rest%%\"*}
    ;;
esac
case $cwd in
  '' | *\\*) cwd=$PWD ;;
esac

# Byte by byte: in a UTF-8 locale bash would take "?" for a whole character.
LC_ALL=C
export LC_ALL
encode() {
  rest=$1
  out=
  while [ -n "$rest" ]; do
    c=${rest%"${rest#?}"}
    rest=${rest#?}
    case $c in
      [A-Za-z0-9._~/-]) out=$out$c ;;
      *) out=$out$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}

query="source=codex&cwd=$(encode "$cwd")&ppid=$PPID"
# Relative, so that a long home directory still fits a socket address.
cd "$dir" 2>/dev/null && [ -S daemon.sock ] || exit 0
curl --silent --output /dev/null --noproxy '*' --connect-timeout 1 --max-time 2 \
  -H 'Expect:' -H @/dev/fd/3 --data-binary '' --unix-socket ./daemon.sock \
  "http://localhost/agent/ready?$query" \
  </dev/null >/dev/null 2>&1 3<<HEADER
x-zoplin-token: $token
HEADER
exit 0
