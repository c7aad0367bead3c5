#!/usr/bin/env python3
"""Local HTTPS demo service for Velorin Duvoru: a stand-in for the service's
login page, pages that exercise history, pop-ups and permission requests, and
routes and ports that fail in every way the engine can report.

Python 3 standard library only. Listens on loopback only.

Ports (P = --port):
  P      the service: /login and friends, the /fail/* routes, /report, /control/*
  P+1    a certificate that expired in 2020 (signed by the demo CA)
  P+2    a certificate for another name (signed by the demo CA)
  P+3    a certificate from a CA that nobody trusts
  P+4    nothing listens here: connection refused

/login is a sign-in form: any email and password sign in (POST /signin), set
a 30-day session cookie and open /demo, the page whose buttons trigger history, pop-ups,
permission requests and every failure (/demo shows without a session too).

/hostile holds what a hostile or careless page tries: pop-ups of local
files, data: and plain http: addresses, redirects off the service, downloads
nobody clicked for, a page that trickles forever. Its plain http: addresses
point at P+5, where the service does not listen.

/everyday holds what a user does besides loading pages: links for the
desktop (mailto:, tel:) and ones that must never reach it (file:, data:,
javascript:, a mailto: without a click), and downloads under /download/*
that finish, fail half-way or take a while.

/perm/* asks for devices from where no prompt may come: a frame of a foreign
origin (the same server as https://127.0.0.1:P) inside a service page, and a
foreign page that asks while the view loads a slow service address it was
redirected to; /perm/again asks again after an answer, and in a storm.

Every page reports what happened in it (load, resize, clicks, permission
results) with POST /report; tests read them with GET /reports. The service
keeps the headers that say who asks (Cookie, Accept-Language) of every page
request; tests read them, and the sessions signed in, with GET
/control/requests. The /fail/*
routes stay broken until POST /control/heal?route=NAME, so that "Try again"
can be shown to recover; POST /control/break puts them all back.

For the benchmarks, --chain N --chain-delay S makes /login go on by itself,
S seconds after its load, through /chain/1 .. /chain/N, one page after the
other (each a link-like navigation a moment after the last one's load), so
that every browser runs the same navigations without being driven.

Also for the benchmarks, --app DIR serves a real web application's files
from DIR under /app/ (cacheable for a year, as a service serves its
versioned scripts), and POST /control/login-page?page=app makes /login the
page that starts it, until ?page=form brings the sign-in form back. That
page reports its load once the application has drawn its first screen.
"""

import argparse
import errno
import html
import json
import os
import secrets
import signal
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

FAIL_ROUTES = ("reset", "close", "garbage", "hang", "401", "407", "redirect-loop", "short")

# What /fail/short promises, and the part of it that it sends before closing.
SHORT_PROMISED = 200000
SHORT_SENT = 6 * 1024


class State:
    def __init__(self, port, chain=0, chain_delay=0.0, app=None):
        self.lock = threading.Lock()
        self.port = port
        self.app = app
        self.app_files = {}  # path under /app/ -> bytes, read once
        self.login_page = "form"
        self.chain = chain
        self.chain_delay = chain_delay
        self.reports = []
        self.broken = set(FAIL_ROUTES)
        self.served = {"main": 0, "expired": 0, "wrong-name": 0, "unknown-ca": 0}
        self.paths = {}
        self.sessions = {}  # session cookie value -> email
        self.requests = []
        self.stopping = threading.Event()

    def record_request(self, method, path, headers):
        with self.lock:
            self.requests.append({"seq": len(self.requests) + 1, "time": time.time(), "method": method,
                                  "path": path, "cookie": headers.get("Cookie") or "",
                                  "accept_language": headers.get("Accept-Language")})

    def add_report(self, item):
        with self.lock:
            item["seq"] = len(self.reports) + 1
            item["time"] = time.time()
            self.reports.append(item)
            # Also on stdout, one line each, in order: a test that started
            # the service reads them there, without asking over the network
            # while it measures or waits.
            print("report " + json.dumps(item), flush=True)

    def count(self, name, path):
        with self.lock:
            self.served[name] += 1
            if name == "main":
                self.paths[path] = self.paths.get(path, 0) + 1


PAGE_SCRIPT = r"""
function report(o) {
  o.path = location.pathname + location.search + location.hash;
  return fetch('/report', {method: 'POST', body: JSON.stringify(o), keepalive: true}).catch(() => {});
}
function rects() {
  const r = {};
  document.querySelectorAll('[data-t]').forEach(e => {
    const b = e.getBoundingClientRect();
    r[e.dataset.t] = [b.x, b.y, b.width, b.height];
  });
  return r;
}
addEventListener('load', () => report({type: 'load', width: innerWidth, height: innerHeight,
                                       rects: rects(), history: history.length,
                                       opener: window.opener === null ? 'null' : 'set',
                                       language: navigator.language}));
addEventListener('resize', () => report({type: 'resize', width: innerWidth, height: innerHeight, rects: rects()}));
addEventListener('click', e => report({type: 'click', x: e.clientX, y: e.clientY,
                                      target: (e.target.closest('[data-t]') || {dataset: {}}).dataset.t || ''}), true);
addEventListener('keydown', e => report({type: 'key', key: e.key}), true);

async function ask(kind, hold) {
  const done = (result, detail) => report({type: 'permission', kind, result, detail: String(detail || '')});
  try {
    if (kind === 'microphone' || kind === 'camera' || kind === 'both') {
      const want = {audio: kind !== 'camera', video: kind !== 'microphone'};
      const stream = await navigator.mediaDevices.getUserMedia(want);
      const labels = stream.getTracks().map(t => t.kind + ':' + t.label).join(',');
      // Held: the page goes on capturing, as a call does, until it is left.
      if (hold) window.held = stream; else stream.getTracks().forEach(t => t.stop());
      done('granted', labels);
    } else if (kind === 'geoLocation') {
      navigator.geolocation.getCurrentPosition(
        p => done('granted', p.coords.latitude),
        e => done(e.code === 1 ? 'denied' : 'error', e.code + ' ' + e.message),
        {timeout: 10000});
    } else if (kind === 'notifications') {
      const r = await Notification.requestPermission();
      done(r === 'granted' ? 'granted' : 'denied', r);
    } else if (kind === 'clipboardRead') {
      const t = await navigator.clipboard.readText();
      done('granted', t.length);
    }
  } catch (e) {
    done(e && e.name === 'NotAllowedError' ? 'denied' : 'error', e && (e.name + ': ' + e.message));
  }
}
"""

PAGE_STYLE = """
html, body { margin: 0; font: 16px sans-serif; background: #ffffff; color: #10202c; }
main { padding: 16px 24px; }
main.bare { padding: 0; }
h1 { font-size: 22px; margin: 0 0 8px; }
h2 { font-size: 15px; margin: 20px 0 8px; color: #3d5266; }
p { margin: 0 0 8px; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); gap: 8px; max-width: 900px; }
.grid a, .grid button { display: flex; align-items: center; justify-content: center; box-sizing: border-box;
  min-height: 40px; margin: 0; padding: 4px 12px; border: 1px solid #7a8a99; border-radius: 6px;
  background: #eef3f8; color: #10202c; text-decoration: none; font: 14px/1.25 sans-serif; text-align: center;
  cursor: pointer; }
.grid a:hover, .grid button:hover { background: #dde8f3; }
.sign-in { display: flex; justify-content: center; align-items: flex-start; min-height: 100vh; box-sizing: border-box;
  padding: 12vh 16px 16px; background: #f3f6fa; }
.card { width: 360px; box-sizing: border-box; padding: 32px; border-radius: 16px; background: #ffffff;
  box-shadow: 0 1px 3px rgba(16, 32, 44, 0.15), 0 8px 24px rgba(16, 32, 44, 0.08); }
.card svg { display: block; width: 48px; height: 48px; margin-bottom: 16px; }
.card h1 { margin-bottom: 4px; }
.card .lead { color: #3d5266; margin-bottom: 24px; }
.card label { display: block; font-size: 14px; margin: 0 0 16px; color: #3d5266; }
.card input { display: block; width: 100%; box-sizing: border-box; margin-top: 6px; padding: 10px 12px;
  border: 1px solid #7a8a99; border-radius: 8px; font: 16px sans-serif; color: #10202c; }
.card input:focus { outline: 2px solid #0f7bf2; outline-offset: -1px; border-color: #0f7bf2; }
.card button { width: 100%; height: 44px; margin-top: 8px; border: 0; border-radius: 22px; background: #0f7bf2;
  color: #ffffff; font: 600 15px sans-serif; cursor: pointer; }
.card .error { color: #b3261e; font-size: 14px; min-height: 20px; margin: 0 0 8px; }
.card .note { color: #5c6f80; font-size: 13px; margin: 16px 0 0; }
"""

LOGO = ('<svg viewBox="0 0 128 128" aria-hidden="true"><rect x="8" y="8" width="112" height="112" rx="28" '
        'fill="#0F7BF2"/><rect x="24" y="28" width="80" height="72" rx="10" fill="#FFFFFF" fill-opacity="0.18"/>'
        '<path d="M36 40h14l14 36 14-36h14L71 92H57z" fill="#FFFFFF"/></svg>')

# Signs in without leaving a history entry for the form, as the service's
# own page does: Back from the workspace does not lead to the form again.
SIGN_IN_SCRIPT = """
addEventListener('DOMContentLoaded', () => {
  const form = document.querySelector('form');
  form.addEventListener('submit', async e => {
    e.preventDefault();
    const error = document.querySelector('.error');
    error.textContent = '';
    try {
      const r = await fetch('/signin', {method: 'POST', headers: {Accept: 'application/json'},
                                       body: new URLSearchParams(new FormData(form))});
      const answer = await r.json();
      if (r.ok) location.replace(answer.next); else error.textContent = answer.error;
    } catch (err) {
      error.textContent = 'The service cannot be reached. Try again.';
    }
  });
});
"""

SESSION_COOKIE = "vd_session"


def page(title, body, extra_script="", heading=True):
    """A page; heading=False leaves the heading and the margins to body."""
    head = f"<h1 data-t=title>{html.escape(title)}</h1>" if heading else ""
    main = "<main>" if heading else "<main class=bare>"
    return (
        "<!doctype html><html><head><meta charset=utf-8>"
        '<meta name="viewport" content="width=device-width, initial-scale=1">'
        f"<title>{html.escape(title)}</title><style>{PAGE_STYLE}</style>"
        f"<script>{PAGE_SCRIPT}{extra_script}</script></head>"
        f"<body>{main}{head}{body}</main></body></html>"
    ).encode()


# Between two steps of the benchmarks' chain: long enough for a browser to
# have finished with the last load (its progress bar gone), as a user's next
# click would be.
CHAIN_STEP_PAUSE = 0.15


def chain_script(step, delay):
    return (f"addEventListener('load', () => setTimeout(() => {{ location.href = '/chain/{step}'; }}, "
            f"{int(delay * 1000)}));")


# The application the benchmarks load as a heavy page: a code editor
# (Monaco's unminified AMD build, about 10 MB of scripts) with a real source
# file open. Its load is the moment the editor has drawn the file.
APP_PAGE = """<!doctype html><html><head><meta charset=utf-8><title>Editor</title>
<link rel=stylesheet href="/app/vs/editor/editor.main.css">
<style>html,body,#editor{margin:0;height:100%;overflow:hidden}</style></head>
<body><div id=editor></div>
<script>
function report(o) {
  o.path = location.pathname;
  return fetch('/report', {method: 'POST', body: JSON.stringify(o), keepalive: true}).catch(() => {});
}
</script>
<script src="/app/vs/loader.js"></script>
<script>
require.config({paths: {vs: '/app/vs'}});
Promise.all([fetch('/app/vs/loader.js').then(r => r.text()),
             new Promise(done => require(['vs/editor/editor.main'], done))]).then(([source]) => {
  const editor = monaco.editor.create(document.getElementById('editor'),
                                      {value: source, language: 'javascript', automaticLayout: true});
  requestAnimationFrame(() => requestAnimationFrame(() => report({type: 'load', width: innerWidth,
      height: innerHeight, lines: editor.getModel().getLineCount()})));
});
</script></body></html>""".encode()

APP_TYPES = {".js": "text/javascript", ".css": "text/css", ".ttf": "font/ttf", ".json": "application/json",
             ".svg": "image/svg+xml", ".html": "text/html; charset=utf-8"}


def login_page(error="", extra_script=""):
    body = (
        '<div class=sign-in><form class=card method=post action="/signin">'
        f"{LOGO}<h1 data-t=title>Sign in</h1>"
        "<p class=lead>to your Velorin Duvoru workspace</p>"
        '<label>Email<input data-t=email name=email type=email autocomplete=username '
        'value="demo@example.com" required></label>'
        '<label>Password<input data-t=password name=password type=password autocomplete=current-password '
        'value="demo" required></label>'
        f"<p class=error role=alert>{html.escape(error)}</p>"
        "<button data-t=sign-in type=submit>Sign in</button>"
        "<p class=note>Demo service: the fields are filled in, and any email and password sign in.</p>"
        "</form></div>"
    )
    return page("Sign in to Velorin Duvoru", body, SIGN_IN_SCRIPT + extra_script, heading=False)


def demo_page(port, email):
    def link(t, href, label, blank=False):
        target = " target=_blank" if blank else ""
        return f'<a data-t="{t}" href="{html.escape(href)}"{target}>{html.escape(label)}</a>'

    def button(t, onclick, label):
        return f'<button data-t="{t}" onclick="{html.escape(onclick)}">{html.escape(label)}</button>'

    nav = [
        link("second", "/second", "Second page"),
        link("blank", "/popup-target?via=blank", "Open in new tab", blank=True),
        button("window-open", "window.open('/popup-target?via=window.open')", "window.open"),
        button("push-state", "history.pushState({n: 1}, '', '/login?pushed=1')", "pushState"),
    ]
    ask = [
        button("ask-microphone", "ask('microphone')", "Microphone"),
        button("ask-camera", "ask('camera')", "Camera"),
        button("ask-both", "ask('both')", "Microphone and camera"),
        button("ask-geoLocation", "ask('geoLocation')", "Location"),
        button("ask-notifications", "ask('notifications')", "Notifications"),
        button("ask-clipboardRead", "ask('clipboardRead')", "Clipboard read"),
        link("timer", "/timer?delay=6500&kind=microphone", "Ask from a timer"),
        button("hold-microphone", "ask('microphone', true)", "Keep the microphone"),
    ]
    fail = [link(f"fail-{r}", f"/fail/{r}", f"Fail: {r}") for r in FAIL_ROUTES]
    fail += [
        link("fail-expired", f"https://localhost:{port + 1}/", "Expired certificate"),
        link("fail-wrong-name", f"https://localhost:{port + 2}/", "Wrong-name certificate"),
        link("fail-unknown-ca", f"https://localhost:{port + 3}/", "Unknown CA"),
        link("fail-refused", f"https://localhost:{port + 4}/", "Connection refused"),
    ]
    who = (f'Signed in as {html.escape(email)}. <a data-t="sign-out" href="/logout">Sign out</a>' if email
           else 'Not signed in. <a data-t="sign-in" href="/login">Sign in</a>')
    body = (
        f"<p>{who}</p>"
        "<p>Each button shows one behaviour of the client.</p>"
        "<h2>Pages and history: the Back button, pop-ups in the same window</h2>"
        f'<div class=grid>{"".join(nav)}</div>'
        "<h2>Permission requests: the client's prompt</h2>"
        f'<div class=grid>{"".join(ask)}</div>'
        "<h2>Failures: the Workspace unavailable card</h2>"
        f'<div class=grid>{"".join(fail)}</div>'
        "<h2>Links for the desktop, downloads and browser keys</h2>"
        f'<div class=grid>{link("everyday", "/everyday", "Links and downloads")}'
        f'{link("perm-frame", "/perm/frame", "A foreign frame asks")}'
        f'{link("perm-again", "/perm/again", "Asked again")}'
        f'{link("workday", "/workday", "Find, spelling and notifications")}</div>'
        "<h2>What a hostile page tries: refused without a trace</h2>"
        f'<div class=grid>{link("hostile", "/hostile", "Hostile pages")}</div>'
    )
    return page("Velorin Duvoru demo", body)


def everyday_page():
    def link(t, href, label, download=False):
        extra = " download" if download else ""
        return f'<a data-t="{t}" href="{html.escape(href)}"{extra}>{html.escape(label)}</a>'

    desktop = [
        link("mailto", "mailto:team@example.test?subject=Hello", "Mail the team"),
        link("tel", "tel:+15550100", "Call support"),
        link("file", "file:///etc/hostname", "A local file"),
        link("data", "data:text/html,<p>data page</p>", "A data: page"),
        link("javascript", "javascript:void(0)", "A javascript: link"),
        link("auto-mailto", "/everyday/auto-mailto", "Mail without a click"),
    ]
    downloads = [
        link("dl-report", "/download/report.txt", "report.txt"),
        link("dl-script", "/download/setup.sh", "setup.sh"),
        link("dl-climb", "/download/climb", "A name that climbs"),
        link("dl-broken", "/download/broken.bin", "Cut short"),
        link("dl-slow", "/download/slow.bin", "Slow"),
        '<button data-t="dl-blob" onclick="saveBlob()">Generated file</button>',
        link("home", "/login", "Back to login"),
    ]
    asks = [
        '<button data-t="ask-geoLocation" onclick="ask(\'geoLocation\')">Location</button>',
        '<button data-t="ask-microphone" onclick="ask(\'microphone\')">Microphone</button>',
    ]
    body = (f'<div class=grid>{"".join(desktop)}</div>'
            f'<div class=grid>{"".join(downloads)}</div>'
            f'<div class=grid>{"".join(asks)}</div>')
    return page("Everyday", body, BLOB_SCRIPT)


def workday_page():
    """Find in page, spelling, the address of a link, a notification that
    leads back to the window, and a download to reload after."""
    body = (
        "<p data-t=text>The quarterly ledger is due on Friday. Check the ledger against the bank's "
        "statement, then file the ledger with the team.</p>"
        '<p><textarea data-t=typing spellcheck=true rows=3 cols=50 '
        'style="font: 20px sans-serif"></textarea></p>'
        '<div class=grid>'
        '<a data-t="hover-link" href="/second?from=workday">Last year\'s accounts</a>'
        '<button data-t="ask-notifications" onclick="ask(\'notifications\')">Allow notifications</button>'
        '<button data-t="notify" onclick="notify()">Notify me</button>'
        '<a data-t="dl-report" href="/download/report.txt">report.txt</a>'
        '<a data-t="dl-slow" href="/download/slow.bin">Slow download</a>'
        '</div>'
        '<a data-t="corner-link" href="/second?from=corner" '
        'style="position: fixed; left: 0; bottom: 0; padding: 12px 40px; background: #eef3f8">Corner link</a>'
    )
    return page("Workday", body, WORKDAY_SCRIPT)


WORKDAY_SCRIPT = """
addEventListener('input', e => report({type: 'typed', value: e.target.value || ''}), true);
document.addEventListener('selectionchange', () => {
  const text = String(getSelection());
  if (text) report({type: 'selection', text});
});
function notify() {
  const n = new Notification('Ledger ready', {body: 'The quarterly ledger is <b>ready</b>.', tag: 'ledger'});
  n.onshow = () => report({type: 'notification', event: 'show'});
  n.onclick = () => report({type: 'notification', event: 'click', focused: document.hasFocus()});
  n.onclose = () => report({type: 'notification', event: 'close'});
}
"""


BLOB_SCRIPT = """
function saveBlob() {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['made in the page\\n'], {type: 'text/plain'}));
  a.download = 'generated.txt';
  document.body.appendChild(a);
  a.click();
}
"""

AUTO_MAILTO_SCRIPT = """
addEventListener('load', () => setTimeout(() => { location.href = 'mailto:nobody-clicked@example.test'; }, 300));
"""

# name -> (Content-Disposition file name, body, content type)
DOWNLOADS = {
    "report.txt": ("report.txt", b"quarterly report\n", "text/plain"),
    "setup.sh": ("setup.sh", b"#!/bin/sh\necho installed\n", "application/x-sh"),
    "climb": ("../../../climbed.txt", b"climbed\n", "text/plain"),
    "unasked.txt": ("unasked.txt", b"nobody clicked for this\n", "text/plain"),
}


# Plain http addresses of the hostile page point at P+5, where nothing of the
# service listens: the service is HTTPS only, and a test that wants to see
# whether anything reaches such an address serves it itself.
PLAIN_HTTP_OFFSET = 5


def hostile_page(http_port):
    """What a hostile or careless page tries."""
    plain = f"http://localhost:{http_port}/plain"

    def link(t, href, label):
        return f'<a data-t="{t}" href="{html.escape(href)}">{html.escape(label)}</a>'

    def opener(t, address, label):
        return (f'<button data-t="{t}" onclick="window.open({html.escape(json.dumps(address))})">'
                f"{html.escape(label)}</button>")

    popups = [
        opener("popup-file", "file:///etc/passwd", "Pop-up: file:"),
        opener("popup-data", "data:text/html,<h1>data pop-up</h1>", "Pop-up: data:"),
        opener("popup-javascript", "javascript:document.title='javascript pop-up'", "Pop-up: javascript:"),
        opener("popup-blob-foreign", "blob:https://foreign.example/0d3f0a4e-61b2-4c55-9a43-7e3c3b6f1d20",
               "Pop-up: a foreign blob:"),
        opener("popup-http", plain + "?via=popup", "Pop-up: http:"),
        opener("popup-mailto", "mailto:popup@example.test", "Pop-up: mailto:"),
        opener("popup-https", "/popup-target?via=hostile", "Pop-up: https:"),
        '<button data-t="popup-blob-own" onclick="openOwnBlob()">Pop-up: own blob:</button>',
    ]
    navigations = [
        link("link-http", plain + "?via=link", "Link: http:"),
        link("redirect-http", "/hostile/redirect?to=" + plain + "%3Fvia%3Dredirect", "Redirect: http:"),
        link("redirect-file", "/hostile/redirect?to=file:///etc/passwd", "Redirect: file:"),
        link("redirect-silent", "/hostile/redirect?to=/fail/hang", "Redirect: a silent server"),
        link("meta-http", "/hostile/meta?to=" + plain + "%3Fvia%3Dmeta", "Meta refresh: http:"),
        link("auto-download", "/hostile/auto-download", "Download without a click"),
        link("auto-downloads", "/hostile/auto-download?count=3", "Three downloads without a click"),
        link("trickle", "/hostile/trickle", "A page that trickles"),
        link("slow-image", "/hostile/slow-image", "A page with a slow image"),
    ]
    body = (f'<div class=grid>{"".join(popups)}</div>'
            f'<div class=grid>{"".join(navigations)}</div>'
            f'<div class=grid>{link("demo", "/demo", "Back to the demo")}</div>')
    return page("Hostile", body, OWN_BLOB_SCRIPT)


OWN_BLOB_SCRIPT = """
function openOwnBlob() {
  const html = '<title>own blob</title><h1>A page of the service made in the page</h1>';
  window.open(URL.createObjectURL(new Blob([html], {type: 'text/html'})));
}
"""

HOSTILE_LINK = '<p><a data-t="hostile" href="/hostile">Back to the hostile page</a></p>'

# Starts downloads by script, `count` of them 600 ms apart, long enough after
# the click that opened the page that no browser would count that click for
# them; "Download later" does the same once, as long after its own click.
AUTO_DOWNLOAD_SCRIPT = """
const UNASKED_DELAY_MS = 6500;
function unasked(n) {
  location.href = '/download/unasked.txt';
  report({type: 'download-started', n});
}
function downloadLater() { setTimeout(() => unasked(-1), UNASKED_DELAY_MS); }
addEventListener('load', () => {
  const count = Number(new URLSearchParams(location.search).get('count') || 1);
  for (let i = 0; i < count; i++) setTimeout(() => unasked(i), UNASKED_DELAY_MS + 600 * i);
});
"""

# Trickled after the head of /hostile/trickle: one byte a second, for this long.
TRICKLE_SECONDS = 120
# How long /hostile/slow.png takes: longer than any watchdog of the test builds.
SLOW_IMAGE_SECONDS = 10


TIMER_SCRIPT = """
addEventListener('load', () => {
  const q = new URLSearchParams(location.search);
  setTimeout(() => { report({type: 'timer-fired'}); ask(q.get('kind') || 'microphone'); },
             Number(q.get('delay') || 6500));
});
"""


# /perm/*: who may ask for a device. The same server answers under a second
# origin, https://127.0.0.1:P (its certificate names both), which stands for
# a foreign site: a frame of it inside a service page, and a page of it that
# asks while the view is already loading a service address.
PERM_KINDS = ["microphone", "camera", "geoLocation", "notifications", "clipboardRead"]


def perm_frame_page(port):
    """A service page holding a foreign frame with no allow= attribute."""
    src = f"https://127.0.0.1:{port}/perm/inner"
    body = (f'<iframe data-t="frame" src="{src}" style="width:900px;height:200px;border:1px solid #7a8a99">'
            '</iframe><div class=grid>'
            '<button data-t="ask-microphone" onclick="ask(\'microphone\')">Microphone (this page)</button>'
            f'<a data-t="foreign" href="https://127.0.0.1:{port}/perm/foreign">A foreign page</a></div>')
    return page("Foreign frame", body)


def perm_inner_page():
    """The foreign frame: one button for each kind."""
    asks = "".join(f'<button data-t="ask-{k}" onclick="ask(\'{k}\')">{k}</button>' for k in PERM_KINDS)
    return page("Foreign frame content", f'<div class=grid>{asks}</div>', heading=False)


LEAVE_SCRIPT = """
// Leaves, and asks once the service has started to answer the address the
// view was redirected to: the view's address is then already the service's.
function leaveAndAsk(kind) {
  location.href = '/perm/bounce';
  // The engine cancels what the page is fetching when the navigation
  // starts: a failed look is tried again.
  const poll = async () => {
    let started = slowBefore;
    try {
      started = await (await fetch('/perm/slow-count', {cache: 'no-store'})).json();
    } catch (e) {}
    if (started > slowBefore) ask(kind); else setTimeout(poll, 50);
  };
  setTimeout(poll, 50);
}
"""


def perm_foreign_page(slow_count):
    """A foreign page that leaves for an address redirecting to a slow
    service page, and asks while that load is under way."""
    asks = "".join(f'<button data-t="leave-{k}" onclick="leaveAndAsk(\'{k}\')">{k}</button>' for k in PERM_KINDS)
    return page("Foreign page", f'<div class=grid>{asks}</div>', LEAVE_SCRIPT + f"const slowBefore = {slow_count};")


AGAIN_SCRIPT = """
// Asks for the device and keeps what it gets for a moment: 'granted' only if
// the track is still live then, 'ended' if the client stopped it at once.
async function watch(kind) {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({audio: kind === 'microphone', video: kind === 'camera'});
    await new Promise(r => setTimeout(r, 1500));
    const live = stream.getTracks().filter(t => t.readyState === 'live').length;
    stream.getTracks().forEach(t => t.stop());
    return live ? 'granted' : 'ended';
  } catch (e) {
    return e && e.name === 'NotAllowedError' ? 'denied' : 'error';
  }
}
async function askAndWatch(kind) {
  report({type: 'permission', kind, result: await watch(kind), detail: ''});
}
// Each answer is reported as it comes: the engine may leave the rest
// waiting once a capture is stopped under them.
function storm(n) {
  for (let i = 0; i < n; ++i) watch('microphone').then(result => report({type: 'storm', result}));
}
"""


def perm_again_page():
    """Requests that follow an answered one on the same page."""
    asks = [
        '<button data-t="watch-microphone" onclick="askAndWatch(\'microphone\')">Microphone</button>',
        '<button data-t="watch-camera" onclick="askAndWatch(\'camera\')">Camera</button>',
        '<button data-t="ask-geoLocation" onclick="ask(\'geoLocation\')">Location</button>',
        '<button data-t="storm" onclick="storm(20)">20 microphone requests at once</button>',
    ]
    return page("Asked again", f'<div class=grid>{"".join(asks)}</div>', AGAIN_SCRIPT)


class DemoServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, family, context, name, state):
        self.address_family = family
        self.context = context
        self.name = name
        self.state = state
        super().__init__(address, Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def handle_error(self, request, client_address):
        # Clients that drop a connection, refuse a certificate or get a reset
        # on purpose are the normal case here, not something to print.
        pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelorinDemo/1"

    def setup(self):
        # The TLS handshake runs here, in the connection's own thread, so that
        # a client that never finishes it cannot stall the accept loop.
        raw = self.request
        raw.settimeout(30)
        try:
            self.request = self.server.context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            self.request = None
            return
        self.request.settimeout(None)
        super().setup()

    def handle(self):
        if self.request is None:
            return
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    def finish(self):
        if self.request is None:
            return
        try:
            super().finish()
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    def log_message(self, fmt, *args):
        if os.environ.get("VELORIN_DEMO_LOG"):
            sys.stderr.write("demo-service %s: %s\n" % (self.server.name, fmt % args))

    # ---- helpers
    def send(self, status, body, content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_app_file(self, name):
        state = self.server.state
        root = os.path.realpath(state.app)
        full = os.path.realpath(os.path.join(root, name))
        # Only files inside the application's folder, whatever the path says.
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            self.send(404, b"")
            return
        with state.lock:
            body = state.app_files.get(full)
        if body is None:
            with open(full, "rb") as f:
                body = f.read()
            with state.lock:
                state.app_files[full] = body
        content_type = APP_TYPES.get(os.path.splitext(full)[1], "application/octet-stream")
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "public, max-age=31536000, immutable")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, value, status=200):
        self.send(status, json.dumps(value).encode(), "application/json")

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    # ---- routes
    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        state = self.server.state
        url = urlsplit(self.path)
        state.count(self.server.name, url.path)
        query = parse_qs(url.query)
        if self.server.name != "main":
            # Only reached if a client accepted a certificate it must refuse.
            self.send(200, page("This page must never be shown", "<p>Certificate accepted.</p>"))
            return
        path = url.path
        state.record_request("GET", self.path, self.headers)
        if path in ("/", "/login"):
            if state.login_page == "app":
                self.send(200, APP_PAGE)
            elif state.chain:
                self.send(200, login_page(extra_script=chain_script(1, state.chain_delay)))
            else:
                self.send(200, login_page())
        elif path.startswith("/chain/") and state.chain:
            step = int(path[len("/chain/"):] or 0) if path[len("/chain/"):].isdigit() else 0
            if not 1 <= step <= state.chain:
                self.send(404, page("Not found", "<p>No such step.</p>"))
            else:
                after = chain_script(step + 1, CHAIN_STEP_PAUSE) if step < state.chain else ""
                self.send(200, page(f"Step {step}", f"<p data-t=step>Step {step} of {state.chain}</p>", after))
        elif path.startswith("/app/") and state.app:
            self.send_app_file(path[len("/app/"):])
        elif path == "/demo":
            self.send(200, demo_page(state.port, self.session_email()))
        elif path == "/logout":
            with state.lock:
                state.sessions.pop(self.cookies().get(SESSION_COOKIE, ""), None)
            self.send(303, b"", headers=[("Location", "/login"), ("Set-Cookie", self.session_cookie("", 0))])
        elif path == "/second":
            self.send(200, page("Second page", '<p><a data-t="home" href="/demo">Back to the demo</a></p>'))
        elif path == "/popup-target":
            via = query.get("via", ["?"])[0]
            self.send(200, page("Opened here", f"<p data-t=via>Opened by {html.escape(via)}</p>"))
        elif path == "/timer":
            self.send(200, page("Timer request", "<p>A request follows without a click.</p>", TIMER_SCRIPT))
        elif path == "/reports":
            with state.lock:
                self.send_json(list(state.reports))
        elif path == "/control/requests":
            with state.lock:
                self.send_json({"requests": list(state.requests), "sessions": sorted(state.sessions)})
        elif path == "/control/stats":
            with state.lock:
                self.send_json({"served": dict(state.served), "paths": dict(state.paths),
                                "broken": sorted(state.broken)})
        elif path == "/perm/frame":
            self.send(200, perm_frame_page(state.port))
        elif path == "/perm/inner":
            self.send(200, perm_inner_page())
        elif path == "/perm/foreign":
            with state.lock:
                self.send(200, perm_foreign_page(state.paths.get("/perm/slow", 0)))
        elif path == "/perm/slow-count":
            with state.lock:
                self.send_json(state.paths.get("/perm/slow", 0))
        elif path == "/perm/bounce":
            self.send(302, b"", headers=[("Location", f"https://localhost:{state.port}/perm/slow")])
        elif path == "/perm/slow":
            # Long enough for the page being left to ask while this loads,
            # short of the test build's 4 s watchdog.
            state.add_report({"type": "slow-started", "path": path})
            time.sleep(2.5)
            self.send(200, page("Slow service page", "<p>Loaded late.</p>"))
        elif path == "/perm/again":
            self.send(200, perm_again_page())
        elif path == "/workday":
            self.send(200, workday_page())
        elif path == "/everyday":
            self.send(200, everyday_page())
        elif path == "/everyday/auto-mailto":
            self.send(200, page("Mail without a click", "<p>Goes to mailto: by itself.</p>", AUTO_MAILTO_SCRIPT))
        elif path == "/hostile":
            self.send(200, hostile_page(state.port + PLAIN_HTTP_OFFSET))
        elif path == "/hostile/redirect":
            # Wherever the caller says: a server that sends the client off the service.
            self.send(302, b"", headers=[("Location", query.get("to", ["/demo"])[0])])
        elif path == "/hostile/meta":
            to = html.escape(query.get("to", ["/demo"])[0])
            self.send(200, page("Meta refresh", HOSTILE_LINK + "<p>Leaves by itself.</p>").replace(
                b"<head>", f'<head><meta http-equiv="refresh" content="0;url={to}">'.encode(), 1))
        elif path == "/hostile/auto-download":
            self.send(200, page("Downloads by itself", HOSTILE_LINK + "<p>A file follows without a click.</p>"
                                '<div class=grid><button data-t=later onclick="downloadLater()">Download later'
                                '</button><a data-t=three href="/hostile/auto-download?count=3">Three more</a></div>',
                                AUTO_DOWNLOAD_SCRIPT))
        elif path == "/hostile/trickle":
            self.trickle()
        elif path == "/hostile/slow-image":
            self.send(200, page("Slow image", HOSTILE_LINK + '<p data-t=text>The text is here; the image takes a while.</p>'
                                '<img src="/hostile/slow.png" width=16 height=16 alt="">'))
        elif path == "/hostile/slow.png":
            self.slow_image()
        elif path.startswith("/download/"):
            self.download(path[len("/download/"):])
        elif path.startswith("/fail/"):
            self.fail(path[len("/fail/"):], query)
        elif path == "/favicon.ico":
            self.send(404, b"", "image/x-icon")
        else:
            self.send(404, page("Not found", "<p>No such page.</p>"))

    def do_POST(self):
        state = self.server.state
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        body = self.read_body()
        if self.server.name != "main":
            self.send(403, b"")
            return
        if url.path == "/signin":
            self.sign_in(body)
        elif url.path == "/report":
            try:
                item = json.loads(body or b"{}")
            except ValueError:
                item = {"type": "bad-report"}
            if not isinstance(item, dict):
                item = {"type": "bad-report"}
            state.add_report(item)
            self.send(204, b"")
        elif url.path == "/control/heal":
            route = query.get("route", [""])[0]
            with state.lock:
                state.broken.discard(route)
            self.send_json({"healed": route})
        elif url.path == "/control/break":
            with state.lock:
                state.broken = set(FAIL_ROUTES)
            self.send_json({"broken": sorted(FAIL_ROUTES)})
        elif url.path == "/control/login-page":
            wanted = parse_qs(url.query).get("page", [""])[0]
            if wanted not in ("form", "app") or (wanted == "app" and not state.app):
                self.send(400, b"")
                return
            with state.lock:
                state.login_page = wanted
            self.send_json({"login-page": wanted})
        elif url.path == "/control/clear":
            with state.lock:
                state.reports.clear()
            self.send_json({"cleared": True})
        else:
            self.send(404, b"")

    def cookies(self):
        jar = {}
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name:
                jar[name] = value
        return jar

    def session_email(self):
        with self.server.state.lock:
            return self.server.state.sessions.get(self.cookies().get(SESSION_COOKIE, ""))

    @staticmethod
    def session_cookie(value, max_age):
        # Persistent, as a service's "stay signed in" cookie: the client keeps
        # it across restarts in the user's data folder.
        return f"{SESSION_COOKIE}={value}; Max-Age={max_age}; Path=/; Secure; HttpOnly; SameSite=Lax"

    def sign_in(self, body):
        form = parse_qs(body.decode("utf-8", "replace"))
        email = form.get("email", [""])[0].strip()
        password = form.get("password", [""])[0]
        wants_json = "application/json" in (self.headers.get("Accept") or "")
        if not email or not password:
            error = "Enter your email and password."
            if wants_json:
                self.send_json({"error": error}, 400)
            else:
                self.send(400, login_page(error))
            return
        token = secrets.token_urlsafe(24)
        with self.server.state.lock:
            self.server.state.sessions[token] = email
        cookie = ("Set-Cookie", self.session_cookie(token, 30 * 24 * 3600))
        if wants_json:
            body = json.dumps({"next": "/demo"}).encode()
            self.send(200, body, "application/json", headers=[cookie])
        else:
            self.send(303, b"", headers=[("Location", "/demo"), cookie])

    def fail(self, route, query):
        state = self.server.state
        with state.lock:
            broken = route in state.broken
        if route not in FAIL_ROUTES:
            self.send(404, page("Not found", "<p>No such failure.</p>"))
            return
        if not broken:
            self.send(200, page("Recovered", f"<p data-t=recovered>/fail/{html.escape(route)} works again.</p>"))
            return
        if route == "reset":
            # SO_LINGER with a zero timeout makes close() send RST instead of FIN.
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_now(tls_close=False)
        elif route == "close":
            self.close_now(tls_close=True)
        elif route == "garbage":
            self.wfile.write(b"\x00\x01 this is not HTTP \xff\xfe\r\n\r\n")
            self.wfile.flush()
            self.close_now(tls_close=True)
        elif route == "hang":
            # Keeps the connection open without a byte of reply until healed
            # or the service stops.
            while not state.stopping.wait(0.2):
                with state.lock:
                    if route not in state.broken:
                        break
            self.close_now(tls_close=True)
        elif route == "401":
            self.send(401, page("Unauthorized", "<p>401</p>"),
                      headers=[("WWW-Authenticate", 'Basic realm="demo"')])
        elif route == "407":
            self.send(407, page("Proxy authentication required", "<p>407</p>"),
                      headers=[("Proxy-Authenticate", 'Basic realm="demo-proxy"')])
        elif route == "short":
            # A server that dies mid-reply: it promises more than it sends, and
            # closes the connection cleanly, as its "Connection: close" said.
            body = page("Cut short", "<p>" + "This reply ends early. " * 400 + "</p>")[:SHORT_SENT]
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(SHORT_PROMISED))
            self.send_header("Cache-Control", "no-store")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_now(tls_close=True)
        elif route == "redirect-loop":
            n = int(query.get("n", ["0"])[0]) + 1
            self.send(302, b"", headers=[("Location", f"/fail/redirect-loop?n={n}")])

    def download(self, name):
        attachment = [("Content-Disposition", 'attachment; filename="%s"')]
        if name in DOWNLOADS:
            filename, body, kind = DOWNLOADS[name]
            self.send(200, body, kind, headers=[(attachment[0][0], attachment[0][1] % filename)])
        elif name == "broken.bin":
            # Promises more than it sends, then closes: a download that fails.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="broken.bin"')
            self.send_header("Content-Length", "200000")
            self.end_headers()
            self.wfile.write(b"x" * 6000)
            self.wfile.flush()
            self.close_now(tls_close=True)
        elif name == "slow.bin":
            # Long enough for the window to show that it runs.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="slow.bin"')
            self.send_header("Content-Length", "20000")
            self.end_headers()
            for _ in range(20):
                self.wfile.write(b"s" * 1000)
                self.wfile.flush()
                if self.server.state.stopping.wait(0.15):
                    break
        else:
            self.send(404, page("Not found", "<p>No such download.</p>"))

    def trickle(self):
        """A page whose head arrives at once and whose rest never ends: one
        byte a second, chunked, for as long as the client stays."""
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

        def chunk(data):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()
        try:
            # Enough for the engine to commit the page and show its start,
            # which says so: its script runs as soon as it is parsed.
            chunk(("<!doctype html><html><head><title>Trickle</title><script>" + PAGE_SCRIPT
                   + "report({type: 'trickle-shown'});</script></head><body><h1>Trickle</h1><p>").encode()
                  + b"This page goes on arriving, a byte a second. " * 100)
            for _ in range(TRICKLE_SECONDS):
                if self.server.state.stopping.wait(1):
                    break
                chunk(b".")
            chunk(b"</p></body></html>")
            chunk(b"")
        except OSError:
            pass

    def slow_image(self):
        png = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                            "0000000d49444154789c6360f8cfc0f01f0005000201a0b5a3e50000000049454e44ae426082")
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(png)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        try:
            step = SLOW_IMAGE_SECONDS / len(png)
            for i in range(len(png)):
                self.wfile.write(png[i:i + 1])
                self.wfile.flush()
                if self.server.state.stopping.wait(step):
                    break
        except OSError:
            pass

    def close_now(self, tls_close):
        self.close_connection = True
        sock = self.request
        try:
            if tls_close:
                sock = sock.unwrap()
        except (ssl.SSLError, OSError):
            pass
        try:
            sock.close()
        except OSError:
            pass
        # The handler's own finish() must not flush into a closed socket.
        self.wfile = open(os.devnull, "wb")
        self.request = None


def make_context(certs, name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(certs, name + ".crt"), os.path.join(certs, name + ".key"))
    return ctx


def serve(servers):
    threads = []
    for s in servers:
        t = threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
        t.start()
        threads.append(t)
    return threads


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--certs", required=True, help="folder made by make-certs.sh")
    parser.add_argument("--port", type=int, default=8443)
    parser.add_argument("--chain", type=int, default=0, help="benchmarks: /login goes on through N pages")
    parser.add_argument("--chain-delay", type=float, default=5.0, help="seconds from /login's load to the chain")
    parser.add_argument("--app", help="benchmarks: a web application's folder, served under /app/")
    args = parser.parse_args()
    if not 1 <= args.port <= 65530:
        parser.error("--port must leave room for the four ports after it")

    state = State(args.port, args.chain, args.chain_delay, args.app)
    servers = []
    plan = [("main", "server", 0), ("expired", "expired", 1), ("wrong-name", "wrong-name", 2),
            ("unknown-ca", "unknown-ca", 3)]
    for name, cert, offset in plan:
        ctx = make_context(args.certs, cert)
        port = args.port + offset
        try:
            servers.append(DemoServer(("127.0.0.1", port), socket.AF_INET, ctx, name, state))
            try:
                servers.append(DemoServer(("::1", port), socket.AF_INET6, ctx, name, state))
            except OSError as e:
                if e.errno == errno.EADDRINUSE:
                    raise
                # no IPv6 loopback here; clients fall back to 127.0.0.1
        except OSError as e:
            if e.errno != errno.EADDRINUSE:
                raise
            # A client started now would talk to whatever answers there.
            print(f"demo-service: port {port} is busy: another program listens on it; "
                  "stop that program, or give another --port", file=sys.stderr, flush=True)
            sys.exit(3)

    serve(servers)

    def stop(*_):
        state.stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"demo-service ready on https://localhost:{args.port}/login", flush=True)
    state.stopping.wait()
    for s in servers:
        s.shutdown()
        s.server_close()


if __name__ == "__main__":
    main()
