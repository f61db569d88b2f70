#!/bin/sh
# Usage: check_signing.sh PROJECT_DIR BINARY...
# Signs copies of the given Windows binaries with a throwaway self-made
# code-signing certificate through tools/sign-windows.sh, then checks each
# with osslsigncode verify against that certificate; also that without a
# certificate nothing is signed, and that a wrong password fails the signing.
set -eu
project=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/package/plugins"
for binary in "$@"; do
  case "$binary" in
    *.dll) cp "$binary" "$work/package/plugins/" ;;
    *) cp "$binary" "$work/package/" ;;
  esac
done

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tallemor Test Signing" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf 'a secret phrase' > "$work/password"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout "file:$work/password" \
  -out "$work/cert.p12"

# No certificate: nothing signed, and said.
cp -r "$work/package" "$work/unsigned"
env -u TALLEMOR_SIGN_PKCS12 "$project/tools/sign-windows.sh" "$work/unsigned" 2>"$work/unsigned.log"
grep -q "Not signing the Windows binaries" "$work/unsigned.log" || { echo "no notice of an unsigned build" >&2; exit 1; }
for binary in $(find "$work/unsigned" -type f); do
  if osslsigncode verify -CAfile "$work/cert.pem" -in "$binary" >/dev/null 2>&1; then
    echo "$binary was signed without a certificate" >&2; exit 1
  fi
done

# A wrong password fails loudly.
printf 'wrong' > "$work/wrong"
cp -r "$work/package" "$work/wrongly"
if TALLEMOR_SIGN_PKCS12=$work/cert.p12 TALLEMOR_SIGN_PASSWORD_FILE=$work/wrong \
   "$project/tools/sign-windows.sh" "$work/wrongly" 2>/dev/null; then
  echo "signing with a wrong password succeeded" >&2; exit 1
fi

# The password through the environment, as a release job passes it.
TALLEMOR_SIGN_PKCS12=$work/cert.p12 TALLEMOR_SIGN_PASSWORD="a secret phrase" \
  "$project/tools/sign-windows.sh" "$work/package"
signed=0
for binary in $(find "$work/package" -type f); do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$binary" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; echo "$binary does not verify" >&2; exit 1; }
  grep -q "Signature verification: ok" "$work/verify.log" || { cat "$work/verify.log" >&2; exit 1; }
  signed=$((signed + 1))
done
[ "$signed" -eq "$#" ] || { echo "signed $signed of $# binaries" >&2; exit 1; }
echo "all $signed binaries signed and verified"
