#!/usr/bin/env bash
# Makes the KeePass 1.x (KDB) files of the KDB tests in folder $1. File::KeePass and kpcli write them;
# kdb_rewrap.py re-encrypts one of them for what neither peer writes (Twofish, the empty password).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
cd "$1"
rm -f ./*.kdb done

# File::KeePass: two top-level groups, nesting two deep, entries with every field, an attachment,
# non-ASCII text (UTF-8 bytes), fixed dates. An expanded group makes it add a meta-stream entry.
# The same database once more under a non-ASCII password.
perl -MFile::KeePass -e '
  my $k = File::KeePass->new;
  my $g = $k->add_group({title => "General", expanded => 1, icon => 48});
  my $s = $k->add_group({title => "Sub", group => $g});
  my $d = $k->add_group({title => "Deep", group => $s});
  my $o = $k->add_group({title => "Other"});
  $k->add_entry({title => "e1", username => "u1", password => "p1", url => "http://x",
                 comment => "note1\nline2", icon => 3, group => $g, id => "0123456789abcdef",
                 created => "2024-02-29 13:45:30", modified => "2024-03-01 00:00:59",
                 accessed => "2024-03-02 23:59:00", expires => "2030-01-01 12:00:00",
                 binary => {"a.txt" => "attach\n\0bytes"}});
  $k->add_entry({title => "e2", username => "u2", password => "p2", group => $s});
  $k->add_entry({title => "e3", password => "deep-pass", group => $d});
  $k->add_entry({title => "n\xc3\xa4me \xe2\x82\xac", username => "\xc3\xbcser",
                 password => "p\xc3\xa4ss \xf0\x9f\x94\x91", comment => "\xd0\xbf\xd1\x80\xd0\xb8",
                 group => $o});
  $k->save_db("fk1.kdb", "pw123");
  $k->save_db("fk1-utf8pw.kdb", "p\xc3\xa4ssw\xc3\xb6rd");'

# kpcli: a new database with its default groups and one made by mkdir.
printf 'pw123\npw123\n' | kpcli --histfile="$1/kpcli-history.txt" --command "mkdir grp1" \
  --command "saveas kp1.kdb" >/dev/null 2>&1

/usr/bin/python3 "$here/kdb_rewrap.py" fk1.kdb pw123 fk1-twofish.kdb pw123 twofish
/usr/bin/python3 "$here/kdb_rewrap.py" fk1.kdb pw123 fk1-empty.kdb "" aes
touch done
