#!/usr/bin/env bash
# Generates the demo service's certificates into OUT_DIR (default: ./certs):
#   ca.crt/ca.key                 the demo CA, trusted only by the tests' own
#                                 mount namespace (see run-in-trust-namespace.sh)
#   server.crt/server.key         localhost, 127.0.0.1, ::1, signed by the demo CA
#   expired.crt/.key              the same names, validity over in 2020
#   wrong-name.crt/.key           signed by the demo CA for a name that is not ours
#   unknown-ca.crt/.key           localhost, signed by a CA that nobody trusts
#   ca-bundle.crt                 the system bundle plus the demo CA
# Keys live only in the build folder; nothing here is committed. A second run
# with every file present does nothing.
set -euo pipefail
out="${1:-certs}"
mkdir -p "$out"
cd "$out"
if [[ -s ca-bundle.crt && -s server.crt && -s expired.crt && -s wrong-name.crt && -s unknown-ca.crt && -s ca.crt ]]; then
  exit 0
fi
umask 077
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

new_ca() { # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
    -keyout "$1.key" -out "$1.crt" -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

# leaf name ca san [startdate enddate]
leaf() {
  local name="$1" ca="$2" san="$3" start="${4:-}" end="${5:-}"
  openssl req -new -newkey rsa:2048 -nodes -sha256 -keyout "$name.key" -out "$tmp/$name.csr" \
    -subj "/CN=${san%%,*}" 2>/dev/null
  local cn="${san%%,*}"; cn="${cn#DNS:}"
  mkdir -p "$tmp/ca-$name"
  : >"$tmp/ca-$name/index.txt"
  cat >"$tmp/$name.cnf" <<CNF
[ca]
default_ca = demo
[demo]
database = $tmp/ca-$name/index.txt
new_certs_dir = $tmp/ca-$name
certificate = $PWD/$ca.crt
private_key = $PWD/$ca.key
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
rand_serial = yes
[any]
commonName = supplied
[ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $san
CNF
  local dates=(-days 825)
  if [[ -n "$start" ]]; then dates=(-startdate "$start" -enddate "$end"); fi
  openssl ca -batch -notext -config "$tmp/$name.cnf" -extensions ext "${dates[@]}" \
    -in "$tmp/$name.csr" -out "$name.crt" -subj "/CN=$cn" 2>/dev/null
}

local_names="DNS:localhost,IP:127.0.0.1,IP:::1"
new_ca ca "/CN=Velorin Duvoru demo CA"
new_ca other-ca "/CN=Untrusted demo CA"
leaf server ca "$local_names"
leaf expired ca "$local_names" 20200101000000Z 20200201000000Z
leaf wrong-name ca "DNS:wrong-name.invalid"
leaf unknown-ca other-ca "$local_names"
# The CA keys are not needed once the leaves are signed; keeping them would
# only let someone mint more certificates that the test namespace trusts.
rm -f other-ca.key ca.key

system_bundle=/etc/ssl/certs/ca-certificates.crt
{ if [[ -r $system_bundle ]]; then cat "$system_bundle"; fi; cat ca.crt; } >ca-bundle.crt
chmod 644 ./*.crt
