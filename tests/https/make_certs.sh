#!/usr/bin/env bash
# Makes the certificates of the HTTPS client tests in folder $1:
#   ca.pem             the test root that the client is told to add to the system's roots
#   server.pem/.key    for 127.0.0.1, issued by ca.pem
#   wrong_host.pem/.key  for wrong-host.invalid only, issued by ca.pem
#   other_ca.pem       an unrelated root;  other_server.pem/.key  for 127.0.0.1, issued by it
set -euo pipefail
dir=$1
cd "$dir"

root() {  # root NAME SUBJECT
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=$2" -keyout "$1.key" -out "$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
}

leaf() {  # leaf NAME ISSUER SUBJECT_ALT_NAME
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=velkar test" \
    -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

root ca "Velkar Test Root"
root other_ca "Unrelated Test Root"
leaf server ca "IP:127.0.0.1"
leaf wrong_host ca "DNS:wrong-host.invalid"
leaf other_server other_ca "IP:127.0.0.1"
