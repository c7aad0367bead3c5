#!/usr/bin/env bash
# The offline demo: starts the demo service and opens CLIENT on it.
#   tools/demo-service/run-demo.sh CLIENT [CERT_DIR]
# CLIENT must be built for the demo host (VELORIN_SERVICE_HOST=localhost:8443,
# the default). The client trusts the demo CA only inside a mount namespace of
# its own, where a CA bundle that includes it is bind-mounted over the system
# bundle: nothing in the client weakens TLS, and no other program on the
# machine trusts the demo CA. Needs root, or unprivileged user namespaces.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
client="$(realpath "$1")"
certs="$(realpath -m "${2:-$here/../../build/demo-certs}")"
port=8443
"$here/make-certs.sh" "$certs"

python3 "$here/demo_service.py" --certs "$certs" --port "$port" >"$certs/service.log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
# Only a service of our own may answer on the demo port: if it cannot start
# (the port is busy), say why and stop rather than open the client anyway.
for _ in $(seq 1 100); do
  grep -q ready "$certs/service.log" && break
  kill -0 "$service" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q ready "$certs/service.log"; then
  echo "run-demo: the demo service did not start (it needs ports $port to $((port + 3))):" >&2
  cat "$certs/service.log" >&2
  exit 1
fi

ns=(unshare -m)
if [[ $(id -u) -ne 0 ]]; then ns=(unshare -rm); fi
"${ns[@]}" sh -c 'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt && shift && exec "$@"' \
  - "$certs/ca-bundle.crt" "$client"
