#!/usr/bin/env bash
# Makes the peer-written KeePass files of the interop tests in folder $1 (password pw123), and the
# pykeepass dump of each. Every file is written by a real KeePass program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
cd "$1"
rm -f ./*.kdbx ./*.dump ./*.xml done  # keepassxc-cli refuses to overwrite
pw=pw123
py=/usr/bin/python3
kx() { keepassxc-cli "$@"; }

# File::KeePass: KDBX 3.0 with nested groups and an attachment.
perl -MFile::KeePass -e '
  my $k = File::KeePass->new;
  my $g = $k->add_group({title => "General"});
  my $s = $k->add_group({title => "Sub", group => $g});
  $k->add_entry({title => "e1", username => "u1", password => "p1", url => "http://x", comment => "note1",
                 group => $g, binary => {"a.txt" => "attach\n"}});
  $k->add_entry({title => "e2", username => "u2", password => "p2", group => $s});
  $k->save_db("fk30.kdbx", "'$pw'");'


# pykeepass: KDBX 4.0, Argon2d; then KeePassXC re-saves it (a KeePassXC-written Argon2d file).
$py "$here/peer.py" make-py4 py4.kdbx $pw
cp py4.kdbx py4-kx.kdbx
printf '%s\nkx-secret\n' $pw | kx add -q -u bob --notes "added by KeePassXC" -p py4-kx.kdbx kx-added

# KeePassXC: KDBX 3.1, AES-KDF, with a group, history (edit) and an attachment. It starts from the
# File::KeePass file below, whose 6000 AES rounds KeePassXC keeps (its own minimum takes Python seconds).
cp fk30.kdbx kx31.kdbx
echo $pw | kx mkdir -q kx31.kdbx Work
printf '%s\nfirst-secret\n' $pw | kx add -q -u alice --url https://example.org -p kx31.kdbx Work/api-key
printf '%s\nsecond-secret\n' $pw | kx edit -q -p kx31.kdbx Work/api-key
printf 'attachment\ncontent\n' > a.txt
echo $pw | kx attachment-import -q kx31.kdbx Work/api-key a.txt ./a.txt
printf '%s\nother\n' $pw | kx add -q -u carol -p kx31.kdbx gone

# KeePassXC turns a file into KDBX 4.1 when it moves an entry to the recycle bin (PreviousParentGroup).
cp py4-kx.kdbx kx41-rm.kdbx
echo $pw | kx rm -q kx41-rm.kdbx Work/work-entry

# KeePassXC import: entry custom data needs KDBX 4.0, group tags need 4.1.
cat > in40.xml <<'XML'
<KeePassFile><Root><Group><Name>Root</Name><Entry><String><Key>Title</Key><Value>t40</Value></String><String><Key>Password</Key><Value ProtectInMemory="True">imported-40</Value></String><CustomData><Item><Key>k</Key><Value>v</Value></Item></CustomData></Entry></Group></Root></KeePassFile>
XML
cat > in41.xml <<'XML'
<KeePassFile><Root><Group><Name>Root</Name><Tags>t1;t2</Tags><Entry><String><Key>Title</Key><Value>t41</Value></String><String><Key>velkar.secret</Key><Value ProtectInMemory="True">imported-41</Value></String></Entry></Group></Root></KeePassFile>
XML
printf '%s\n%s\n' $pw $pw | kx import -q -p in40.xml kx40-import.kdbx
printf '%s\n%s\n' $pw $pw | kx import -q -p in41.xml kx41-import.kdbx

$py "$here/peer.py" dump $pw py4.kdbx py4-kx.kdbx kx31.kdbx kx41-rm.kdbx fk30.kdbx
touch done
