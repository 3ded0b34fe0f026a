#!/bin/sh
# Runs COMMAND in DIRECTORY as if the tree under ROOT were installed: in a mount
# namespace of its own, ROOT/PREFIX is laid over PREFIX (an overlay: what ROOT
# holds first, the machine's own files under it), with PREFIX/bin first on PATH.
# The command takes this process's place, so its process id is this one's.
# Ends with 77 when the namespace or the overlay cannot be made here.
#   run_installed.sh ROOT PREFIX DIRECTORY COMMAND...
set -e
if [ $# -lt 4 ]; then
  echo "usage: run_installed.sh ROOT PREFIX DIRECTORY COMMAND..." >&2
  exit 2
fi
root=$1 prefix=$2 directory=$3
shift 3
if [ "${TRAFFIC_SIGNAL_IN_NAMESPACE:-}" != 1 ]; then
  # As root a mount namespace alone; otherwise a user namespace that maps this
  # user to root, where the kernel allows one.
  map=""
  [ "$(id -u)" -eq 0 ] || map="--map-root-user"
  unshare --mount $map true 2>/dev/null || exit 77
  TRAFFIC_SIGNAL_IN_NAMESPACE=1 exec unshare --mount --propagation private $map \
    "$0" "$root" "$prefix" "$directory" "$@"
fi
mount -t overlay overlay -o "lowerdir=$root$prefix:$prefix" "$prefix" 2>/dev/null || exit 77
unset TRAFFIC_SIGNAL_IN_NAMESPACE
cd "$directory"
PATH="$prefix/bin:$PATH" exec "$@"
