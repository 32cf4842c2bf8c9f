#!/usr/bin/env python3
"""The loopback stand-in computing a photo scene with the local batch program: photos uploaded or
named by a storage key, the scene started, its progress polled to DONE and the project downloaded;
and a failing computation ending in ERROR with nothing to download. COLMAP's part is played by a
script giving the model of a known room corner.
Usage: standinSceneTest.py <batch program> <standin.py>"""
import base64
import gzip
import hashlib
import hmac
import html
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid
import zlib

WIDTH, HEIGHT, FOCAL = 640, 480, 576.0
SIGNING = "signing key"
CLIENT = "client"


def look_at(position, target):
    z = [t - p for t, p in zip(target, position)]
    n = math.sqrt(sum(v * v for v in z))
    z = [v / n for v in z]
    x = [z[1], -z[0], 0.0]  # z x (0, 0, 1)
    n = math.sqrt(sum(v * v for v in x))
    x = [v / n for v in x]
    y = [z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]]
    return [x, y, z]  # rows: the camera axes in the world, i.e. world to camera


def quaternion(r):
    w = math.sqrt(max(0.0, 1.0 + r[0][0] + r[1][1] + r[2][2])) / 2.0
    return [w, (r[2][1] - r[1][2]) / (4 * w), (r[0][2] - r[2][0]) / (4 * w), (r[1][0] - r[0][1]) / (4 * w)]


def model_text(count):
    """A COLMAP text model of the room corner seen by `count` cameras, exact observations."""
    cameras = []
    for i in range(count):
        phi = math.radians(15.0 + 60.0 * i / (count - 1))
        c = [-1.5 + 3.2 * math.sin(phi), 2.5 - 3.2 * math.cos(phi), 1.3 + 0.25 * (i % 2)]
        cameras.append((c, look_at(c, [-2.2, 3.2, 0.6])))
    rng = random.Random(3)
    observations = {i: [] for i in range(count)}
    points = []
    for k in range(150):
        a, b = rng.random(), rng.random()
        p = [[-2.9 + 2.0 * a, 2.0 + 1.9 * b, 0.0], [-2.9 + 2.4 * a, 4.0, 0.1 + 1.9 * b],
             [-3.0, 1.5 + 2.4 * a, 0.1 + 1.9 * b]][k % 3]
        track = []
        for i, (c, r) in enumerate(cameras):
            d = [p[j] - c[j] for j in range(3)]
            x, y, z = (sum(r[row][j] * d[j] for j in range(3)) for row in range(3))
            u, v = FOCAL * x / z + WIDTH / 2, FOCAL * y / z + HEIGHT / 2
            if z > 0 and 0 <= u < WIDTH and 0 <= v < HEIGHT:
                track.append((i, len(observations[i])))
                observations[i].append((u, v, k))
        if len(track) >= 2:
            points.append((k, p, track))
    kept = {k for k, _, _ in points}
    images = []
    for i, (c, r) in enumerate(cameras):
        t = [-sum(r[row][j] * c[j] for j in range(3)) for row in range(3)]
        q = quaternion(r)
        images.append(" ".join(repr(v) for v in [i + 1] + q + t) + f" 1 d0_{WIDTH}x{HEIGHT}/{i + 1:05d}.png")
        images.append(" ".join(f"{u!r} {v!r} {k if k in kept else -1}" for u, v, k in observations[i]))
    return {
        "cameras.txt": f"1 SIMPLE_RADIAL {WIDTH} {HEIGHT} {FOCAL} {WIDTH / 2} {HEIGHT / 2} 0\n",
        "images.txt": "\n".join(images) + "\n",
        "points3D.txt": "".join(f"{k} {p[0]!r} {p[1]!r} {p[2]!r} 128 128 128 0.1 " +
                                " ".join(f"{i + 1} {j}" for i, j in track) + "\n" for k, p, track in points),
    }


def png(width, height, level):
    rows = b"".join(b"\x00" + bytes([level]) * width for _ in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Service:
    def __init__(self, standin, batch, colmap, tmp=None):
        env = dict(os.environ, KILVO_COLMAP=colmap)
        if tmp:
            env["TMPDIR"] = tmp
        self.process = subprocess.Popen([sys.executable, "-B", standin, "--web", "--batch", batch],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        self.control = os.urandom(16).hex()
        self.process.stdin.write(f"key\nsecret\n{CLIENT}\n{SIGNING}\npassword\n{self.control}\n")
        self.process.stdin.flush()
        self.root = f"http://127.0.0.1:{int(self.process.stdout.readline().split()[1])}"
        self.api = self.root + "/API/2.0"

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)

    @staticmethod
    def signed(rel, pairs, extra=""):
        pairs = pairs + [("clientID", CLIENT), ("timestamp", str(int(time.time())))]
        message = rel + "?" + "&".join(f"{k}={v}" for k, v in pairs) + extra
        signature = base64.b64encode(hmac.new(SIGNING.encode(), message.encode(), hashlib.sha1).digest()).decode()
        return pairs + [("signature", signature)]

    def post(self, rel, pairs):
        data = urllib.parse.urlencode(self.signed(rel, pairs)).encode()
        return urllib.request.urlopen(urllib.request.Request(self.api + rel, data=data), timeout=60).read().decode()

    def get(self, rel, pairs=()):
        query = urllib.parse.urlencode(self.signed(rel, list(pairs)))
        return urllib.request.urlopen(f"{self.api}{rel}?{query}", timeout=60).read().decode()

    def upload(self, scene, name, content):
        values = self.signed("/file", [("photosceneid", scene), ("type", "image"), ("filename[0]", name)],
                             hashlib.sha1(content).hexdigest())
        boundary = uuid.uuid4().hex
        body = b"".join(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{k}\"\r\n\r\n{v}\r\n".encode()
                        for k, v in values)
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file[0]\"; filename=\"{name}\"\r\n"
                 "Content-Type: image/png\r\n\r\n").encode() + content + f"\r\n--{boundary}--\r\n".encode()
        request = urllib.request.Request(self.api + "/file", data=body,
                                         headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
        return urllib.request.urlopen(request, timeout=60).read().decode()

    def put_object(self, key, content):
        request = urllib.request.Request(f"{self.root}/__control/object?path=/bucket/{key}", data=content,
                                         method="PUT", headers={"X-Control-Key": self.control})
        urllib.request.urlopen(request, timeout=60).read()


def value(text, tag):
    return text.split(f"<{tag}>", 1)[1].split("<", 1)[0]


def stored_key(index):
    return f"IMAGES/qZkP/NkcG/gWq{index}/PiVx/eFDC/bJzQ/2J0=-3-3200000"


def start_scene(service, photos):
    scene = value(service.post("/photoscene", [("scenename", "room"), ("format", "3dp")]), "photosceneid")
    for index, name in enumerate(sorted(photos)):
        if index % 2 == 0:
            assert "<fileid>" in service.upload(scene, name, photos[name])
        else:
            key = stored_key(index)
            service.put_object(key, photos[name])
            # The client names the object by its key's parts after the first, joined.
            reference = "".join(key.split("/")[1:])
            assert "<fileid>" in service.post("/file", [("photosceneid", scene), ("type", "image"),
                                                        (f"file[{index}]", "local://" + reference),
                                                        ("filename[0]", name),
                                                        ("metadata_name[0][0]", "width"),
                                                        ("metadata_name[0][1]", "height"),
                                                        ("metadata_value[0][0]", str(WIDTH)),
                                                        ("metadata_value[0][1]", str(HEIGHT))])
    assert "started" in service.post("/photoscene/" + scene, [])
    return scene


def run_scene(service, photos):
    scene = start_scene(service, photos)
    seen = []
    deadline = time.time() + 600
    while time.time() < deadline:
        reply = service.get(f"/photoscene/{scene}/progress")
        state = (value(reply, "progressmsg"), float(value(reply, "progress")))
        if not seen or seen[-1] != state:
            seen.append(state)
        if state[0] in ("DONE", "ERROR"):
            break
        time.sleep(0.2)
    return scene, seen


def main():
    batch, standin = sys.argv[1], sys.argv[2]
    count = 5
    with tempfile.TemporaryDirectory() as folder:
        model = os.path.join(folder, "model")
        os.mkdir(model)
        for name, text in model_text(count).items():
            with open(os.path.join(model, name), "w") as out:
                out.write(text)
        colmap = os.path.join(folder, "colmap.sh")
        with open(colmap, "w") as out:
            out.write(f"#!/bin/sh\ncase \"$1\" in\nfeature_extractor) echo \"$@\" > '{folder}/extractor.txt' ;;\n"
                      f"mapper) mkdir -p \"$7/0\" ;;\n"
                      f"model_converter) cp '{model}'/*.txt \"$5/\" ;;\nesac\nexit 0\n")
        failing = os.path.join(folder, "failing.sh")
        with open(failing, "w") as out:
            out.write("#!/bin/sh\nexit 3\n")
        hanging = os.path.join(folder, "hanging.sh")
        with open(hanging, "w") as out:
            out.write(f"#!/bin/sh\necho $$ > '{folder}/colmap.pid'\nexec sleep 600\n")
        os.chmod(colmap, 0o700)
        os.chmod(failing, 0o700)
        os.chmod(hanging, 0o700)
        photos = {f"room {i + 1}.png": png(WIDTH, HEIGHT, 40 + 20 * i) for i in range(count - 1)}
        photos["room 1b & \"co\".png"] = png(WIDTH, HEIGHT, 140)  # named by a key: no multipart header

        service = Service(standin, batch, colmap)
        try:
            scene, seen = run_scene(service, photos)
            assert seen[-1] == ("DONE", 100.0), seen
            assert all(state in ("PREPARING", "PROCESSING") for state, _ in seen[:-1]), seen
            link = value(service.get(f"/photoscene/{scene}", [("format", "3DP")]), "scenelink")
            text = gzip.decompress(urllib.request.urlopen(link, timeout=60).read()).decode("utf-16")
            assert text.count("<SHOT ") == count, text[:2000]
            # Each photo by its file name, found beside the downloaded document, and by the storage
            # key of the object it was named by; an uploaded photo has no key.
            planes = {html.unescape(re.search(r' img="([^"]*)"', p).group(1)): re.search(r' hash="([^"]*)"', p)
                      for p in re.findall(r"<IPLN\b[^>]*>", text)}
            assert sorted(planes) == sorted(photos), planes
            for index, name in enumerate(sorted(photos)):
                key = planes[name] and html.unescape(planes[name].group(1))
                assert key == (None if index % 2 == 0 else stored_key(index).split("/", 1)[1]), (name, key)
            assert text.count(' cf="1"') == count, "every photo calibrated"
            # The photos' size, as the client gave it, sizes the features: the fewest for 640 x 480.
            with open(os.path.join(folder, "extractor.txt")) as f:
                arguments = f.read().split()
                assert arguments[arguments.index("--SiftExtraction.max_num_features") + 1] == "1024", arguments
        finally:
            service.close()

        service = Service(standin, batch, failing)
        try:
            scene, seen = run_scene(service, photos)
            assert seen[-1][0] == "ERROR", seen
            link = value(service.get(f"/photoscene/{scene}", [("format", "3DP")]), "scenelink")
            try:
                urllib.request.urlopen(link, timeout=60)
                raise AssertionError("a failed scene has a download")
            except urllib.error.HTTPError as error:
                assert error.code == 404
        finally:
            service.close()

        # The stand-in ended while a scene computes: the batch program and its colmap end with it,
        # and its work folder goes.
        tmp = os.path.join(folder, "tmp")
        os.mkdir(tmp)
        service = Service(standin, batch, hanging, tmp)
        try:
            start_scene(service, photos)
            pid_file = os.path.join(folder, "colmap.pid")
            deadline = time.time() + 120
            while not os.path.isfile(pid_file) and time.time() < deadline:
                time.sleep(0.1)
            with open(pid_file) as f:
                pid = int(f.read())
        finally:
            service.close()
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                with open(f"/proc/{pid}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        break  # ended, waiting for whoever reaps orphans
            except (FileNotFoundError, ProcessLookupError):
                break
            time.sleep(0.1)
        else:
            raise AssertionError("colmap outlived the stand-in")
        assert not [name for name in os.listdir(tmp) if name.startswith("standin-scene-")], os.listdir(tmp)
    print("standin scene tests passed")


if __name__ == "__main__":
    main()
