#!/bin/sh
# debian13.sh DIR — `make test` again in Debian 13 (trixie), as a newcomer runs it: in a root of
# its own, DIR/root, made by debootstrap from the mirror the machine's apt uses and kept between
# runs (refreshed by apt-get update), a fresh clone of the current commit runs `make test`, its
# deps.sh installing there what it needs. Inside the root PALUNE_DEBIAN13 is set and this
# script does nothing, so the root's own `make test` does not start another. Needs root (else
# it runs itself through sudo); every mount it makes is undone however it ends.
set -eu
if [ -n "${PALUNE_DEBIAN13:-}" ]; then
  echo "palune: in the Debian 13 root already; no other root inside it" >&2
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "palune: debian13.sh must run as root" >&2; exit 1; }
  exec sudo "$0" "$@"
fi
# In a mount namespace of its own, where no mount reaches the machine's, even where its mounts
# are shared (systemd's): a tmpfs on the root's /dev/shm must not land on the machine's.
if [ -z "${PALUNE_DEBIAN13_NS:-}" ]; then
  PALUNE_DEBIAN13_NS=1 exec unshare --mount --propagation private "$0" "$@"
fi
src=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$src" rev-parse --verify HEAD)
mkdir -p "$1"
root=$(cd "$1" && pwd)/root

# Mount points in the order mounted; undone in reverse on every way out.
mounted=""
cleanup() {
  for m in $mounted; do umount "$m" 2>/dev/null || umount -l "$m"; done
  mounted=""
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
mount_in() { # mount_in POINT MOUNT-ARGUMENTS...
  point=$root$1
  shift
  mkdir -p "$point"
  mount "$@" "$point"
  mounted="$point $mounted"
}

# A root that debootstrap did not finish is made again from the start.
if [ ! -f "$root/.palune-made" ]; then
  mirror=$("$src/scripts/mirror.sh")
  rm -rf "$root"
  echo "palune: making a Debian 13 root in $root" >&2
  debootstrap --variant=minbase trixie "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -n 20 "$root.log" >&2; echo "palune: debootstrap failed; see $root.log" >&2; exit 1; }
  # Packages installed in the root start no services.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  touch "$root/.palune-made"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

mount_in /proc -t proc proc
mount_in /sys --bind /sys
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs shm
mount_in /tmp -t tmpfs tmp

in_root() {
  env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" PALUNE_DEBIAN13=1 \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
    chroot "$root" "$@"
}
# What a newcomer has before reading the README: git to clone, make to start.
in_root apt-get -q -o DPkg::Lock::Timeout=900 update >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=900 install \
  --no-install-recommends git make >/dev/null
rm -rf "$root/root/palune"
git clone -q --no-checkout "$src" "$root/root/palune"
git -C "$root/root/palune" checkout -q --detach "$commit"
echo "palune: make test of $(git -C "$src" rev-parse --short "$commit") in Debian 13" >&2
in_root sh -c 'cd /root/palune && make test'
