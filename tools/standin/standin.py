#!/usr/bin/env python3
"""Loopback stand-in of the object store, the queues and the table database.

Binds 127.0.0.1 on a free port and prints "PORT <n>" on its first line of output. Answers TLS (when
given a certificate) and plain HTTP on that one port, told apart by the first byte of a connection.
The key id and the secret come on standard input, one line each, so that they never show in a
process list; every service request must be signed with them (its own signing code, written from
the protocol, not shared with the client).

Control requests (unsigned, under /__control/) let a test read the request counts and set faults:
  GET  /__control/stats                      counts per operation and the recent requests, as JSON
  POST /__control/reset                      forgets counts, requests and faults
  POST /__control/fault?kind=K&ops=a,b       K: refuse, hang, 503, truncated, oversized, size0, none
  POST /__control/seed?domain=D&count=N      N table items in D
  PUT  /__control/object?path=/bucket/key    stores the body as an object
  PUT  /__control/pac                        the script served at /__pac
  POST /__control/open?on=1                  object requests without a signature pass too (for a
                                             peer program that cannot sign, in the benchmark)
Usage: standin.py [--cert CERT --key KEY]
"""
import argparse
import base64
import hashlib
import hmac
import json
import os
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

# Bodies above this are counted, not kept: a 2 GB upload must not fill the memory.
KEEP_LIMIT = 64 << 20
OVERSIZE = 4 << 20
PAGE = 1000


class State:
    def __init__(self, key_id, secret):
        self.lock = threading.Lock()
        self.key_id = key_id
        self.secret = secret.encode()
        self.objects = {}  # "/bucket/key" -> (bytes or None, size, headers)
        self.queues = set()
        self.messages = {}
        self.tables = {}  # domain -> {item: [(name, value)]}
        self.pac = ""
        self.open = False
        self.reset()

    def reset(self):
        self.counts = {}
        self.requests = []
        self.fault = None
        self.fault_ops = set()

    def note(self, op, record):
        with self.lock:
            self.counts[op] = self.counts.get(op, 0) + 1
            record["op"] = op
            self.requests.append(record)
            del self.requests[:-500]
            if self.fault and (not self.fault_ops or op in self.fault_ops):
                return self.fault
        return None


def quote(text):
    return urllib.parse.quote(text, safe="-_.~")


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "StandIn/1"

    def log_message(self, *args):
        pass

    @property
    def state(self):
        return self.server.state

    # -- replies ----------------------------------------------------------------------------------
    def reply(self, status, body=b"", content_type="application/xml", fault=None):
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
        if not hmac.compare_digest(expected, signature):
            return "SignatureDoesNotMatch"
        return None

    def check_query(self, path, params):
        signature = params.pop("Signature", "")
        canonical = "&".join(f"{quote(k)}={quote(v)}" for k, v in sorted(params.items()))
        text = f"POST\n{self.headers.get('Host', '').lower()}\n{path}\n{canonical}"
        expected = base64.b64encode(hmac.new(self.state.secret, text.encode(), hashlib.sha1).digest()).decode()
        if params.get("AWSAccessKeyId") != self.state.key_id:
            return "InvalidClientTokenId"
        if params.get("SignatureMethod") != "HmacSHA1" or not hmac.compare_digest(expected, signature):
            return "SignatureDoesNotMatch"
        return None

    # -- body --------------------------------------------------------------------------------------
    def read_body(self, keep=True):
        length = int(self.headers.get("Content-Length", "0") or 0)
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
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path.startswith("/__control/"):
            return self.control(parsed)
        if parsed.path == "/__pac":
            return self.reply(200, self.state.pac, "application/x-ns-proxy-autoconfig")
        if self.command == "POST":
            return self.query(parsed.path)
        return self.storage(parsed)

    def control(self, parsed):
        state = self.state
        params = dict(urllib.parse.parse_qsl(parsed.query))
        what = parsed.path[len("/__control/"):]
        body, _ = self.read_body()
        with state.lock:
            if what == "stats":
                out = json.dumps({"counts": state.counts, "requests": state.requests})
                return self.reply(200, out, "application/json")
            if what == "reset":
                state.reset()
            elif what == "fault":
                kind = params.get("kind", "none")
                state.fault = None if kind == "none" else kind
                state.fault_ops = set(filter(None, params.get("ops", "").split(",")))
            elif what == "seed":
                table = state.tables.setdefault(params["domain"], {})
                for i in range(int(params["count"])):
                    table[f"item{i:05d}"] = [("name", f"n{i}"), ("key", f"k{i}")]
            elif what == "object":
                state.objects[params["path"]] = (body, len(body), {})
            elif what == "open":
                state.open = params.get("on") == "1"
            elif what == "pac":
                state.pac = body.decode()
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
        if self.apply_fault(fault):
            return
        problem = self.check_rest(raw_path)
        if problem:
            return self.error(403, problem)
        name = "/" + bucket + "/" + key
        if op == "put":
            if received != int(self.headers.get("Content-Length", "0") or 0):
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
            with state.lock:
                items = sorted(state.tables.get(domain, {}).items())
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


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Many threads of one test connect at once; a short backlog turns that into retransmitted SYNs.
    request_queue_size = 128

    def handle_error(self, request, client_address):
        # A client that gives up on a fault resets the connection; that is the point, not news.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)

    def finish_request(self, request, client_address):
        # The first byte of a TLS connection is a handshake record (22); plain HTTP starts with a verb.
        try:
            request.settimeout(30)
            first = request.recv(1, socket.MSG_PEEK)
            if first == b"\x16":
                if self.tls is None:
                    return
                request = self.tls.wrap_socket(request, server_side=True)
            request.settimeout(None)
        except (OSError, ssl.SSLError):
            return
        super().finish_request(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    key_id = sys.stdin.readline().rstrip("\n")
    secret = sys.stdin.readline().rstrip("\n")
    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(key_id, secret)
    server.tls = None
    if args.cert:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(args.cert, args.key)
    print(f"PORT {server.server_address[1]}", flush=True)
    # The test holds our input open while it runs: when it ends, even by a crash, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
