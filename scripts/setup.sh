#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is already there.
#   scripts/setup.sh          # everything scripts/test.sh needs
#   scripts/setup.sh --user   # only what building the programs and the demo need
set -euo pipefail
# Building the programs (libncurses-dev: the terminal descriptions' library; libfftw3-dev and
# libpng-dev: the card tool's measurement of a recording and its picture), the sound server's
# client library the card is heard through, and sox, which makes the demo's sample.
packages=(g++ cmake make libncurses-dev libfftw3-dev libpng-dev libpulse0 sox)
if [ "${1:-}" != --user ]; then
  # The tests, the benchmarks, the DOS edition in DOSBox, QEMU's card, the fuzz targets.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xxd g++-multilib dosbox qemu-system-x86
             busybox-static cpio clang libclang-rt-14-dev)
  # The patch player's reference corpus and the renderer it is measured against.
  packages+=(freepats timidity)
  # The layout check of the sources (scripts/check-format.sh).
  packages+=(clang-format)
  # Packaging checks (scripts/ci-package.sh): manual pages, the .deb and its lint, pkg-config,
  # completion as bash-completion loads it, the DOS zip.
  packages+=(groff-base man-db dpkg-dev pkgconf lintian bash-completion zip unzip)
fi
missing=()
for p in "${packages[@]}"; do
  # Installed is installed whatever dpkg still has to do for it: triggers awaited or pending are
  # processed by whichever package manager runs next (the machine's automatic updates, say).
  case $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) in
    installed | triggers-pending | triggers-awaited) ;;
    *) missing+=("$p") ;;
  esac
done
if ((${#missing[@]})); then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  # While another package manager runs (the automatic updates), wait for its lock, not fail.
  apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
  # The lock of the package lists is not waited for by apt-get itself: try again while another
  # package manager holds it.
  for ((try = 1; ; try++)); do
    error=$("${apt_get[@]}" update -qq 2>&1 >/dev/null) && break
    if [[ $error != *"Could not get lock"* ]] || ((try == 90)); then
      echo "$error" >&2
      exit 1
    fi
    ((try > 1)) || echo "setup: another package manager is running; waiting for it" >&2
    sleep 10
  done
  "${apt_get[@]}" install -y -qq "${missing[@]}"
fi
