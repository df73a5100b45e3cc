#!/bin/sh
# Zoplin hook for Claude Code: posts the hook's JSON document (standard input) to the local Zoplin
# daemon. Usage: zoplin-hook.sh wait/start|wait/end|agent/blocked
#
# It must never harm the agent: nothing on standard output (Claude Code adds it to the prompt),
# exit status 0 whatever happens (2 would block the prompt), and a quick give-up when Zoplin is
# not running. The token never appears in a command line: curl reads the header from a file
# descriptor. Only curl is started; everything else is a shell builtin.
#
# On the user's own machine the hook talks to Zoplin only through the socket beside the token, in
# a directory no other user can enter: after a crash another user's program may listen on the
# loopback port, and it must never see the token or a prompt. A remote machine (ZOPLIN_REMOTE=1)
# reaches Zoplin through the SSH forward of the port.

drain() { cat >/dev/null 2>&1; }

case $1 in
  wait/start | wait/end | agent/blocked) endpoint=$1 ;;
  *) drain; exit 0 ;;
esac

# The token file beside the script: ~/.zoplin, ~/.zoplin-dev or the remote machine's copy.
case $0 in
  */*) dir=${0%/*} ;;
  *) dir=. ;;
esac
token=
{ read -r token <"$dir/daemon_token"; } 2>/dev/null
case $token in
  '' | *[!0-9a-f]*) drain; exit 0 ;;
esac

if [ "${ZOPLIN_REMOTE:-}" = 1 ]; then
  port=${ZOPLIN_PORT:-4242}
  case $port in
    '' | *[!0-9]*) port=4242 ;;
  esac
  base=http://127.0.0.1:$port
  socket=
else
  # Relative, so that a long home directory still fits a socket address.
  cd "$dir" 2>/dev/null && [ -S daemon.sock ] || { drain; exit 0; }
  base=http://localhost
  socket=./daemon.sock
fi

command -v curl >/dev/null 2>&1 || { drain; exit 0; }

# Percent-encodes a query value byte by byte; in a UTF-8 locale bash would take "?" for a whole
# character, so the C locale is set first.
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

query=
if [ "$endpoint" = wait/start ]; then
  if [ "${ZOPLIN_REMOTE:-}" = 1 ]; then
    query="?source=claude_code&remote=1"
  else
    query="?source=claude_code&ppid=$PPID"
    if [ -n "${TMUX:-}" ] && [ -n "${TMUX_PANE:-}" ]; then
      query="$query&tmux_socket=$(encode "${TMUX%%,*}")&tmux_pane=$(encode "$TMUX_PANE")"
    fi
  fi
fi

# --data-binary @- sends the document byte for byte; an empty Expect: stops curl from waiting for
# a 100 Continue on a long prompt; --noproxy keeps prompt and token off any proxy.
curl --silent --output /dev/null --noproxy '*' --connect-timeout 1 --max-time 2 \
  -H 'Content-Type: application/json' -H 'Expect:' -H @/dev/fd/3 ${socket:+--unix-socket "$socket"} \
  --data-binary @- "$base/$endpoint$query" >/dev/null 2>&1 3<<HEADER
x-zoplin-token: $token
HEADER
exit 0
