#!/bin/sh
# mirror.sh — prints the address of the Debian mirror this machine's apt takes its own release
# from, as apt reads its sources (sources.list and sources.list.d, one-line and deb822 files
# alike): the source of the release named in /etc/os-release, else of the first release that is
# no -updates or -security suite. Status 1, with a message, when apt has no such source.
set -eu
. /etc/os-release
apt-get indextargets --no-release-info --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' |
  awk -v own="${VERSION_CODENAME:-}" '
    $1 == own { print $2; found = 1; exit }
    first == "" && $1 !~ /-/ { first = $2 }
    END { if (!found && first != "") print first; if (!found && first == "") exit 1 }' ||
  { echo "palune: apt has no source of a Debian release; see /etc/apt/sources.list" >&2; exit 1; }
