#!/usr/bin/env python3
"""Loopback stand-in of the object store, the queues and the table database, and of the service's web
side: sign-in, the signed photo-scene API, the asset API, the upload servers and the member calls.

Binds 127.0.0.1 on a free port and prints "PORT <n>" on its first line of output. Answers TLS (when
given a certificate) and plain HTTP on that one port, told apart by the first byte of a connection.
The key id and the secret come on standard input, one line each, then (for the web side) the client
id, the signing key and the member's password (with --web), so that they never show in a process list; every service request must be signed with them (its own signing code, written from
the protocol, not shared with the client). The last input line is the control key.

Control requests (under /__control/, carrying the control key in the header "X-Control-Key"; without
it they are refused with 403) let a test read the request counts and set faults:
  GET  /__control/stats                      counts per operation and the recent requests, as JSON;
                                             a secret in them (a password, a key) reads
                                             "concealed:" + the first 16 hex digits of its SHA-256
  POST /__control/reset                      forgets counts, requests and faults
  POST /__control/fault?kind=K&ops=a,b[&keys=k1,k2][&slow=S]  (keys: only object requests of those
                                             keys; slow: every object put waits S seconds first)
                                             K: refuse, hang, 503, 500, 302, truncated, oversized,
                                             size0, delay (half a second, then the answer),
                                             nokey (credentials), error (start), code102
                                             (asset creation), none
  POST /__control/seed?domain=D&count=N      N table items in D
  PUT  /__control/table?domain=D             the table D becomes the body's JSON {item: {name: value}}
  PUT  /__control/replies?op=OP              the next replies of the web operation OP, in order: the
                                             body's JSON list of texts (one status 200 reply each)
  PUT  /__control/object?path=/bucket/key    stores the body as an object
  PUT  /__control/capture?name=N             (with --web) a computed capture of the member's named N,
                                             the body its project; replies {"assetId", "sceneId"}
  PUT  /__control/pac                        the script served at /__pac
  POST /__control/open?on=1                  object requests without a signature pass too (for a
                                             peer program that cannot sign, in the benchmark)
  PUT  /__control/video                      the video-sharing side's account: the body's JSON
                                             {"account", "password", "key", "token"[, "store"]}
                                             (store: a folder where each received video is kept)
The video-sharing side (sign-in form, multipart upload, favourites, watch page) answers once an
account is set. Its fault kinds, besides the general ones: short and garbled (sign-in bodies),
401after and 500after (the status once every byte arrived), nolink (a created entry without a watch
link); its operations: videoLogin, videoUpload, videoFavorite, videoWatch.
The web side keeps the signed-in member's captures: an asset made with the session, the photo scene
its callback names (or, told by e-mail, the newest asset waiting for one), its computed project and
the files uploaded for it, its publication and its deletion. The member's own pages (gallery,
capture, sign-in) are the files of pages/ beside this script, served under /Members/; they call the
program's bridge, "jsinterop".
With --batch PROGRAM (the local batch program), a photo scene started with its photos (uploaded, or
named by the storage key of an object) is computed by that program in the background: its progress
goes PREPARING, PROCESSING with the percentage, then DONE with the project as the scene's download,
or ERROR.
A connection that sends nothing for a while is closed, and at most a bounded number of connections are
served at once (the others wait to be accepted). A request that cannot be read (a bad length, a
signature that is not ASCII, a malformed control request) gets an HTTP error.
Usage: standin.py [--cert CERT --key KEY] [--web [--batch PROGRAM]]
"""
import argparse
import base64
import gzip
import hashlib
import hmac
import html
import json
import mmap
import os
import re
import select
import shutil
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import tempfile
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

# Bodies above this are counted, not kept: a 2 GB upload must not fill the memory.
KEEP_LIMIT = 64 << 20
OVERSIZE = 4 << 20
PAGE = 1000
# Seconds a connection may stay silent, and connections served at once.
IDLE_TIMEOUT = 20
CONNECTION_LIMIT = 256


class BadRequest(Exception):
    pass


def same(a, b):
    """Constant-time comparison of two texts of any characters."""
    return hmac.compare_digest(a.encode("utf-8", "surrogateescape"), b.encode("utf-8", "surrogateescape"))


def conceal(secret):
    return "concealed:" + hashlib.sha256(secret.encode("utf-8", "surrogateescape")).hexdigest()[:16]


def conceal_in(value, secrets):
    """The value with each secret's every written form (plain, URL-quoted) replaced."""
    if isinstance(value, str):
        for secret in secrets:
            for form in {secret, urllib.parse.quote(secret, safe=""), urllib.parse.quote_plus(secret)}:
                value = value.replace(form, conceal(secret))
        return value
    if isinstance(value, list):
        return [conceal_in(v, secrets) for v in value]
    if isinstance(value, dict):
        return {k: conceal_in(v, secrets) for k, v in value.items()}
    return value


def password_values(value):
    """The values of password fields anywhere in a record ([name, value] pairs or a name map)."""
    found = []
    if isinstance(value, list):
        if len(value) == 2 and all(isinstance(v, str) for v in value) and "passw" in value[0].lower():
            found.append(value[1])
        for v in value:
            found += password_values(v)
    elif isinstance(value, dict):
        for k, v in value.items():
            if "passw" in k.lower() and isinstance(v, str):
                found.append(v)
            found += password_values(v)
    return found


class State:
    def __init__(self, key_id, secret, web=None, control_key=""):
        self.lock = threading.Lock()
        self.key_id = key_id
        self.secret = secret.encode()
        self.control_key = control_key
        self.web = web
        self.objects = {}  # "/bucket/key" -> (bytes or None, size, headers)
        self.queues = set()
        self.messages = {}
        self.tables = {}  # domain -> {item: [(name, value)]}
        self.pac = ""
        self.open = False
        self.video = None
        self.reset()

    def reset(self):
        self.replies = {}
        self.counts = {}
        self.requests = []
        self.fault = None
        self.fault_ops = set()
        self.fault_keys = set()
        self.slow_puts = 0.0

    def secrets(self):
        found = [self.secret.decode("utf-8", "surrogateescape"), self.control_key]
        if self.web is not None:
            found += [self.web.password, self.web.signing_key.decode("utf-8", "surrogateescape")]
        if self.video:
            found += [str(self.video.get(k, "")) for k in ("password", "key", "token")]
        return [s for s in found if s]

    def note(self, op, record):
        with self.lock:
            self.counts[op] = self.counts.get(op, 0) + 1
            record["op"] = op
            self.requests.append(record)
            del self.requests[:-500]
            if self.fault and (not self.fault_ops or op in self.fault_ops) and \
                    (not self.fault_keys or record.get("key") in self.fault_keys):
                return self.fault
        return None


def quote(text):
    return urllib.parse.quote(text, safe="-_.~")


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "StandIn/1"
    # A stalled connection gives its thread back.
    timeout = IDLE_TIMEOUT

    def log_message(self, *args):
        pass

    @property
    def state(self):
        return self.server.state

    # -- replies ----------------------------------------------------------------------------------
    def reply(self, status, body=b"", content_type="application/xml", fault=None):
        self.replied = True
        if isinstance(body, str):
            body = body.encode()
        if fault == "oversized":
            body = body + b" " * OVERSIZE if content_type == "application/xml" else b"x" * OVERSIZE
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) + (1000 if fault == "truncated" else 0)))
        self.end_headers()
        self.wfile.write(body)
        if fault == "truncated":
            self.wfile.flush()
            self.close_connection = True

    def error(self, status, code):
        self.reply(status, f"<?xml version=\"1.0\"?><Error><Code>{code}</Code><Message>{code}</Message></Error>")

    def apply_fault(self, fault):
        """True when the fault took the request over."""
        if fault == "refuse":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            return True
        if fault == "hang":
            end = time.time() + 60
            while time.time() < end:
                ready, _, _ = select.select([self.connection], [], [], 0.2)
                if ready:
                    try:
                        if not self.connection.recv(65536, socket.MSG_PEEK):
                            break
                        self.connection.recv(65536)
                    except (OSError, ValueError):
                        break
            self.close_connection = True
            return True
        if fault == "503":
            self.error(503, "ServiceUnavailable")
            return True
        if fault == "500":
            self.error(500, "InternalError")
            return True
        if fault == "delay":
            time.sleep(0.5)
            return False
        if fault == "302":
            self.send_response(302)
            self.send_header("Location", "http://192.0.2.1/elsewhere")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        return False

    # -- signatures --------------------------------------------------------------------------------
    def check_rest(self, path):
        auth = self.headers.get("Authorization", "")
        if self.state.open and not auth:
            return None
        if not auth.startswith("AWS ") or ":" not in auth:
            return "AccessDenied"
        key_id, signature = auth[4:].rsplit(":", 1)
        amz = sorted((k.lower(), v.strip()) for k, v in self.headers.items() if k.lower().startswith("x-amz-"))
        text = "\n".join([self.command, self.headers.get("Content-MD5", ""), self.headers.get("Content-Type", ""),
                          self.headers.get("Date", "")]) + "\n"
        text += "".join(f"{k}:{v}\n" for k, v in amz) + path
        expected = base64.b64encode(hmac.new(self.state.secret, text.encode(), hashlib.sha1).digest()).decode()
        if key_id != self.state.key_id:
            return "InvalidAccessKeyId"
        if not same(expected, signature):
            return "SignatureDoesNotMatch"
        return None

    def check_query(self, path, params):
        signature = params.pop("Signature", "")
        canonical = "&".join(f"{quote(k)}={quote(v)}" for k, v in sorted(params.items()))
        text = f"POST\n{self.headers.get('Host', '').lower()}\n{path}\n{canonical}"
        expected = base64.b64encode(hmac.new(self.state.secret, text.encode(), hashlib.sha1).digest()).decode()
        if params.get("AWSAccessKeyId") != self.state.key_id:
            return "InvalidClientTokenId"
        if params.get("SignatureMethod") != "HmacSHA1" or not same(expected, signature):
            return "SignatureDoesNotMatch"
        return None

    # -- body --------------------------------------------------------------------------------------
    def content_length(self):
        text = (self.headers.get("Content-Length", "0") or "0").strip()
        if not text.isascii() or not text.isdigit():
            raise BadRequest("Content-Length")
        return int(text)

    def read_body(self, keep=True):
        length = self.content_length()
        kept = bytearray()
        left = length
        buffer = memoryview(bytearray(4 << 20))
        while left > 0:
            n = self.rfile.readinto(buffer[:min(left, len(buffer))])
            if not n:
                break
            left -= n
            if keep and length <= KEEP_LIMIT:
                kept += buffer[:n]
        return bytes(kept) if length <= KEEP_LIMIT else None, length - left

    # -- verbs -------------------------------------------------------------------------------------
    def do_GET(self):
        self.route()

    def do_PUT(self):
        self.route()

    def do_POST(self):
        self.route()

    def do_DELETE(self):
        self.route()

    def route(self):
        self.replied = False
        try:
            self.dispatch()
        except BadRequest:
            self.fail(400, "BadRequest")
        except (ValueError, KeyError, TypeError, UnicodeError):
            self.fail(400, "BadRequest")

    def fail(self, status, code):
        # Once a reply has begun the connection can only be dropped.
        if not self.replied:
            self.close_connection = True
            self.error(status, code)
        else:
            self.close_connection = True

    def dispatch(self):
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path.startswith("/__control/"):
            return self.control(parsed)
        if parsed.path == "/__pac":
            return self.reply(200, self.state.pac, "application/x-ns-proxy-autoconfig")
        if parsed.path in VIDEO_PATHS:
            return video_share(self, parsed)
        if self.state.web and parsed.path.startswith(WEB_PREFIXES):
            return self.state.web.handle(self, parsed)
        if self.command == "POST":
            return self.query(parsed.path)
        return self.storage(parsed)

    def control(self, parsed):
        state = self.state
        params = dict(urllib.parse.parse_qsl(parsed.query))
        what = parsed.path[len("/__control/"):]
        body, _ = self.read_body()
        if not state.control_key or not same(self.headers.get("X-Control-Key", ""), state.control_key):
            return self.error(403, "AccessDenied")
        if what == "capture" and state.web is not None:
            # A capture of the member's that the service computed earlier: the body is its project.
            asset, scene = state.web.add_computed_capture(params.get("name") or "capture")
            with state.lock:
                state.objects[f"/download/{scene}.3dp"] = (body, len(body), {})
            return self.reply(200, json.dumps({"assetId": asset, "sceneId": scene}), "application/json")
        with state.lock:
            if what == "stats":
                secrets = state.secrets()
                requests = [conceal_in(r, secrets + [v for v in password_values(r) if v.strip("*")])
                            for r in state.requests]
                out = json.dumps({"counts": state.counts, "requests": requests})
                return self.reply(200, out, "application/json")
            if what == "reset":
                state.reset()
            elif what == "fault":
                kind = params.get("kind", "none")
                state.fault = None if kind == "none" else kind
                state.fault_ops = set(filter(None, params.get("ops", "").split(",")))
                state.fault_keys = set(filter(None, params.get("keys", "").split(",")))
                state.slow_puts = float(params.get("slow", "0"))
            elif what == "seed":
                table = state.tables.setdefault(params["domain"], {})
                for i in range(int(params["count"])):
                    table[f"item{i:05d}"] = [("name", f"n{i}"), ("key", f"k{i}")]
            elif what == "table":
                state.tables[params["domain"]] = {item: list(values.items())
                                                  for item, values in json.loads(body or b"{}").items()}
            elif what == "replies":
                state.replies[params["op"]] = list(json.loads(body or b"[]"))
            elif what == "object":
                state.objects[params["path"]] = (body, len(body), {})
            elif what == "open":
                state.open = params.get("on") == "1"
            elif what == "pac":
                state.pac = body.decode()
            elif what == "video":
                state.video = json.loads(body or b"{}")
            else:
                return self.error(404, "NoSuchControl")
        self.reply(200, "{}", "application/json")

    def storage(self, parsed):
        raw_path = parsed.path
        parts = raw_path.split("/", 2)
        bucket = urllib.parse.unquote(parts[1]) if len(parts) > 1 else ""
        key = urllib.parse.unquote(parts[2]) if len(parts) > 2 else ""
        if self.command == "GET" and key == "":
            op = "list"
        else:
            op = {"GET": "get", "PUT": "put", "DELETE": "delete"}.get(self.command, "other")
        query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
        record = {"key": key, "prefix": query.get("prefix"),
                  "headers": {k.lower(): v for k, v in self.headers.items()
                              if k.lower().startswith("x-amz-") or k.lower() == "content-type"}}
        body, received = (None, 0)
        if self.command == "PUT":
            body, received = self.read_body()
            record["size"] = received
        fault = self.state.note(op, record)
        if op == "put" and self.state.slow_puts:
            time.sleep(self.state.slow_puts)
        if self.apply_fault(fault):
            return
        problem = self.check_rest(raw_path)
        if problem:
            return self.error(403, problem)
        name = "/" + bucket + "/" + key
        if op == "put":
            if received != self.content_length():
                return self.error(400, "IncompleteBody")
            with self.state.lock:
                self.state.objects[name] = (body, received, record["headers"])
            return self.reply(200, b"", fault=fault if fault in ("truncated", "oversized") else None)
        if op == "get":
            with self.state.lock:
                found = self.state.objects.get(name)
            if found is None or found[0] is None:
                return self.error(404, "NoSuchKey")
            return self.reply(200, found[0], "application/octet-stream",
                              fault=fault if fault in ("truncated", "oversized") else None)
        if op == "delete":
            with self.state.lock:
                self.state.objects.pop(name, None)
            return self.reply(204)
        if op == "list":
            prefix = "/" + bucket + "/" + query.get("prefix", "")
            marker = query.get("marker", "")
            with self.state.lock:
                keys = sorted(k for k in self.state.objects if k.startswith(prefix)
                              and k[len(bucket) + 2:] > marker)
                sizes = {k: self.state.objects[k][1] for k in keys}
            page = keys[:PAGE]
            out = ["<?xml version=\"1.0\"?><ListBucketResult><Name>", xml_escape(bucket), "</Name>",
                   f"<IsTruncated>{'true' if len(keys) > PAGE else 'false'}</IsTruncated>"]
            for k in page:
                size = 0 if fault == "size0" else sizes[k]
                out.append(f"<Contents><Key>{xml_escape(k[len(bucket) + 2:])}</Key><Size>{size}</Size></Contents>")
            out.append("</ListBucketResult>")
            return self.reply(200, "".join(out), fault=fault if fault in ("truncated", "oversized") else None)
        return self.error(405, "MethodNotAllowed")

    def query(self, path):
        body, _ = self.read_body()
        params = dict(urllib.parse.parse_qsl(body.decode(), keep_blank_values=True))
        action = params.get("Action", "")
        op = {"ListQueues": "listqueues", "CreateQueue": "createqueue", "SendMessage": "send",
              "QueryWithAttributes": "query", "DeleteAttributes": "deleteattrs"}.get(action, "other")
        record = {"path": path, "params": {k: v for k, v in params.items()
                                           if k not in ("Signature", "AWSAccessKeyId")}}
        fault = self.state.note(op, record)
        if self.apply_fault(fault):
            return
        problem = self.check_query(path, dict(params))
        if problem:
            return self.error(403, problem)
        passing = fault if fault in ("truncated", "oversized") else None
        state = self.state
        host = self.headers.get("Host", "")
        if op == "listqueues":
            prefix = params.get("QueueNamePrefix", "")
            with state.lock:
                names = sorted(q for q in state.queues if q.startswith(prefix))
            urls = "".join(f"<QueueUrl>http://{xml_escape(host)}/{xml_escape(q)}</QueueUrl>" for q in names)
            return self.reply(200, "<ListQueuesResponse><ListQueuesResult>" + urls +
                              "</ListQueuesResult></ListQueuesResponse>", fault=passing)
        if op == "createqueue":
            with state.lock:
                state.queues.add(params.get("QueueName", ""))
            return self.reply(200, "<CreateQueueResponse/>", fault=passing)
        if op == "send":
            name = urllib.parse.unquote(path).lstrip("/")
            with state.lock:
                if name not in state.queues:
                    return self.error(400, "NonExistentQueue")
                state.messages.setdefault(name, []).append(params.get("MessageBody", ""))
            return self.reply(200, "<SendMessageResponse/>", fault=passing)
        if op == "query":
            domain = params.get("DomainName", "")
            wanted = min(int(params.get("MaxNumberOfItems", "100")), 250)
            start = int(params.get("NextToken", "0") or 0)
            names = [params[k] for k in params if k.startswith("AttributeName.")]
            match = EXPRESSION.fullmatch(params.get("QueryExpression", ""))
            with state.lock:
                items = sorted(state.tables.get(domain, {}).items())
            if match:
                items = [(item, attributes) for item, attributes in items
                         if (match.group(1), match.group(2)) in attributes]
            page = items[start:start + wanted]
            out = ["<QueryWithAttributesResponse><QueryWithAttributesResult>"]
            for item, attributes in page:
                out.append(f"<Item><Name>{xml_escape(item)}</Name>")
                for n, v in attributes:
                    if not names or n in names:
                        out.append(f"<Attribute><Name>{xml_escape(n)}</Name><Value>{xml_escape(v)}</Value></Attribute>")
                out.append("</Item>")
            if start + wanted < len(items):
                out.append(f"<NextToken>{start + wanted}</NextToken>")
            out.append("</QueryWithAttributesResult></QueryWithAttributesResponse>")
            return self.reply(200, "".join(out), fault=passing)
        if op == "deleteattrs":
            with state.lock:
                table = state.tables.get(params.get("DomainName", ""), {})
                table.pop(params.get("ItemName", ""), None)
            return self.reply(200, "<DeleteAttributesResponse/>", fault=passing)
        return self.error(400, "InvalidAction")


# The one form of query expression the client sends: "['name' = 'value']".
EXPRESSION = re.compile(r"\['([^']*)' = '([^']*)'\]")

WEB_PREFIXES = ("/API/2.0/", "/Kilvo/v1/", "/Utility/v1/", "/API/v1/", "/v1/Upload", "/Upload/index.php",
                "/TokenAPI/", "/download/", "/Download/", "/Members/")
MEMBER = {"MEMBERNAME": "Test Member", "EMAIL": "member@example.test", "MEMBERID": "m42"}


PROXY_PIXELS = 3200000


def name_photos(document, names):
    """The computed project as the service hands it out: each photo named by its file name, to be
    found beside the downloaded document, and by the storage key of its stored object ("hash")."""
    raw = gzip.decompress(document)
    text = raw.decode("utf-16")

    def plane(match):
        element = match.group(0)
        image = re.search(r' img="([^"]*)"', element)
        if image is None:
            return element
        linked = html.unescape(image.group(1)).replace("\\", "/").rsplit("/", 1)[-1]
        if linked not in names:
            return element
        name, key = names[linked]
        element = re.sub(r' hash="[^"]*"', "", element)
        attributes = f' img="{html.escape(name)}"' + (f' hash="{html.escape(key)}"' if key else "")
        return element[:image.start()] + attributes + element[image.end():]

    text = re.sub(r"<IPLN\b[^>]*>", plane, text)
    bom = b"\xfe\xff" if raw.startswith(b"\xfe\xff") else b"\xff\xfe"
    return gzip.compress(bom + text.encode("utf-16-be" if bom == b"\xfe\xff" else "utf-16-le"))


def parse_multipart(content_type, body):
    """[(name, filename or None, bytes)] in order; None when the body is not a well-formed form."""
    marker = "boundary="
    if marker not in content_type:
        return None
    boundary = b"--" + content_type.split(marker, 1)[1].split(";")[0].strip().strip('"').encode()
    pieces = body.split(boundary)
    if len(pieces) < 3 or not pieces[-1].startswith(b"--"):
        return None
    parts = []
    for piece in pieces[1:-1]:
        if not piece.startswith(b"\r\n") or not piece.endswith(b"\r\n") or b"\r\n\r\n" not in piece:
            return None
        head, content = piece[2:-2].split(b"\r\n\r\n", 1)
        disposition = ""
        for line in head.decode("latin-1").split("\r\n"):
            if line.lower().startswith("content-disposition:"):
                disposition = line
        fields = {}
        for item in disposition.split(";")[1:]:
            if "=" in item:
                k, v = item.strip().split("=", 1)
                if not (v.startswith('"') and v.endswith('"')) or '"' in v[1:-1]:
                    return None
                fields[k] = v[1:-1]
        parts.append((fields.get("name"), fields.get("filename"), content))
    return parts


class WebService:
    """The service's web side. Every photo-scene request is signed with the signing key; the stand-in
    recomputes the signature from the decoded parameters, as the service does."""

    def __init__(self, key_id, secret, client_id, signing_key, password):
        self.key_id = key_id
        self.secret = secret
        self.client_id = client_id
        self.signing_key = signing_key.encode()
        self.password = password
        self.sessions = {}  # session id -> secure session id
        self.counter = 0
        self.lock = threading.Lock()
        # With a batch program (--batch), a started photo scene is computed from its images.
        self.batch = None
        self.scenes = {}  # photo scene id -> {"files", "state", "progress"}
        # The member's captures as the gallery shows them, and the files uploaded for them.
        self.assets = {}  # asset id -> see new_asset
        self.uploads = {}  # file item id -> bytes
        self.computing = {}  # work folder -> its batch process, while a scene computes

    def stop_computations(self):
        """Ends the batch programs still running and removes their work folders."""
        with self.lock:
            computing, self.computing = self.computing, {}
        for folder, process in computing.items():
            if process is not None and process.poll() is None:
                # The program's own children (colmap) go with it: it leads its process group.
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except OSError:
                    pass
                process.wait()
            shutil.rmtree(folder, ignore_errors=True)

    def encode_credential(self, text):
        key = self.client_id.encode("latin-1")
        data = text.encode("latin-1")
        return base64.b64encode(bytes(b ^ key[i % len(key)] for i, b in enumerate(data))).decode()

    def sign(self, message):
        return base64.b64encode(hmac.new(self.signing_key, message.encode(), hashlib.sha1).digest()).decode()

    def next_id(self, prefix):
        with self.lock:
            self.counter += 1
            return f"{prefix}{self.counter}"

    def handle(self, handler, parsed):
        state = handler.state
        body, _ = handler.read_body()
        body = body or b""
        content_type = handler.headers.get("Content-Type", "")
        path = parsed.path
        query = urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)
        form = []
        parts = None
        if content_type.startswith("multipart/form-data"):
            parts = parse_multipart(content_type, body)
        elif body and handler.command in ("POST", "PUT"):
            form = urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)
        op = self.operation(handler.command, path)
        record = {"method": handler.command, "path": path, "query": parsed.query,
                  "params": [[k, v] for k, v in (query if handler.command == "GET" else form)],
                  "queryParams": [[k, v] for k, v in query],
                  "headers": {k.lower(): v for k, v in handler.headers.items()
                              if k.lower().startswith("x-") or k.lower() in ("content-type", "content-length")},
                  "body": body.decode("latin-1") if len(body) <= 65536 else None,
                  "tls": isinstance(handler.connection, ssl.SSLSocket),
                  # What a fault's keys select: an upload's file name, or the scene or file a call names.
                  "key": parts[0][1] if parts else dict(query).get("photoSceneId") or dict(query).get("id")}
        if parts is not None:
            record["parts"] = [[n, f, c.decode("latin-1")] for n, f, c in parts]
            # What the project of a re-submission holds, read as the service reads it.
            if op == "file.add" and any(n == "type" and f is None and c == b"source" for n, f, c in parts):
                record["snapshot"] = snapshot_summary(next((c for n, f, c in parts if f is not None), b""))
        elif content_type.startswith("multipart/form-data"):
            record["parts"] = None
        fault = state.note(op, record)
        if handler.apply_fault(fault):
            return
        passing = fault if fault in ("truncated", "oversized") else None
        xml = "application/xml"
        js = "application/json"
        if path.startswith("/API/2.0/"):
            problem = self.check_signature(path[len("/API/2.0"):], query if handler.command == "GET" else form,
                                           parts)
            record["signed"] = problem is None
            if problem:
                return handler.reply(403, f"<Response><Error><msg>{problem}</msg></Error></Response>", xml)
            with state.lock:
                scripted = state.replies.get(op)
                text = scripted.pop(0) if scripted else None
            if text is not None:
                return handler.reply(200, text, xml, fault=passing)
            return self.photo_scene(handler, op, path[len("/API/2.0"):], fault, passing, form, parts)
        with state.lock:
            scripted = state.replies.get(op)
            text = scripted.pop(0) if scripted else None
        if text is not None:
            return handler.reply(200, text, js, fault=passing)
        if op == "login":
            values = dict(form)
            if values.get("email") != MEMBER["EMAIL"] or values.get("password") != self.password:
                return handler.reply(401, "{}", js, fault=passing)
            session, secure = os.urandom(12).hex(), os.urandom(12).hex()
            with self.lock:
                self.sessions[session] = secure
            return handler.reply(200, json.dumps({"SESSION": session, "SECURESESSION": secure}), js, fault=passing)
        if op == "download":
            with state.lock:
                found = state.objects.get(path)
            if found is None:
                return handler.reply(404, "missing", "text/plain")
            return handler.reply(200, found[0], "application/octet-stream", fault=passing)
        if op == "asset.download":
            # An asset's file by "<asset id>_<file id>", put there as object "/Download/<that>".
            with state.lock:
                found = state.objects.get("/Download/" + dict(query).get("id", ""))
            data = found[0] if found is not None else self.asset_file(state, dict(query).get("id", ""))
            if data is None:
                return handler.reply(404, "missing", "text/plain")
            return handler.reply(200, data, "application/octet-stream", fault=passing)
        if op == "upload":
            if parts is None or len(parts) != 1 or parts[0][0] != "uploaded":
                return handler.reply(400, "{}", js)
            item = self.next_id("fi")
            with self.lock:
                self.uploads[item] = parts[0][2]
            return handler.reply(200, json.dumps({"FILEITEMIDS": item}), js, fault=passing)
        if op == "avatar":
            if parts is None:
                return handler.reply(400, "bad form", "text/plain")
            host = handler.headers.get("Host", "")
            return handler.reply(200, f"Upload Completed\nUploadID=42\nUploadServer={host}", "text/plain",
                                 fault=passing)
        if op.startswith("page."):
            return member_page(handler, op, dict(query))
        # The asset API and the member calls: a session issued by the sign-in, in the query or a header.
        session = dict(query).get("session") or handler.headers.get("X-Session", "")
        if op == "asset.GetMyAssets":
            if session not in self.sessions:
                return handler.reply(401, "{}", js)
            return handler.reply(200, json.dumps(self.gallery(state)), js, fault=passing)
        if op == "asset.info" and urllib.parse.unquote(path.rsplit("/", 1)[1]) in self.assets:
            info = self.asset_info(state, urllib.parse.unquote(path.rsplit("/", 1)[1]))
            if info is None:
                return handler.reply(404, "{}", js)
            return handler.reply(200, json.dumps(info), js, fault=passing)
        if op in ("member", "member.save", "member.avatar") and session not in self.sessions:
            return handler.reply(401, "{}", js)
        if op in ("member.save", "member.avatar") and \
                handler.headers.get("X-Secure-Session", "") != self.sessions.get(session):
            return handler.reply(401, "{}", js)
        return handler.reply(200, self.asset_reply(handler, op, dict(query), fault), js, fault=passing)

    @staticmethod
    def operation(method, path):
        if path.startswith("/API/2.0/"):
            rest = path[len("/API/2.0"):]
            if rest == "/service/credentials":
                return "credentials"
            if rest == "/service/appinfo":
                return "appinfo"
            if rest == "/photoscene":
                return "photoscene.create"
            if rest == "/photoscene/mesh":
                return "photoscene.mesh"
            if rest == "/file":
                return "file.add"
            if rest == "/version":
                return "version"
            if rest.startswith("/file/"):
                return "file.link"
            if rest.endswith("/progress"):
                return "photoscene.progress"
            return "photoscene.start" if method == "POST" else "photoscene.link"
        if path.startswith("/TokenAPI/"):
            return "login"
        if path.startswith("/download/"):
            return "download"
        if path == "/Download/":
            return "asset.download"
        if path == "/v1/Upload":
            return "upload"
        if path == "/Upload/index.php":
            return "avatar"
        if path == "/API/v1/Member":
            return "member" if method == "GET" else "member.save"
        if path == "/API/v1/Member/Avatar":
            return "member.avatar"
        if path.startswith("/API/v1/Asset/"):
            return "asset.info"
        if path.startswith("/API/v1/Server/"):
            return "server." + path.rsplit("/", 1)[1].lower()
        if path.startswith("/Members/"):
            return "page." + path[len("/Members/"):]
        return "asset." + path.rsplit("/", 1)[1]

    def check_signature(self, rel_path, params, parts):
        if parts is not None:
            values = [(n, c.decode("utf-8", "replace")) for n, f, c in parts if f is None]
            files = [c for n, f, c in parts if f is not None]
            if len(files) != 1:
                return "NoFile"
            signature = dict(values).get("signature", "")
            signed = [(k, v) for k, v in values if k != "signature"]
            message = rel_path + "?" + "&".join(f"{k}={v}" for k, v in signed) + hashlib.sha1(files[0]).hexdigest()
        else:
            signature = dict(params).get("signature", "")
            signed = [(k, v) for k, v in params if k != "signature"]
            message = rel_path + "?" + "&".join(f"{k}={v}" for k, v in signed)
        if dict(signed).get("clientID") != self.client_id:
            return "UnknownClient"
        try:
            if abs(int(dict(signed).get("timestamp", "0")) - time.time()) > 300:
                return "StaleTimestamp"
        except ValueError:
            return "StaleTimestamp"
        if not same(self.sign(message), signature):
            return "SignatureDoesNotMatch"
        return None

    def add_scene_file(self, state, form, parts):
        """Keeps a photo of a scene: an uploaded file, or an object of the store named by its key."""
        if parts is not None:
            values = {n: c.decode("utf-8", "replace") for n, f, c in parts if f is None}
            files = [(f, c) for n, f, c in parts if f is not None]
            scene = self.scenes.get(values.get("photosceneid"))
            if scene is not None and files:
                scene["files"].append((values.get("filename[0]") or files[0][0], files[0][1], None))
            return
        values = dict(form)
        scene = self.scenes.get(values.get("photosceneid"))
        if scene is None:
            return
        for name, value in form:
            if not (name.startswith("file[") and value.startswith("local://")):
                continue
            reference = value[len("local://"):]
            # The client names an object by its key's parts after the first, joined without "/"
            # ("IMAGES/ab/cd-3-7" is "abcd-3-7"); the photo's storage key is that key without its first part.
            with state.lock:
                found = [(path.split("/", 3)[3], data) for path, (data, size, headers) in state.objects.items()
                         if path.count("/") >= 3 and data is not None and
                         "".join(path.split("/")[3:]) == reference]
            if found:
                key, data = found[0]
                scene["files"].append((values.get("filename[0]") or key.rsplit("/", 1)[-1], data, key))
                # The photo's size as the client gives it: the batch program sizes its work by it.
                size = {values.get(f"metadata_name[0][{i}]"): values.get(f"metadata_value[0][{i}]") for i in (0, 1)}
                if (size.get("width") or "").isdigit() and (size.get("height") or "").isdigit():
                    scene.setdefault("pixels", []).append(int(size["width"]) * int(size["height"]))

    def compute_scene(self, state, scene_id, scene):
        """Runs the batch program on the scene's photos: PREPARING, PROCESSING with its progress, then
        DONE with the project as the scene's download, or ERROR."""
        folder = tempfile.mkdtemp(prefix="standin-scene-")
        with self.lock:
            self.computing[folder] = None
        try:
            images = os.path.join(folder, "images")
            os.mkdir(images)
            used = {}  # the name of each photo in the work folder -> its file name and storage key
            for index, (name, data, key) in enumerate(scene["files"]):
                # Only the last part of a name, and never one given twice or hidden.
                named = os.path.basename(name.replace("\\", "/"))
                base = named.lstrip(".") or f"photo{index}.jpg"
                while base in used:
                    base = f"{index}-{base}"
                used[base] = (named or base, key or "")
                with open(os.path.join(images, base), "wb") as out:
                    out.write(data)
            output = os.path.join(folder, "scene.3dp")
            progress = os.path.join(folder, "progress.txt")
            # Photos are reduced to the service's 3.2 MP at most; smaller ones are worked on at their size.
            pixels = scene.get("pixels")
            sized = ["--proxy", str(min(PROXY_PIXELS, max(pixels)))] if pixels else []
            process = subprocess.Popen([self.batch, "--images", images, "--output", output, "--progress",
                                        progress] + sized, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            with self.lock:
                self.computing[folder] = process
            while process.poll() is None:
                try:
                    with open(progress) as f:
                        lines = f.read().split("\n")
                    stage, share = int(lines[2]), float(lines[1])
                    if 1 <= stage <= 5:
                        scene["state"], scene["progress"] = "PROCESSING", 20.0 * (stage - 1 + share)
                except (OSError, ValueError, IndexError):
                    pass
                try:
                    process.wait(0.2)  # the end of the program is seen at once
                except subprocess.TimeoutExpired:
                    pass
            if process.returncode != 0 or not os.path.isfile(output):
                scene["state"] = "ERROR"
                return
            with open(output, "rb") as f:
                data = name_photos(f.read(), used)
            with state.lock:
                state.objects[f"/download/{scene_id}.3dp"] = (data, len(data), {})
            scene["state"], scene["progress"] = "DONE", 100.0
        except OSError:
            scene["state"] = "ERROR"
        finally:
            with self.lock:
                self.computing.pop(folder, None)
            shutil.rmtree(folder, ignore_errors=True)

    def photo_scene(self, handler, op, rel_path, fault, passing, form=(), parts=None):
        xml = "application/xml"
        host = handler.headers.get("Host", "")
        if op == "credentials":
            key = "" if fault == "nokey" else f"<keyID>{self.encode_credential(self.key_id)}</keyID>"
            return handler.reply(200, f"<Response><Credentials>{key}<secret>{self.encode_credential(self.secret)}"
                                      f"</secret><bucket>bucket</bucket></Credentials></Response>", xml, fault=passing)
        if op == "appinfo":
            return handler.reply(200, "<Response><appinfo>Version<=>2.2.3\nLevel<=>0</appinfo></Response>", xml,
                                 fault=passing)
        if op in ("photoscene.create", "photoscene.mesh"):
            scene_id = self.next_id('ps')
            if op == "photoscene.create" and self.batch:
                self.scenes[scene_id] = {"files": [], "state": "CREATED", "progress": 0.0}
            self.link_scene(scene_id, dict(form))
            return handler.reply(200, f"<Response><Photoscene><photosceneid>{scene_id}</photosceneid>"
                                      "</Photoscene></Response>", xml, fault=passing)
        if op == "file.add":
            self.add_scene_file(handler.state, form, parts)

            return handler.reply(200, f"<Response><Files><file><fileid>{self.next_id('f')}</fileid></file></Files>"
                                      "</Response>", xml, fault=passing)
        if op == "photoscene.start":
            if fault == "error":
                return handler.reply(200, "<Response><Deep><Error><code>5</code></Error></Deep></Response>", xml)
            scene_id = rel_path.rsplit("/", 1)[1]
            scene = self.scenes.get(scene_id)
            if scene is not None and scene["state"] == "CREATED":
                scene["state"] = "PREPARING"
                threading.Thread(target=self.compute_scene, args=(handler.state, scene_id, scene),
                                 daemon=True).start()
            return handler.reply(200, "<Response><msg>started</msg></Response>", xml, fault=passing)
        if op == "photoscene.progress":
            scene = self.scenes.get(rel_path.split("/")[2])
            if scene is not None and scene["state"] != "CREATED":
                return handler.reply(200, f"<Response><Photoscene><progressmsg>{scene['state']}</progressmsg>"
                                          f"<progress>{scene['progress']:.1f}</progress></Photoscene></Response>",
                                     xml, fault=passing)
            return handler.reply(200, "<Response><Photoscene><progressmsg>PROCESSING</progressmsg>"
                                      "<progress>42.7</progress></Photoscene></Response>", xml, fault=passing)
        if op == "version":
            return handler.reply(200, "<Response><version>9.9</version></Response>", xml, fault=passing)
        if op == "photoscene.link":
            scene = rel_path.rsplit("/", 1)[1]
            return handler.reply(200, f"<Response><scenelink>http://{host}/download/{scene}.3dp</scenelink>"
                                      "</Response>", xml, fault=passing)
        if op == "file.link":
            file_id = rel_path.rsplit("/", 1)[1]
            return handler.reply(200, f"<Response><filelink>http://{host}/download/{file_id}</filelink></Response>",
                                 xml, fault=passing)
        return handler.reply(404, "<Response><Error>NoSuchCall</Error></Response>", xml)

    # -- the member's captures -----------------------------------------------------------------------
    def new_asset(self, asset_id, metadata):
        try:
            described = json.loads(metadata)
        except ValueError:
            described = {}
        if not isinstance(described, dict):
            described = {}
        with self.lock:
            self.assets[asset_id] = {"name": str(described.get("title") or asset_id),
                                     "description": str(described.get("description") or ""),
                                     "tags": str(described.get("tags") or ""), "published": False,
                                     "scene": None, "files": [], "order": len(self.assets)}

    def add_computed_capture(self, name):
        """A capture with its scene, named; its project is put where a computed scene's goes."""
        asset_id = self.next_id("a")
        scene_id = self.next_id("ps")
        self.new_asset(asset_id, json.dumps({"title": name}))
        with self.lock:
            self.assets[asset_id].update(scene=scene_id, sceneName=name)
        return asset_id, scene_id

    @staticmethod
    def change_asset(asset, op, query):
        """Under the lock: what an asset call changes of the asset."""
        if op == "asset.UpdateAssetMetadata":
            try:
                described = json.loads(query.get("metadata", ""))
            except ValueError:
                described = {}
            if isinstance(described, dict):
                for key, member in (("title", "name"), ("description", "description"), ("tags", "tags")):
                    if described.get(key):
                        asset[member] = str(described[key])
        elif op == "asset.PublishAsset":
            asset["published"] = query.get("gallery") == "true"
        elif op == "asset.DeleteAsset":
            asset["deleted"] = True
        elif op == "asset.AddKilvoPhotoSceneFile" and query.get("fileItemId"):
            asset["files"].append({"NAME": query.get("fileName", ""), "FILEID": query.get("fileItemId"),
                                   "TYPE": query.get("fileType", "")})

    def link_scene(self, scene_id, form):
        """A new photo scene belongs to the asset its callback names; one told by e-mail names none and
        belongs to the member's newest capture that has no scene yet."""
        callback = form.get("callback", "")
        with self.lock:
            asset_id = None
            if callback.startswith("selfpage://"):
                asset_id = dict(urllib.parse.parse_qsl(callback[len("selfpage://"):])).get("assetID")
            if asset_id not in self.assets and form.get("refPID"):
                # A re-submission of a document that does not know its asset: that of the scene it follows.
                asset_id = next((a for a, v in self.assets.items() if v["scene"] == form["refPID"]), None)
            if asset_id is None and callback.startswith("email://"):
                waiting = [a for a, v in self.assets.items() if v["scene"] is None and not v.get("deleted")]
                asset_id = max(waiting, key=lambda a: self.assets[a]["order"]) if waiting else None
            asset = self.assets.get(asset_id)
            if asset is not None:
                asset["scene"] = scene_id
                asset["sceneName"] = form.get("scenename", "")

    def scene_state(self, state, scene_id):
        if scene_id is None:
            return "NEW"
        scene = self.scenes.get(scene_id)
        if scene is not None and scene["state"] not in ("CREATED", "DONE"):
            return scene["state"]
        with state.lock:
            done = f"/download/{scene_id}.3dp" in state.objects
        return "DONE" if done else "PROCESSING"

    def live_asset(self, asset_id):
        with self.lock:
            asset = self.assets.get(asset_id)
            return None if asset is None or asset.get("deleted") else dict(asset, files=list(asset["files"]))

    def asset_info(self, state, asset_id):
        asset = self.live_asset(asset_id)
        if asset is None:
            return None
        formats = []
        scene_state = self.scene_state(state, asset["scene"])
        if scene_state == "NEW" and any(f["TYPE"] == "3DP" for f in asset["files"]):
            scene_state = "DONE"  # a publication brings its project along
        if scene_state == "DONE" and asset["scene"] is not None:
            formats.append({"NAME": (asset.get("sceneName") or asset["name"]) + ".3dp", "FILEID": asset["scene"],
                            "TYPE": "3DP"})
        formats += asset["files"]
        return {"ASSET": {"ASSET_ID": asset_id, "ASSET_NAME": asset["name"], "DESCRIPTION": asset["description"],
                          "TAGS": asset["tags"], "PRICE": "0.00", "PUBLISHED": asset["published"],
                          "STATE": scene_state,
                          "FILEFORMATS": {"FILEFORMAT": formats}}}

    def asset_file(self, state, name):
        """The bytes of "<asset id>_<file id>": the asset's computed project, or a file uploaded for it."""
        asset_id, _, file_id = name.partition("_")
        asset = self.live_asset(asset_id)
        if asset is None:
            return None
        if file_id == asset["scene"]:
            with state.lock:
                found = state.objects.get(f"/download/{file_id}.3dp")
            return found[0] if found is not None else None
        if any(f["FILEID"] == file_id for f in asset["files"]):
            with self.lock:
                return self.uploads.get(file_id)
        return None

    def gallery(self, state):
        with self.lock:
            ids = sorted((a for a, v in self.assets.items() if not v.get("deleted")),
                         key=lambda a: self.assets[a]["order"])
        return [{"ASSET_ID": a, "ASSET_NAME": info["ASSET"]["ASSET_NAME"], "STATE": info["ASSET"]["STATE"],
                 "PUBLISHED": info["ASSET"]["PUBLISHED"]}
                for a in ids for info in [self.asset_info(state, a)] if info is not None]

    def asset_reply(self, handler, op, query, fault):
        host = handler.headers.get("Host", "")
        if op == "asset.CreateAsset":
            code = "102" if fault == "code102" else "0"
            asset_id = self.next_id("a")
            # Only a signed-in member's capture is kept for the gallery.
            if code == "0" and query.get("session") in self.sessions:
                self.new_asset(asset_id, query.get("metadata", ""))
            return json.dumps({"CODE": code, "ASSETID": asset_id})
        if op in ("asset.UpdateAssetMetadata", "asset.PublishAsset", "asset.DeleteAsset",
                  "asset.AddKilvoPhotoSceneFile"):
            with self.lock:
                asset = self.assets.get(query.get("assetId", ""))
                if asset is not None:
                    self.change_asset(asset, op, query)
        if op == "asset.CreateKilvoPhotoScene":
            # One reply in parentheses, as the service sometimes sends them.
            return "(" + json.dumps({"CODE": "0", "photoSceneId": self.next_id("kp")}) + ")"
        if op == "asset.GetPhotoScenesForAsset":
            return json.dumps([{"photoSceneId": "kp1"}, {"photoSceneId": "kp2"}])
        if op == "asset.AddKilvoPhotoSceneFile":
            return json.dumps({"sceneFileId": self.next_id("sf")})
        if op == "asset.GetCategoryNameForID":
            return json.dumps({"categoryName": "Buildings"}) if query.get("categoryId") == "7" else ""
        if op == "asset.info":
            return json.dumps({"ASSET": {"ASSET_NAME": "scene"}})
        if op == "server.upload":
            return json.dumps({"UPLOAD": host})
        if op == "server.download":
            return json.dumps({"DOWNLOAD": host})
        if op == "member":
            return json.dumps(MEMBER)
        return json.dumps({"CODE": "0"})


def snapshot_summary(data):
    """The locators (by name) and the markers of a project document, gzip-compressed or plain."""
    try:
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
        if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
            text = data.decode("utf-16")
        elif data[1:2] == b"\x00" or data[:1] == b"\x00":
            # UTF-16 as the program writes it: no byte-order mark, told by where the zeros of "<" fall.
            text = data.decode("utf-16-le" if data[1:2] == b"\x00" else "utf-16-be")
        else:
            text = data.decode("utf-8")
    except (OSError, EOFError, UnicodeDecodeError, gzip.BadGzipFile):
        return {"readable": False}
    locators = [html.unescape(m.group(1)) for m in re.finditer(r'<L\b[^>]*?\sn="([^"]*)"', text)]
    return {"readable": "<ZTML" in text, "locators": locators, "markers": len(re.findall(r"<M\b", text))}


PAGES_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
PAGE_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
              ".css": "text/css; charset=utf-8"}


def member_page(handler, op, query):
    """The service's own pages for the member: the gallery, a capture's page and the sign-in; plain files
    of the pages folder, nothing else."""
    name = op[len("page."):]
    kind = PAGE_TYPES.get(os.path.splitext(name)[1])
    if kind is None or not re.fullmatch(r"[A-Za-z][A-Za-z0-9_-]*\.[a-z]+", name):
        return handler.reply(404, "no such page", "text/plain")
    try:
        with open(os.path.join(PAGES_FOLDER, name), "rb") as f:
            return handler.reply(200, f.read(), kind)
    except OSError:
        return handler.reply(404, "no such page", "text/plain")


VIDEO_PATHS = ("/accounts/ClientLogin", "/feeds/api/users/default/uploads", "/feeds/api/users/default/favorites",
               "/watch")


def video_share(handler, parsed):
    """The video-sharing service: a form sign-in giving a token, then uploads and favourites that must
    carry the token and the developer key, over TLS."""
    state = handler.state
    account = state.video
    op = {"/accounts/ClientLogin": "videoLogin", "/feeds/api/users/default/uploads": "videoUpload",
          "/feeds/api/users/default/favorites": "videoFavorite", "/watch": "videoWatch"}[parsed.path]
    length = handler.content_length()
    # The upload may be large: it goes to a file, never whole into memory.
    spool = tempfile.TemporaryFile()
    left = length
    while left > 0:
        chunk = handler.rfile.read(min(left, 1 << 20))
        if not chunk:
            break
        spool.write(chunk)
        left -= len(chunk)
    received = length - left
    record = {"method": handler.command, "path": parsed.path, "tls": isinstance(handler.connection, ssl.SSLSocket),
              # Token and key stay out of what a test can print.
              "headers": {k.lower(): v for k, v in handler.headers.items()
                          if k.lower() not in ("authorization", "x-gdata-key")}, "received": received,
              "contentLength": length}
    fault = state.note(op, record)
    if handler.apply_fault(fault):
        return
    if account is None:
        return handler.reply(404, "no account", "text/plain")
    text = "text/plain"
    if op == "videoLogin":
        spool.seek(0)
        form = dict(urllib.parse.parse_qsl(spool.read().decode("utf-8", "replace"), keep_blank_values=True))
        record["form"] = {k: (v if k != "Passwd" else "*" * len(v)) for k, v in form.items()}
        if form.get("Email") != account["account"] or form.get("Passwd") != account["password"] or \
                form.get("service") != "youtube" or not record["tls"]:
            return handler.reply(403, "Error=BadAuthentication\n", text)
        if fault == "short":
            return handler.reply(200, "SID=s1\nLSID=l1\n", text)
        if fault == "garbled":
            return handler.reply(200, "SID=s1\nLSID=l1\nAuth\n", text)
        return handler.reply(200, f"SID=s1\nLSID=l1\nAuth={account['token']}\n", text)
    if op == "videoWatch":
        video = dict(urllib.parse.parse_qsl(parsed.query)).get("v", "")
        return handler.reply(200, f"<html><body><p>Video {xml_escape(video)}</p></body></html>", "text/html")
    problem = None
    if not record["tls"]:
        problem = "not over TLS"
    elif handler.headers.get("Authorization", "") != f"GoogleLogin auth={account['token']}":
        problem = "token"
    elif handler.headers.get("X-GData-Key", "") != f"key={account['key']}":
        problem = "key"
    elif handler.headers.get("GData-Version", "") != "2":
        problem = "version"
    elif received != length:
        problem = "length"
    if op == "videoFavorite":
        record["problem"] = problem
        return handler.reply(201 if problem is None else 401, "<entry/>", "application/atom+xml")
    if problem is None:
        problem = check_video_upload(handler, spool, record, account)
    record["problem"] = problem
    if problem is not None:
        return handler.reply(400 if problem not in ("token", "key") else 401, problem, text)
    if fault in ("401after", "500after"):
        return handler.reply(int(fault[:3]), "refused after the upload", text)
    video_id = "vid" + record["sha256"][:8]
    host = handler.headers.get("Host", "127.0.0.1")
    link = "" if fault == "nolink" else \
        f"<link rel='alternate' type='text/html' href='https://{host}/watch?v={video_id}&amp;feature=youtube_gdata'/>"
    entry = f"<?xml version='1.0'?><entry><id>{video_id}</id>{link}</entry>"
    return handler.reply(201, entry, "application/atom+xml")


def check_video_upload(handler, spool, record, account):
    """None when the multipart body holds an Atom entry and a video as the service wants them; records
    what arrived."""
    content_type = handler.headers.get("Content-Type", "")
    match = re.fullmatch(r'multipart/related; boundary="?([^";]+)"?', content_type)
    if not match:
        return "content type"
    delimiter = b"--" + match.group(1).encode("latin-1")
    record["slug"] = handler.headers.get("Slug", "")
    spool.flush()
    if record["received"] == 0:
        return "empty"
    with mmap.mmap(spool.fileno(), 0, access=mmap.ACCESS_READ) as body:
        if not body[:len(delimiter) + 2] == delimiter + b"\r\n":
            return "opening delimiter"
        first_end = body.find(b"\r\n\r\n")
        entry_end = body.find(b"\r\n" + delimiter + b"\r\n", first_end)
        if first_end < 0 or entry_end < 0:
            return "entry part"
        record["entryHeaders"] = body[len(delimiter) + 2:first_end].decode("latin-1")
        record["entry"] = body[first_end + 4:entry_end].decode("utf-8", "replace")
        video_head = entry_end + 2 + len(delimiter) + 2
        video_start = body.find(b"\r\n\r\n", video_head)
        closing = b"\r\n" + delimiter + b"--"
        video_end = body.rfind(closing)
        if video_start < 0 or video_end < video_start or body[video_end + len(closing):].strip(b"\r\n"):
            return "video part"
        record["videoHeaders"] = body[video_head:video_start].decode("latin-1")
        video = memoryview(body)[video_start + 4:video_end]
        record["videoSize"] = len(video)
        record["sha256"] = hashlib.sha256(video).hexdigest()
        record["boundaryInVideo"] = body.find(delimiter, video_start + 4, video_end) >= 0
        if account.get("store"):
            name = os.path.join(account["store"], f"upload{len(os.listdir(account['store'])) + 1}.avi")
            with open(name, "wb") as out:
                out.write(video)
            record["stored"] = name
        video.release()
    return None


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Many threads of one test connect at once; a short backlog turns that into retransmitted SYNs.
    request_queue_size = 128

    def handle_error(self, request, client_address):
        # A client that gives up on a fault resets the connection; that is the point, not news.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.slots = threading.BoundedSemaphore(CONNECTION_LIMIT)

    def process_request(self, request, client_address):
        # Beyond the limit the next connection waits in the backlog until a thread is free.
        self.slots.acquire()
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.slots.release()
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()

    def finish_request(self, request, client_address):
        # The first byte of a TLS connection is a handshake record (22); plain HTTP starts with a verb.
        try:
            request.settimeout(IDLE_TIMEOUT)
            first = request.recv(1, socket.MSG_PEEK)
            if first == b"\x16":
                if self.tls is None:
                    return
                request = self.tls.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        super().finish_request(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--web", action="store_true", help="three more input lines turn the web side on")
    parser.add_argument("--batch", help="the local batch program that computes a started photo scene")
    args = parser.parse_args()
    key_id = sys.stdin.readline().rstrip("\n")
    secret = sys.stdin.readline().rstrip("\n")
    web = None
    if args.web:
        client_id, signing_key, password = (sys.stdin.readline().rstrip("\n") for _ in range(3))
        web = WebService(key_id, secret, client_id, signing_key, password)
        web.batch = args.batch
    control_key = sys.stdin.readline().rstrip("\n")
    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(key_id, secret, web, control_key)
    server.tls = None
    if args.cert:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(args.cert, args.key)
    print(f"PORT {server.server_address[1]}", flush=True)
    # The test holds our input open while it runs: when it ends, even by a crash, so do we, and so do
    # the batch programs we started.
    def end():
        if web is not None:
            web.stop_computations()
        os._exit(0)

    threading.Thread(target=lambda: (sys.stdin.read(), end()), daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: end())
    server.serve_forever()


if __name__ == "__main__":
    main()
