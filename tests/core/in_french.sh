#!/bin/sh
# Usage: in_french.sh LOCALE_DIR PROGRAM [ARGUMENT...]
# Runs PROGRAM in a French locale, made into LOCALE_DIR from Debian's locale
# sources on first use: Wine takes the user's language, and with it the
# language of the system's messages, from the locale it starts in.
set -eu
locales="$1"
shift
if [ ! -d "$locales/fr_FR.UTF-8" ]; then
  mkdir -p "$locales"
  localedef -i fr_FR -f UTF-8 "$locales/fr_FR.UTF-8"
fi
export LOCPATH="$locales" LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8
exec "$@"
