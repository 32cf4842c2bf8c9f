#!/usr/bin/env python3
"""The stand-in's side of the member's captures: a capture's asset and photo scene found in the
gallery, its computed project listed and downloaded, published, a published file kept and served,
the re-submitted project read, deletion, and the member pages served from their folder only.
Usage: standinGalleryTest.py <standin.py>"""
import base64
import gzip
import hashlib
import hmac
import json
import os
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid

SIGNING = "signing key"
CLIENT = "client"
PASSWORD = "password"


class Service:
    def __init__(self, standin):
        self.process = subprocess.Popen([sys.executable, "-B", standin, "--web"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.control = os.urandom(16).hex()
        self.process.stdin.write(f"key\nsecret\n{CLIENT}\n{SIGNING}\n{PASSWORD}\n{self.control}\n")
        self.process.stdin.flush()
        self.root = f"http://127.0.0.1:{int(self.process.stdout.readline().split()[1])}"

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)

    def request(self, path, data=None, headers=None, method=None):
        """(status, body bytes, content type)"""
        headers = dict(headers or {})
        if path.startswith("/__control/"):
            headers["X-Control-Key"] = self.control
        request = urllib.request.Request(self.root + path, data=data, headers=headers, method=method)
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return reply.status, reply.read(), reply.headers.get("Content-Type", "")
        except urllib.error.HTTPError as error:
            return error.code, error.read(), ""

    def json(self, path, session=""):
        status, body, _ = self.request(path, headers={"X-Session": session})
        return status, json.loads(body) if status == 200 else None

    def asset_call(self, name, session, **query):
        status, body, _ = self.request(f"/Kilvo/v1/{name}?" + urllib.parse.urlencode(dict(query, session=session)))
        assert status == 200, (name, status)
        return json.loads(body)

    def photo_scene(self, rel, pairs, files=None):
        pairs = pairs + [("clientID", CLIENT), ("timestamp", str(int(time.time())))]
        extra = hashlib.sha1(files[1]).hexdigest() if files else ""
        message = rel + "?" + "&".join(f"{k}={v}" for k, v in pairs) + extra
        pairs.append(("signature", base64.b64encode(hmac.new(SIGNING.encode(), message.encode(),
                                                             hashlib.sha1).digest()).decode()))
        if files is None:
            status, body, _ = self.request("/API/2.0" + rel, data=urllib.parse.urlencode(pairs).encode())
            return body.decode()
        boundary = uuid.uuid4().hex
        body = b"".join(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{k}\"\r\n\r\n{v}\r\n".encode()
                        for k, v in pairs)
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file[0]\"; filename=\"{files[0]}\"\r\n"
                 "\r\n").encode() + files[1] + f"\r\n--{boundary}--\r\n".encode()
        status, reply, _ = self.request("/API/2.0" + rel, data=body,
                                        headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
        return reply.decode()

    def stats(self):
        return json.loads(self.request("/__control/stats")[1])


def value(text, tag):
    return text.split(f"<{tag}>", 1)[1].split("<", 1)[0]


def project(locators, markers):
    text = "<?xml version=\"1.0\"?><ZTML>" + "".join(f'<L i="{i}" n="{n}"/>' for i, n in enumerate(locators)) + \
           "<SHOT>" + "<M x=\"1\"/>" * markers + "</SHOT></ZTML>"
    return b"\xff\xfe" + text.encode("utf-16-le")


def main():
    service = Service(sys.argv[1])
    try:
        status, body, _ = service.request("/TokenAPI/login.cfm", data=urllib.parse.urlencode(
            {"email": "member@example.test", "password": PASSWORD}).encode())
        assert status == 200, status
        session = json.loads(body)["SESSION"]
        assert service.json("/Kilvo/v1/GetMyAssets")[0] == 401, "the gallery needs the session"
        assert service.json("/Kilvo/v1/GetMyAssets", session) == (200, [])

        # A capture told by e-mail: its scene names no asset and goes to the newest one waiting.
        asset = service.asset_call("CreateAsset", session, metadata=json.dumps({"title": "My house"}))["ASSETID"]
        scene = value(service.photo_scene("/photoscene", [("scenename", "house"),
                                                         ("callback", "email://member@example.test")]),
                      "photosceneid")
        _, gallery = service.json("/Kilvo/v1/GetMyAssets", session)
        assert gallery == [{"ASSET_ID": asset, "ASSET_NAME": "My house", "STATE": "PROCESSING",
                            "PUBLISHED": False}], gallery
        _, info = service.json(f"/API/v1/Asset/{asset}", session)
        assert info["ASSET"]["FILEFORMATS"]["FILEFORMAT"] == [], "nothing to download while it computes"

        # Computed: its project is listed and served under the asset.
        document = gzip.compress(project(["corner"], 0))
        service.request(f"/__control/object?path=/download/{scene}.3dp", data=document, method="PUT")
        _, info = service.json(f"/API/v1/Asset/{asset}", session)
        assert info["ASSET"]["STATE"] == "DONE"
        assert info["ASSET"]["FILEFORMATS"]["FILEFORMAT"] == [{"NAME": "house.3dp", "FILEID": scene,
                                                               "TYPE": "3DP"}], info
        status, body, _ = service.request(f"/Download/?id={asset}_{scene}")
        assert (status, body) == (200, document)
        assert service.request(f"/Download/?id={asset}_nothing")[0] == 404

        # Published, with a file of the publication kept and served.
        service.asset_call("PublishAsset", session, assetId=asset, gallery="true")
        boundary = "margin"
        upload = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"uploaded\"; filename=\"copy.3dp\"\r\n"
                  f"Content-Type: multipart/form-data\r\n\r\n").encode() + b"copy" + f"\r\n--{boundary}--\r\n".encode()
        status, body, _ = service.request("/v1/Upload", data=upload,
                                          headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
        item = json.loads(body)["FILEITEMIDS"]
        service.asset_call("AddKilvoPhotoSceneFile", session, assetId=asset, fileItemId=item, fileType="3DP",
                           fileName="copy")
        _, gallery = service.json("/Kilvo/v1/GetMyAssets", session)
        assert gallery[0]["PUBLISHED"] is True
        assert service.request(f"/Download/?id={asset}_{item}")[1] == b"copy"

        # A re-submission's project: the service reads its locators and markers.
        remeshed = value(service.photo_scene("/photoscene", [("scenename", "house"), ("refPID", scene),
                                                            ("callback", f"selfpage://assetID={asset}&x=1")]),
                         "photosceneid")
        service.photo_scene("/file", [("photosceneid", remeshed), ("type", "source"), ("filename[0]", "house.3dp")],
                            ("house.3dp", project(["corner", "door"], 3)))
        added = [r for r in service.stats()["requests"] if r["op"] == "file.add"]
        assert added[-1]["snapshot"] == {"readable": True, "locators": ["corner", "door"], "markers": 3}, added
        # As the program writes it: UTF-16 without a byte-order mark.
        service.photo_scene("/file", [("photosceneid", remeshed), ("type", "source"), ("filename[0]", "house.3dp")],
                            ("house.3dp", project(["door"], 1)[2:]))
        added = [r for r in service.stats()["requests"] if r["op"] == "file.add"]
        assert added[-1]["snapshot"] == {"readable": True, "locators": ["door"], "markers": 1}, added
        _, info = service.json(f"/API/v1/Asset/{asset}", session)
        assert info["ASSET"]["STATE"] == "PROCESSING", "the asset follows its newest scene"

        # Deleted: gone from the gallery, its page and its downloads.
        service.asset_call("DeleteAsset", session, assetId=asset)
        assert service.json("/Kilvo/v1/GetMyAssets", session) == (200, [])
        assert service.json(f"/API/v1/Asset/{asset}", session)[0] == 404
        assert service.request(f"/Download/?id={asset}_{item}")[0] == 404

        # A capture the service computed before this run, as a test gives it to the member.
        status, body, _ = service.request("/__control/capture?name=barn", data=document, method="PUT")
        made = json.loads(body)
        _, gallery = service.json("/Kilvo/v1/GetMyAssets", session)
        assert gallery == [{"ASSET_ID": made["assetId"], "ASSET_NAME": "barn", "STATE": "DONE",
                            "PUBLISHED": False}], gallery
        assert service.request(f"/Download/?id={made['assetId']}_{made['sceneId']}")[1] == document

        # The member pages, from their folder only.
        for page, kind in (("gallery.html", "text/html"), ("capture.html", "text/html"),
                           ("signin.html", "text/html"), ("service.js", "text/javascript")):
            status, body, content_type = service.request("/Members/" + page)
            assert status == 200 and content_type.startswith(kind), (page, status, content_type)
        for page in ("../standin.py", "..%2Fstandin.py", "nothing.html", ".hidden.js", "gallery.html/x"):
            assert service.request("/Members/" + page)[0] == 404, page
    finally:
        service.close()
    print("ok")


if __name__ == "__main__":
    main()
