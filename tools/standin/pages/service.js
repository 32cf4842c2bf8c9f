// The service's pages for the member, as the program's web view shows them. The program answers
// through the page functions below; each of its calls is noted in window.kilvoLog, newest last.
window.kilvoLog = [];

function kilvoNote(name, value) {
    window.kilvoLog.push(value === undefined ? name : name + ":" + value);
}

function byId(id) {
    return document.getElementById(id);
}

function setText(id, text) {
    var node = byId(id);
    if (node) {
        node.textContent = text;
    }
}

function showProgress(shown) {
    var bar = byId("progress");
    if (bar) {
        bar.hidden = !shown;
    }
}

// What a page does once the program says how an operation ended.
var kilvoAfterUpload = null;

var kilvoUploadStates = {
    started: "Working...",
    done: "Done.",
    failed: "That did not work. Please try again.",
    deleteDone: "The capture was deleted.",
    deleteFailed: "The capture could not be deleted."
};

var kilvoMessages = {
    msgNotFreeAsset: "This capture is not free; buy it on the web site first.",
    msgDownloadFailed: "The capture could not be downloaded."
};

function ShowProgressBar() {
    kilvoNote("ShowProgressBar");
    showProgress(true);
}

function HideProgressBar() {
    kilvoNote("HideProgressBar");
    showProgress(false);
}

function UpdateUploadDialog(state) {
    kilvoNote("UpdateUploadDialog", state);
    setText("status", kilvoUploadStates[state] || state);
    if (state !== "started") {
        showProgress(false);
        if (kilvoAfterUpload) {
            kilvoAfterUpload(state);
        }
    }
}

function HandleMessage(key) {
    kilvoNote("HandleMessage", key);
    setText("status", kilvoMessages[key] || key);
}

function SetMemberName(name) {
    kilvoNote("SetMemberName", name);
    setText("member", name ? "Signed in as " + name : "Not signed in");
}

function LogoutDone() {
    kilvoNote("LogoutDone");
    window.location.href = "signin.html";
}

// Runs the callback with the bridge once the channel is up; outside the program there is none.
function withBridge(callback) {
    if (window.jsinteropReady) {
        window.jsinteropReady.then(callback);
    } else {
        setText("status", "Open this page in Orvex Kilvo.");
    }
}

// The JSON of a service call made with the member's session; null when the service said no.
function serviceJson(bridge, address, done) {
    bridge.SessionID(function (session) {
        fetch(address, {headers: {"X-Session": session}}).then(function (reply) {
            return reply.ok ? reply.json() : null;
        }).then(done, function () {
            done(null);
        });
    });
}

function pageAssetId() {
    return new URLSearchParams(window.location.search).get("assetId") || "";
}

document.addEventListener("DOMContentLoaded", function () {
    withBridge(function (bridge) {
        bridge.AccountName(SetMemberName);
    });
});
