// What the program calls in its start pages, and the bridge as the pages reach it. Every call the
// program makes is noted in window.kilvoLog, newest last, so that a test can read it back.
window.kilvoLog = [];

function kilvoNote(name, value) {
    window.kilvoLog.push(value === undefined ? name : name + ":" + value);
}

function kilvoStatus(text) {
    var status = document.getElementById("status");
    if (status) {
        status.textContent = text;
    }
}

function showProgress(shown) {
    var bar = document.getElementById("progress");
    if (bar) {
        bar.hidden = !shown;
    }
}

function showMember(name) {
    var slot = document.getElementById("member");
    if (slot) {
        slot.textContent = name ? "Signed in as " + name : "Not signed in";
    }
}

function ShowProgressBar() {
    kilvoNote("ShowProgressBar");
    showProgress(true);
}

function HideProgressBar() {
    kilvoNote("HideProgressBar");
    showProgress(false);
}

var kilvoUploadStates = {
    started: "Working...",
    done: "Done.",
    failed: "That did not work. Please try again.",
    deleteDone: "The capture was deleted.",
    deleteFailed: "The capture could not be deleted."
};

function UpdateUploadDialog(state) {
    kilvoNote("UpdateUploadDialog", state);
    kilvoStatus(kilvoUploadStates[state] || state);
    if (state !== "started") {
        showProgress(false);
    }
}

var kilvoMessages = {
    msgNotFreeAsset: "This capture is not free; buy it on the web site first.",
    msgDownloadFailed: "The capture could not be downloaded."
};

function HandleMessage(key) {
    kilvoNote("HandleMessage", key);
    kilvoStatus(kilvoMessages[key] || key);
}

function SetMemberName(name) {
    kilvoNote("SetMemberName", name);
    showMember(name);
}

function LogoutDone() {
    kilvoNote("LogoutDone");
    SetMemberName("");
}

// The service's own page of the name, on the service's site: the gallery of the member's captures and
// each capture's page, where they are downloaded, published and deleted.
function openServicePage(page) {
    withBridge(function (bridge) {
        bridge.HostName(function (site) {
            if (site) {
                window.location.href = site + "/Members/" + page;
            } else {
                kilvoStatus("No service is set up for this program.");
            }
        });
    });
}

// Runs the callback with the bridge once the channel is up.
function withBridge(callback) {
    if (window.jsinteropReady) {
        window.jsinteropReady.then(callback);
    }
}

document.addEventListener("DOMContentLoaded", function () {
    withBridge(function (bridge) {
        bridge.AccountName(showMember);
    });
});
