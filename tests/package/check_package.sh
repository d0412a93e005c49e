#!/usr/bin/env bash
# Checks of the Debian package, one per CTest test:
#   check_package.sh build         makes the .deb with cpack in the scratch folder
#   check_package.sh desktop_entry the packaged desktop entry is valid and points at packaged files
#   check_package.sh metainfo      the packaged AppStream metainfo is valid and names this release
#   check_package.sh contents      the file list holds the program, the entry, the metainfo and every icon
#   check_package.sh dependencies  the control data names the package, version and runtime dependencies
#   check_package.sh starts        the program unpacked from the package shows its window
# Settings come from the environment (see tests/package/CMakeLists.txt).
set -euo pipefail

: "${PKG_SCRATCH:?}" "${PKG_NAME:?}" "${PKG_VERSION:?}" "${PKG_ID:?}" "${PKG_APP_NAME:?}"
: "${PKG_DESCRIPTION:?}" "${PKG_ICONS_DIR:?}" "${PKG_PROGRAM:?}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deb_path() { echo "$PKG_SCRATCH/out/${PKG_NAME}_${PKG_VERSION}_$(dpkg --print-architecture).deb"; }

need_deb() {
  [[ -f $(deb_path) ]] || fail "no package at $(deb_path): the package_build test makes it"
}

temp_dirs=()
cleanup() {
  local d
  for d in "${temp_dirs[@]}"; do rm -rf -- "$d"; done
}
trap cleanup EXIT

# Makes a new temporary folder, removed at exit, and sets $made to it.
made=""
temp_dir() {
  made=$(mktemp -d "${TMPDIR:-/tmp}/qelvo-package.XXXXXX")
  temp_dirs+=("$made")
}

# Unpacks the package into a new temporary folder and sets $root to it.
root=""
unpack() {
  temp_dir
  root=$made
  dpkg-deb -x "$(deb_path)" "$root" || fail "dpkg-deb -x failed"
}

# Unpacks the package and sets $file to its file at the relative path $1.
file=""
unpack_file() {
  need_deb
  unpack
  file="$root/$1"
  [[ -f $file ]] || fail "the package has no $1"
}

# The value of one key of the desktop entry's [Desktop Entry] group.
desktop_key() {
  awk -F= -v key="$2" '/^\[/ { in_main = ($0 == "[Desktop Entry]") } in_main && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$1"
}

# Pixel width of a PNG file, from `file`'s "PNG image data, W x H" (square icons only).
png_size() {
  local info
  info=$(file -b "$1")
  [[ $info =~ ^PNG\ image\ data,\ ([0-9]+)\ x\ ([0-9]+) ]] || fail "$1 is not a PNG image: $info"
  [[ ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]] || fail "$1 is not square: $info"
  echo "${BASH_REMATCH[1]}"
}

check_build() {
  : "${PKG_CPACK:?}" "${PKG_CPACK_CONFIG:?}"
  rm -rf -- "$PKG_SCRATCH"
  mkdir -p "$PKG_SCRATCH"
  # cpack's install step rewrites the build tree's install manifest: keep
  # the one a real `cmake --install` left there.
  local manifest
  manifest="$(dirname "$PKG_CPACK_CONFIG")/install_manifest.txt"
  if [[ -f $manifest ]]; then cp -p -- "$manifest" "$PKG_SCRATCH/install_manifest.txt"; fi
  local made_ok=1
  "$PKG_CPACK" -G DEB --config "$PKG_CPACK_CONFIG" -B "$PKG_SCRATCH/out" >"$PKG_SCRATCH/cpack.log" 2>&1 || made_ok=0
  if [[ -f $PKG_SCRATCH/install_manifest.txt ]]; then
    mv -f -- "$PKG_SCRATCH/install_manifest.txt" "$manifest"
  else
    rm -f -- "$manifest"
  fi
  if ((!made_ok)); then
    cat "$PKG_SCRATCH/cpack.log" >&2
    fail "cpack failed"
  fi
  if [[ ! -f $(deb_path) ]]; then
    ls -l "$PKG_SCRATCH/out" >&2 || true
    fail "cpack made no $(basename "$(deb_path)")"
  fi
  echo "made $(deb_path) ($(stat -c %s "$(deb_path)") bytes)"
}

check_desktop_entry() {
  local entry out
  unpack_file "usr/share/applications/$PKG_ID.desktop"
  entry=$file
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  # Warnings count as failures too; hints do not.
  if grep -qE '(error|warning): ' <<<"$out"; then fail "desktop-file-validate: $out"; fi
  [[ -n $out ]] && echo "$out"

  [[ $(desktop_key "$entry" Name) == "$PKG_APP_NAME" ]] || fail "Name is '$(desktop_key "$entry" Name)'"
  local comment exec icon wmclass
  comment=$(desktop_key "$entry" Comment)
  [[ -n $comment && ${PKG_DESCRIPTION,,} == *"${comment,,}"* ]] ||
    fail "Comment '$comment' is not taken from the description '$PKG_DESCRIPTION'"
  exec=$(desktop_key "$entry" Exec)
  exec=${exec%% *}
  [[ $exec != */* ]] || fail "Exec names a path ($exec): the program is found on PATH"
  [[ -x $root/usr/bin/$exec ]] || fail "Exec=$exec is not a program of the package's usr/bin"
  icon=$(desktop_key "$entry" Icon)
  compgen -G "$root/usr/share/icons/hicolor/*/apps/$icon.png" >/dev/null ||
    fail "Icon=$icon has no hicolor icon in the package"
  wmclass=$(desktop_key "$entry" StartupWMClass)
  [[ -n $wmclass ]] || fail "no StartupWMClass"
  [[ $(desktop_key "$entry" Type) == Application ]] || fail "Type is not Application"
  echo "desktop entry ok: Exec=$exec Icon=$icon StartupWMClass=$wmclass"
}

check_metainfo() {
  local meta out
  unpack_file "usr/share/metainfo/$PKG_ID.metainfo.xml"
  meta=$file
  out=$(appstreamcli validate --no-net "$meta" 2>&1) || fail "appstreamcli validate --no-net: $out"
  echo "$out"
  grep -qF "<id>$PKG_ID</id>" "$meta" || fail "the metainfo's id is not $PKG_ID"
  grep -qF "<name>$PKG_APP_NAME</name>" "$meta" || fail "the metainfo's name is not $PKG_APP_NAME"
  grep -qE "<release version=\"$PKG_VERSION\"" "$meta" || fail "the metainfo has no release $PKG_VERSION"
  local launchable
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$meta")
  [[ -f $root/usr/share/applications/$launchable ]] || fail "launchable '$launchable' is not in the package"
}

check_contents() {
  need_deb
  local list want=() icon size missing=()
  list=$(dpkg-deb -c "$(deb_path)" | awk '{print $NF}')
  want+=("./usr/bin/$PKG_PROGRAM" "./usr/share/applications/$PKG_ID.desktop" "./usr/share/metainfo/$PKG_ID.metainfo.xml")
  local sizes=()
  for icon in "$PKG_ICONS_DIR"/*.png; do
    size=$(png_size "$icon")
    sizes+=("$size")
    want+=("./usr/share/icons/hicolor/${size}x${size}/apps/$PKG_ID.png")
  done
  ((${#sizes[@]} > 0)) || fail "no bundle icons in $PKG_ICONS_DIR"
  local w
  for w in "${want[@]}"; do
    grep -qxF -- "$w" <<<"$list" || missing+=("$w")
  done
  ((${#missing[@]} == 0)) || fail "the package lacks: ${missing[*]}"$'\n'"it holds:"$'\n'"$list"

  # The files are what their names say: the program is an executable, each
  # icon has the pixel size of its folder.
  local kind
  unpack
  kind=$(file -b "$root/usr/bin/$PKG_PROGRAM")
  [[ $kind == ELF*executable* ]] || fail "usr/bin/$PKG_PROGRAM is not an executable: $kind"
  for size in "${sizes[@]}"; do
    [[ $(png_size "$root/usr/share/icons/hicolor/${size}x${size}/apps/$PKG_ID.png") == "$size" ]] ||
      fail "the ${size}x${size} icon has another size"
  done
  echo "package holds the program, the desktop entry, the metainfo and icons of ${sizes[*]} pixels"
}

check_dependencies() {
  need_deb
  local info depends
  info=$(dpkg-deb -I "$(deb_path)")
  echo "$info"
  grep -qxF " Package: $PKG_NAME" <<<"$info" || fail "Package is not $PKG_NAME"
  grep -qxF " Version: $PKG_VERSION" <<<"$info" || fail "Version is not $PKG_VERSION"
  grep -qxF " Architecture: $(dpkg --print-architecture)" <<<"$info" || fail "wrong Architecture"
  grep -qxF " Description: $PKG_DESCRIPTION" <<<"$info" || fail "Description does not start with '$PKG_DESCRIPTION'"
  depends=$(sed -n 's/^ Depends: //p' <<<"$info")
  [[ -n $depends ]] || fail "no Depends field"
  # One alternative per runtime library the program links or opens. adb is recommended, not needed: the
  # program fetches its own.
  local wanted=('libgtk-3-0' 'libwebkit2gtk-4\.1-0' 'libsecret-1-0' 'libcurl[0-9a-z]*' 'libzip[0-9]+')
  local d missing=()
  for d in "${wanted[@]}"; do
    grep -qE "(^|[ ,|])$d( |,|$)" <<<"$depends" || missing+=("$d")
  done
  ((${#missing[@]} == 0)) || fail "Depends lacks ${missing[*]}: $depends"
  grep -qE "(^|[ ,|])adb( |,|$)" <<<"$depends" && fail "Depends names adb: $depends"
  grep -qxF " Recommends: adb" <<<"$info" || fail "Recommends is not adb"
}

program_pid=""
xvfb_pid=""
stop_program() {
  if [[ -n $program_pid ]]; then
    kill -TERM -- "-$program_pid" 2>/dev/null || kill -TERM "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [[ -n $xvfb_pid ]]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  cleanup
}

check_starts() {
  need_deb
  local home
  unpack
  temp_dir
  home=$made
  mkdir -p "$home/home" "$home/cache" "$home/data" "$home/config" "$home/runtime"
  chmod 700 "$home/runtime"
  local program="$root/usr/bin/$PKG_PROGRAM" wmclass
  wmclass=$(desktop_key "$root/usr/share/applications/$PKG_ID.desktop" StartupWMClass)
  [[ -n $wmclass ]] || fail "the packaged desktop entry has no StartupWMClass"
  trap stop_program EXIT

  # A display of its own: programs on a shared display also share the
  # session and accessibility buses that the first of them published on the
  # root window, and those vanish when that program's test ends. Xvfb picks
  # a free display number itself (-displayfd), so parallel runs never clash.
  : >"$home/display"
  Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$home/display" 2>"$home/xvfb.log" &
  xvfb_pid=$!
  local display="" deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    display=$(head -n1 "$home/display")
    [[ $display =~ ^[0-9]+$ ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$home/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
  done
  [[ $display =~ ^[0-9]+$ ]] || fail "Xvfb named no display within 60 s"
  export DISPLAY=":$display"
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

  # Its own session and process group, so the program and its web processes
  # end together.
  HOME="$home/home" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/runtime" MESA_SHADER_CACHE_DISABLE=true GDK_BACKEND=x11 \
    setsid "$program" >"$home/out.log" 2>&1 </dev/null &
  program_pid=$!
  local pid=$program_pid

  # The window of this process, by its _NET_WM_PID.
  local found="" classes="" id
  deadline=$((SECONDS + 120))
  while ((SECONDS < deadline)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$home/out.log" >&2
      fail "the program ended before it showed a window"
    fi
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/": \(/ {print $1}'); do
      [[ $(xprop -id "$id" _NET_WM_PID 2>/dev/null) == *" = $pid" ]] || continue
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
      found=$id
      classes=$(xprop -id "$id" WM_CLASS 2>/dev/null)
      break
    done
    [[ -n $found ]] && break
    sleep 0.3
  done
  if [[ -z $found ]]; then
    cat "$home/out.log" >&2
    fail "no window of the program appeared within 120 s"
  fi
  [[ $(readlink "/proc/$pid/exe") == "$program" ]] || fail "the running program is not the unpacked one"
  [[ $classes == "WM_CLASS(STRING) = \"$wmclass\", \"$wmclass\"" ]] ||
    fail "the window's class ($classes) does not match StartupWMClass=$wmclass"
  echo "window $found of $program is shown; $classes"
}

case "${1:-}" in
  build) check_build ;;
  desktop_entry) check_desktop_entry ;;
  metainfo) check_metainfo ;;
  contents) check_contents ;;
  dependencies) check_dependencies ;;
  starts) check_starts ;;
  *) fail "unknown check '${1:-}'" ;;
esac
