#!/usr/bin/env bash
# Open and save of vaults of 100, 1,000 and 10,000 records with the new-vault settings: ours beside
# keepassxc-cli and pykeepass, interleaved, each call a whole process. Prints min/median/max, CPU, peak
# RSS and the median ratio of every command against keepassxc-cli (the first one).
# RSS and the median ratio of every command against keepassxc-cli (the first one), then the peak memory
# of each open against keepassxc-cli's.
#   bench/kdbx_vs_peers.sh [BUILD_DIR]      RUNS=15 SIZES="100 1000 10000" to change the defaults
# The vault generator and the interleaved timer come from the team's shared bench helpers
# (VELKAR_BENCH_HELPERS, by default ../shared/bench beside the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
helpers=${VELKAR_BENCH_HELPERS:-$root/../shared/bench}
if [ ! -f "$helpers/make_vault.py" ] || [ ! -f "$helpers/pairtime.py" ]; then
  echo "kdbx_vs_peers: no bench helpers at $helpers (set VELKAR_BENCH_HELPERS); peer comparison skipped"
  exit 0
fi
runs=${RUNS:-15}
sizes=${SIZES:-100 1000 10000}
tool=$build/bench/tools/velkar_kdbx_tool
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo pw123 > pw
printf 'pw123\nadded-secret\n' > pw-add

for n in $sizes; do
  $py "$helpers/make_vault.py" "$n" "v$n.kdbx" pw123 >/dev/null
  echo "== open, $n records"
  $py "$helpers/pairtime.py" -r "$runs" --label "open $n " \
    -c keepassxc-cli "keepassxc-cli ls -q v$n.kdbx < pw" \
    -c velkar "$tool open v$n.kdbx < pw" \
    -c pykeepass "$py -c 'from pykeepass import PyKeePass; PyKeePass(\"v$n.kdbx\", password=\"pw123\")'" |
    tee "open-$n.txt"
  echo "== open, add one entry, save, $n records"
  $py "$helpers/pairtime.py" -r "$runs" --label "save $n " --prepare 'cp v'"$n"'.kdbx "w-$BENCH_NAME.kdbx"' \
    -c keepassxc-cli "keepassxc-cli add -q -p w-keepassxc-cli.kdbx added < pw-add" \
    -c velkar "$tool add w-velkar.kdbx < pw" \
    -c pykeepass "$py -c 'from pykeepass import PyKeePass; k = PyKeePass(\"w-pykeepass.kdbx\", password=\"pw123\"); k.add_entry(k.root_group, \"added\", \"u\", \"added-secret\"); k.save()'"
done

echo "== peak memory of an open, against keepassxc-cli"
for n in $sizes; do
  awk -v n="$n" '{ for (i = 1; i < NF; ++i) if ($i == "rss") rss[$3] = $(i + 1) }
    END { if (rss["keepassxc-cli"] > 0) printf "open %s  velkar rss %d KiB, keepassxc-cli %d KiB: ratio %.3f\n",
          n, rss["velkar"], rss["keepassxc-cli"], rss["velkar"] / rss["keepassxc-cli"] }' "open-$n.txt"
done
