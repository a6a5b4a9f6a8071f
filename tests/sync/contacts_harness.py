"""The directory's side of the sync's tests against real servers: an
address book on the CardDAV server the harness starts (Radicale: one made
by an MKCOL of the CardDAV resource type; Xandikos: its default address
book, emptied between uses), a phone that puts and deletes vCards by plain
HTTP, and KIVOPH.DAT's entries changed as the directory's screens change
them (kivo_phones).

Every request has a timeout; nothing here starts a process of its own.
"""
import os
import subprocess
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

from sync_harness import Kivo

MKCOL_ADDRESSBOOK = (b'<?xml version="1.0" encoding="utf-8"?>'
                     b'<D:mkcol xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><D:set><D:prop>'
                     b'<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>'
                     b'</D:prop></D:set></D:mkcol>')


def http(method, url, body=None, headers=None):
    """(status, body) of one request."""
    req = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def new_address_book(server):
    """The address of an empty address book on `server` (a sync_harness.Server)."""
    if server.kind == "radicale":
        server.count += 1
        url = "%s/user/book%d/" % (server.base, server.count)
        status, _ = http("MKCOL", url, MKCOL_ADDRESSBOOK, {"Content-Type": "application/xml"})
        if status not in (200, 201):
            raise RuntimeError("MKCOL %s gave %d" % (url, status))
        return url
    url = "%s/user/contacts/addressbook/" % server.base
    phone = Contacts(url)
    for href in phone.hrefs():
        phone.delete_href(href)
    if phone.hrefs():
        raise RuntimeError("the address book %s did not empty" % url)
    return url


def prop(text, name):
    """The first value of property `name` of a card (its group left off), unfolded."""
    for line in text.replace("\r\n ", "").replace("\n ", "").splitlines():
        head, _, value = line.partition(":")
        if head.split(";")[0].split(".")[-1].upper() == name:
            return value
    return None


def props(text, name):
    """Every line of property `name`, unfolded, as written."""
    out = []
    for line in text.replace("\r\n ", "").replace("\n ", "").splitlines():
        if line.split(":")[0].split(";")[0].split(".")[-1].upper() == name:
            out.append(line)
    return out


def card(uid, lines):
    """A vCard 3.0 as a phone writes it."""
    return ("BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Phone//EN\r\nUID:%s\r\n%sEND:VCARD\r\n" % (uid, lines))


class Contacts:
    """The phone: an address book spoken to by plain HTTP."""

    def __init__(self, url):
        self.url = url
        parts = urllib.parse.urlsplit(url)
        self.origin = "%s://%s" % (parts.scheme, parts.netloc)

    def hrefs(self):
        status, body = http("PROPFIND", self.url, b'<?xml version="1.0"?><D:propfind xmlns:D="DAV:"><D:prop>'
                            b'<D:getetag/></D:prop></D:propfind>', {"Depth": "1", "Content-Type": "application/xml"})
        if status != 207:
            raise AssertionError("PROPFIND %s gave %d" % (self.url, status))
        own = urllib.parse.urlsplit(self.url).path
        out = []
        for response in ET.fromstring(body).iter("{DAV:}response"):
            href = urllib.parse.unquote(response.find("{DAV:}href").text)
            if href.rstrip("/") != own.rstrip("/") and not href.endswith("/"):
                out.append(href)
        return sorted(out)

    def put(self, name, text):
        status, _ = http("PUT", self.url + name, text.encode("utf-8"), {"Content-Type": "text/vcard; charset=utf-8"})
        if status not in (200, 201, 204):
            raise AssertionError("PUT %s gave %d" % (name, status))

    def put_href(self, href, text):
        status, _ = http("PUT", self.origin + href, text.encode("utf-8"), {"Content-Type": "text/vcard; charset=utf-8"})
        if status not in (200, 201, 204):
            raise AssertionError("PUT %s gave %d" % (href, status))

    def delete_href(self, href):
        status, _ = http("DELETE", self.origin + href)
        if status not in (200, 204):
            raise AssertionError("DELETE %s gave %d" % (href, status))

    def cards(self):
        """uid -> the card's text, of every card on the server; a UID twice fails."""
        out = {}
        for href in self.hrefs():
            status, body = http("GET", self.origin + href)
            if status != 200:
                raise AssertionError("GET %s gave %d" % (href, status))
            text = body.decode("utf-8")
            uid = prop(text, "UID")
            if uid in out:
                raise AssertionError("the server holds %s twice" % uid)
            out[uid] = text
        return out

    def href_of(self, uid):
        for href in self.hrefs():
            status, body = http("GET", self.origin + href)
            if prop(body.decode("utf-8"), "UID") == uid:
                return href
        raise AssertionError("no card %s on the server" % uid)

    def edit(self, uid, old, new):
        href = self.href_of(uid)
        status, body = http("GET", self.origin + href)
        text = body.decode("utf-8")
        if old not in text:
            raise AssertionError("%r not in %s" % (old, text))
        self.put_href(href, text.replace(old, new, 1))

    def delete(self, uid):
        self.delete_href(self.href_of(uid))

    def names(self):
        return sorted(prop(t, "FN") for t in self.cards().values())


class KivoDirectory(Kivo):
    """A data folder whose directory is changed as its screens change it."""

    def setup_contacts(self, url):
        self.sync("--setup", "--contacts", url)

    def phones(self, *args):
        p = subprocess.run([os.path.join(self.bin, "kivo_phones"), self.folder] + list(args), check=True,
                           capture_output=True, text=True)
        return p.stdout

    def add(self, locater, name, number, comment=""):
        self.phones("add", locater, name, number, comment)

    def change(self, key, name, number, comment=""):
        self.phones("change", key, name, number, comment)

    def delete(self, key):
        self.phones("delete", key)

    def entries(self):
        """Every entry as (key, name, number, comment), each trimmed."""
        return [tuple(l.split("|")) for l in self.phones("dump").splitlines()]
