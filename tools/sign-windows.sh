#!/bin/sh
# Usage: tools/sign-windows.sh FOLDER
# Signs every .exe and .dll below FOLDER with Authenticode (osslsigncode,
# SHA-256), so that SmartScreen names the publisher and Smart App Control
# lets the launcher run. The certificate comes from the environment, never
# from the command line, where other users of the machine could read it:
#   TALLEMOR_SIGN_PKCS12          the PKCS#12 file holding certificate and key
#   TALLEMOR_SIGN_PASSWORD_FILE   a file holding its password, or
#   TALLEMOR_SIGN_PASSWORD        the password itself
#   TALLEMOR_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (optional; with
#                                 it, signatures outlive the certificate)
# Without TALLEMOR_SIGN_PKCS12 nothing is signed, and it says so.
set -eu
folder=$1
if [ -z "${TALLEMOR_SIGN_PKCS12:-}" ]; then
  echo "Not signing the Windows binaries: no certificate (TALLEMOR_SIGN_PKCS12) was given" >&2
  exit 0
fi
[ -r "$TALLEMOR_SIGN_PKCS12" ] || { echo "Cannot read the certificate $TALLEMOR_SIGN_PKCS12" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
password_file=${TALLEMOR_SIGN_PASSWORD_FILE:-}
if [ -z "$password_file" ]; then
  password_file=$work/password
  (umask 077 && printf '%s' "${TALLEMOR_SIGN_PASSWORD:-}" > "$password_file")
fi
set --
[ -n "${TALLEMOR_SIGN_TIMESTAMP_URL:-}" ] && set -- -ts "$TALLEMOR_SIGN_TIMESTAMP_URL"

count=0
for binary in $(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort); do
  osslsigncode sign -pkcs12 "$TALLEMOR_SIGN_PKCS12" -readpass "$password_file" -h sha256 \
    -n "Tallemor Launcher" "$@" -in "$binary" -out "$work/signed" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; echo "Signing $binary failed" >&2; exit 1; }
  # Keeps the file's own permissions and name.
  cat "$work/signed" > "$binary"
  rm -f "$work/signed"
  count=$((count + 1))
done
echo "Signed $count Windows binaries in $folder" >&2
