# The directory synced with an address book on a Radicale server of this
# machine, the real vdirsyncer doing the network and kivo-start running its
# cycles before and after the program: a phone's card with two numbers shows
# its preferred one on the directory's screens; that number changed there
# reaches the server with the card's other number, address and e-mail kept;
# a card added and a note changed on the phone show on the screens at the
# next start; a name changed on the screens renames the one card.
source "$(dirname "$0")/lib.sh"
for program in radicale vdirsyncer curl; do
  command -v "$program" >/dev/null || { echo "$program is not installed: skipped"; exit 77; }
done
e2e_setup

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
server="http://127.0.0.1:$port"
book="$server/user/contacts/"
cat >"$E2E_ROOT/radicale.cfg" <<EOF
[server]
hosts = 127.0.0.1:$port
[auth]
type = none
[storage]
filesystem_folder = $E2E_ROOT/radicale
[logging]
level = warning
EOF
radicale --config "$E2E_ROOT/radicale.cfg" >"$E2E_ROOT/radicale.log" 2>&1 &
radicale_pid=$!
stop_radicale() {
  kill "$radicale_pid" 2>/dev/null && wait "$radicale_pid" 2>/dev/null
  _e2e_cleanup
}
trap stop_radicale EXIT
for ((i = 0; i < 200; i++)); do
  curl -s -o /dev/null "$server/" && break
  sleep 0.05
done

http() {  # http METHOD URL [FILE]: the status, and the answer's body in $E2E_ROOT/body
  curl -s -o "$E2E_ROOT/body" -w '%{http_code}' -X "$1" -H "Content-Type: text/vcard; charset=utf-8" \
    ${3+--data-binary "@$3"} "$2"
}
e2e_assert_eq 201 "$(http MKCOL "$server/user/")" "MKCOL of the user"
status="$(curl -s -o /dev/null -w '%{http_code}' -X MKCOL -H "Content-Type: application/xml" --data-binary \
  '<?xml version="1.0" encoding="utf-8"?><D:mkcol xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><D:set><D:prop><D:resourcetype><D:collection/><C:addressbook/></D:resourcetype></D:prop></D:set></D:mkcol>' \
  "$book")"
e2e_assert_eq 201 "$status" "MKCOL of the address book"
crlf() { printf '%s\r\n' "$@"; }
crlf BEGIN:VCARD VERSION:3.0 UID:c1 "N:Jones;Bob;;;" "FN:Bob Jones" "TEL;TYPE=CELL:555-1111" \
  "TEL;TYPE=HOME,PREF:555-2222" "ADR;TYPE=home:;;1 Main St;Town;;12345;" EMAIL:bob@example.org NOTE:friend \
  END:VCARD >"$E2E_ROOT/bob.vcf"
e2e_assert_eq 201 "$(http PUT "$book/c1.vcf" "$E2E_ROOT/bob.vcf")" "PUT of Bob's card"
card() {  # the lines of the card at the server's HREF, unfolded
  http GET "$server$1" >/dev/null
  tr -d '\r' <"$E2E_ROOT/body" | sed -e ':a' -e '$!N;s/\n //;ta' -e 'P;D'
}

# The data files, the set-up and a first cycle by hand.
KIVO_DATA=. "$KIVO_BIN_DIR/daymend" >/dev/null
KIVO_DATA=. "$KIVO_BIN_DIR/telrep" >/dev/null
KIVO_DATA=. "$KIVO_BIN_DIR/kivo-sync" --setup --contacts "$book" >/dev/null || e2e_fail "kivo-sync --setup"
out="$(KIVO_DATA=. "$KIVO_BIN_DIR/kivo-sync" 2>&1)" || e2e_fail "the first cycle: $out"
e2e_assert_contains "$out" "directory: to the server 0 added, 0 changed, 0 deleted; from the server 1 added" \
  "the first cycle"

to_phones() {
  e2e_keys NPage NPage NPage Enter
  e2e_wait_for "P H O N E    D I R E C T O R Y"
  e2e_wait_cell 10 18 "==>"
}
list() {
  e2e_keys Enter
  e2e_wait_cell 1 49 "[?]"
  e2e_type "$1"; e2e_keys Enter
  e2e_wait_cell 1 53 "hit [     ]"
}
record() {
  e2e_keys F1
  local i
  for ((i = 0; i < 200; i++)); do
    [[ "$(e2e_cursor)" == "5 2" ]] && return 0
    sleep 0.05
  done
  e2e_fail "page 1 not listed again after F1"
}
back_to_menu() {
  e2e_keys Escape
  e2e_wait_cell 10 18 "==>"
}
leave() {  # the directory, then the program; kivo-start's cycle after it
  e2e_keys PPage Enter
  e2e_front_menu
  e2e_keys PPage Enter
  e2e_wait_exit
  e2e_assert_eq 0 "$(e2e_exit_status)" "kivo-start's status"
}

# The preferred number on the screens, changed there.
e2e_start 1993-05-05
e2e_front_menu
to_phones
list j
e2e_assert_eq "BOB JONES" "$(e2e_cell_text 5 2 9)"
e2e_assert_eq "555-2222" "$(e2e_cell_text 5 34 8)"
e2e_assert_eq "FRIEND" "$(e2e_cell_text 5 50 6)"
e2e_keys Tab
e2e_type "555-9999"
record
back_to_menu
leave
bob="$(card /user/contacts/c1.vcf)"
e2e_assert_contains "$bob" "TEL;TYPE=HOME,PREF:555-9999" "the preferred number on the server"
e2e_assert_contains "$bob" "TEL;TYPE=CELL:555-1111" "the other number on the server"
e2e_assert_contains "$bob" "ADR;TYPE=home:;;1 Main St;Town;;12345;" "the address on the server"
e2e_assert_contains "$bob" "EMAIL:bob@example.org" "the e-mail on the server"
e2e_assert_contains "$bob" "FN:Bob Jones" "FN as the phone wrote it"

# The phone adds Ann and changes Bob's note; the next start shows both.
crlf BEGIN:VCARD VERSION:3.0 UID:c2 "N:Smith;Ann;;;" "FN:Ann Smith" TEL:555-0001 END:VCARD >"$E2E_ROOT/ann.vcf"
e2e_assert_eq 201 "$(http PUT "$book/c2.vcf" "$E2E_ROOT/ann.vcf")" "PUT of Ann's card"
card /user/contacts/c1.vcf | sed 's/^NOTE:friend$/NOTE:neighbour/; s/$/\r/' >"$E2E_ROOT/bob.vcf"
grep -q NOTE:neighbour "$E2E_ROOT/bob.vcf" || e2e_fail "no note to change in Bob's card"
e2e_assert_eq 201 "$(http PUT "$book/c1.vcf" "$E2E_ROOT/bob.vcf")" "PUT of Bob's changed card"
e2e_start 1993-05-05
e2e_front_menu
to_phones
list s
e2e_assert_eq "ANN SMITH" "$(e2e_cell_text 5 2 9)"
e2e_assert_eq "555-0001" "$(e2e_cell_text 5 34 8)"
back_to_menu
list j
e2e_assert_eq "BOB JONES" "$(e2e_cell_text 5 2 9)"
e2e_assert_eq "NEIGHBOUR" "$(e2e_cell_text 5 50 9)"

# Bob renamed on the screens: the same card, renamed.
e2e_type "$(printf '%-30s' 'robert jones')"
record
e2e_assert_eq "ROBERT JONES" "$(e2e_cell_text 5 2 12)"
back_to_menu
leave
hrefs="$(curl -s -X PROPFIND -H "Depth: 1" "$book" | grep -o '<[a-zA-Z:]*href>[^<]*\.vcf<' | sed 's/.*>//; s/<$//' |
  sort | tr '\n' ' ')"
e2e_assert_eq "/user/contacts/c1.vcf /user/contacts/c2.vcf " "$hrefs" "the cards on the server"
bob="$(card /user/contacts/c1.vcf)"
e2e_assert_contains "$bob" "FN:ROBERT JONES" "the new name on the server"
e2e_assert_contains "$bob" "UID:c1" "the card's UID"
e2e_assert_contains "$bob" "TEL;TYPE=CELL:555-1111" "the other number after the rename"
out="$(KIVO_DATA=. "$KIVO_BIN_DIR/kivo-sync" 2>&1)" || e2e_fail "a cycle after: $out"
e2e_assert_contains "$out" "directory: to the server 0 added, 0 changed, 0 deleted; from the server 0 added, 0 changed, 0 deleted; 0 kept both; 0 not placed" "a cycle with nothing to do"
echo "test_sync_directory: ok"
