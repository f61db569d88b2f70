#!/bin/sh
# Runs a Windows test program under Wine with a Squid proxy of its own on
# 127.0.0.1: with_squid.sh WINEPREFIX WINE_RUN PROGRAM [ARGS...]. Squid runs
# in the foreground as this script's child, with a configuration, cache and
# logs in a temporary folder, and is stopped when the program ends. The
# program learns the proxy's port from TALLEMOR_TEST_PROXY_PORT. The prefix
# is the proxy suites' own: they change the current user's proxy settings,
# which no other suite must see.
set -eu
prefix=$1
wine_run=$2
shift 2
export TALLEMOR_WINEPREFIX="$prefix"
# The suites decide the environment's proxy variables themselves.
unset http_proxy https_proxy HTTPS_PROXY HTTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
case " $* " in
  *" --gtest_list_tests "*) exec "$wine_run" "$@" ;;
esac

dir=$(mktemp -d)
squid_pid=""
cleanup() {
  if [ -n "$squid_pid" ]; then
    kill "$squid_pid" 2>/dev/null || true
    wait "$squid_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
{
  echo "http_port 127.0.0.1:$port"
  echo "http_access allow all"
  # Squid refuses to run as root: it takes this user's rights once started.
  if [ "$(id -u)" -eq 0 ]; then echo "cache_effective_user nobody"; fi
  echo "visible_hostname tallemor-test-proxy"
  echo "pid_filename $dir/squid.pid"
  echo "cache_log $dir/cache.log"
  echo "access_log stdio:$dir/access.log"
  echo "cache_store_log none"
  echo "coredump_dir $dir"
  echo "netdb_filename none"
  echo "cache deny all"
  # A connection to an origin kept open would hold up the origin's shutdown.
  echo "server_persistent_connections off"
  echo "cache_mem 8 MB"
  echo "icp_port 0"
  echo "htcp_port 0"
  echo "pinger_enable off"
  echo "logfile_rotate 0"
  echo "shutdown_lifetime 0 seconds"
  # The suites' origins are addresses; no name is ever looked up outside.
  echo "dns_nameservers 127.0.0.1"
} > "$dir/squid.conf"
if [ "$(id -u)" -eq 0 ]; then chown nobody "$dir"; fi

squid -N -f "$dir/squid.conf" </dev/null >"$dir/squid.out" 2>&1 &
squid_pid=$!
ready=""
for _ in $(seq 300); do
  if grep -q "Accepting HTTP Socket connections" "$dir/cache.log" 2>/dev/null; then ready=1; break; fi
  kill -0 "$squid_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "with_squid.sh: Squid did not start on 127.0.0.1:$port" >&2
  cat "$dir/squid.out" "$dir/cache.log" >&2 2>/dev/null || true
  exit 1
fi

export TALLEMOR_TEST_PROXY_PORT="$port"
status=0
"$wine_run" "$@" || status=$?
exit "$status"
