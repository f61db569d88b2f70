# Sourced by the Windows dependency scripts: Debian's deb-src lists, enabled
# in a private apt configuration under $cache/apt. The machine's own apt
# sources are never touched. Defines apt_private TOOL ARGS...
apt_dir=$cache/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: > "$apt_dir/sources.list"
# The machine's Debian mirrors, as source lists.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$apt_dir/sources.list.d/debian-src.sources"
fi
if [ -f /etc/apt/sources.list ]; then
  sed -n -e 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
fi
apt_private() {
  tool=$1
  shift
  "$tool" -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root "$@"
}

# Prints the source package's Debian version name (for example curl_7.88.1-10+deb12u15).
source_version() {
  dsc=$(apt_private apt-get source --print-uris "$1" 2>/dev/null | awk '{print $2}' | grep '\.dsc$' | head -n 1)
  [ -n "$dsc" ] || { echo "No source package for $1" >&2; exit 1; }
  echo "${dsc%.dsc}"
}
