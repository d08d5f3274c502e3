"use strict";
// The live board: draws the station's snapshots, runs the durations between
// them, and never passes an old board off as live.

const STALE_AFTER_MS = 5000;   // no word from the station for this long: the board is greyed
const BACKOFF_MS = [1000, 2000, 4000, 8000, 15000, 30000];

const state = {
    rows: [],
    receivedAt: 0,       // when the last snapshot came (performance.now())
    lastMessageAt: 0,    // when anything last came from the station
    database: {ok: true, reason: ""},
    socket: null,
    connected: false,
    attempt: 0,
    retryAt: 0,
    openKeys: null,      // point:code of the open calls in the last snapshot (null: none yet)
    blinkOn: false,
    audio: null,
};

const $ = (id) => document.getElementById(id);

function formatWait(seconds) {
    seconds = Math.max(0, Math.floor(seconds));
    const h = Math.floor(seconds / 3600);
    const m = Math.floor(seconds / 60) % 60;
    const s = String(seconds % 60).padStart(2, "0");
    return h > 0 ? h + ":" + String(m).padStart(2, "0") + ":" + s : m + ":" + s;
}

// A call's duration as the station's window writes it: "mm:ss", and "Hh:mm" from an hour on.
function formatDuration(seconds) {
    seconds = Math.max(0, Math.floor(seconds));
    const h = Math.floor(seconds / 3600);
    if (h > 0)
        return h + "h:" + String(Math.floor(seconds / 60) % 60).padStart(2, "0");
    return String(Math.floor(seconds / 60)).padStart(2, "0") + ":" + String(seconds % 60).padStart(2, "0");
}

function durationOf(row, now) {
    if (row.origin === "notStored" || row.clearNotStored || row.cleared)
        return row.duration;
    return formatDuration(row.seconds + (now - state.receivedAt) / 1000);
}

function draw() {
    const now = performance.now();
    const body = $("rows");
    body.replaceChildren();
    for (const row of state.rows) {
        const tr = document.createElement("tr");
        tr.classList.add(row.code === "NA" ? "assist" : "normal");
        if (row.cleared) tr.classList.add("cleared");
        if (row.origin === "notStored" || row.clearNotStored) tr.classList.add("notstored");
        if (row.overdue && !row.cleared) tr.classList.add("overdue");
        if (state.blinkOn) tr.classList.add("blink");
        tr.dataset.point = row.point;
        tr.dataset.code = row.code;
        const cells = [["location", row.name], ["initiated", row.initiated], ["duration", durationOf(row, now)]];
        for (const [cls, text] of cells) {
            const td = document.createElement("td");
            td.className = cls;
            td.textContent = text;
            tr.appendChild(td);
        }
        body.appendChild(tr);
    }
    $("empty").hidden = state.rows.length > 0;
}

function tickDurations() {
    const now = performance.now();
    for (const [i, tr] of Array.from($("rows").children).entries()) {
        const row = state.rows[i];
        if (!row) continue;
        tr.lastChild.textContent = durationOf(row, now);
        tr.classList.toggle("blink", state.blinkOn);
    }
}

function showStatus() {
    const now = performance.now();
    const banner = $("banner");
    let reason = "";
    if (!state.connected) {
        const wait = Math.max(0, Math.ceil((state.retryAt - now) / 1000));
        reason = "No connection to the station" + (wait > 0 ? "; trying again in " + wait + " s" : "; connecting");
    } else if (!state.database.ok) {
        reason = "The station has lost its database: " + (state.database.reason || "no reason given");
    }
    banner.textContent = reason;
    banner.hidden = reason === "";

    const age = state.lastMessageAt ? now - state.lastMessageAt : Infinity;
    const stale = age > STALE_AFTER_MS;
    document.body.classList.toggle("stale", stale);
    const ageLine = $("age");
    ageLine.hidden = !stale;
    if (stale) {
        ageLine.textContent = state.lastMessageAt
            ? "NOT LIVE: this board is " + formatWait(age / 1000) + " old"
            : "NOT LIVE: no board received yet";
    }
}

function setTitle(open, overdue) {
    const counts = open + " open" + (overdue > 0 ? ", " + overdue + " overdue" : "");
    $("counts").textContent = counts;
    document.title = "(" + counts + ") Call board";
}

// Sounds: Web Audio tones, after the user's tap allowed them.
function tone(assist) {
    const ctx = state.audio;
    if (!ctx) return;
    const beeps = assist ? 3 : 1;
    const start = ctx.currentTime + 0.02;
    for (let i = 0; i < beeps; ++i) {
        const osc = ctx.createOscillator();
        const gain = ctx.createGain();
        osc.type = "sine";
        osc.frequency.value = assist ? 1320 : 880;
        const t = start + i * 0.25;
        gain.gain.setValueAtTime(0.0001, t);
        gain.gain.exponentialRampToValueAtTime(0.4, t + 0.02);
        gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.18);
        osc.connect(gain).connect(ctx.destination);
        osc.start(t);
        osc.stop(t + 0.2);
    }
}

function toggleSound() {
    const button = $("sound");
    if (state.audio) {
        state.audio.close();
        state.audio = null;
        button.textContent = "Sound on";
        button.setAttribute("aria-pressed", "false");
        return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
        button.textContent = "No sound here";
        return;
    }
    state.audio = new Context();
    state.audio.resume();
    button.textContent = "Sound off";
    button.setAttribute("aria-pressed", "true");
    tone(false);
}

function onBoard(message) {
    const rows = Array.isArray(message.rows) ? message.rows : [];
    const open = new Set(rows.filter((r) => !r.cleared).map((r) => r.point + ":" + r.code));
    if (state.openKeys) {
        const fresh = rows.filter((r) => !r.cleared && !state.openKeys.has(r.point + ":" + r.code));
        if (fresh.length > 0)
            tone(fresh.some((r) => r.code === "NA"));
    }
    state.openKeys = open;
    state.rows = rows;
    state.receivedAt = performance.now();
    if (Array.isArray(message.headers))
        message.headers.forEach((text, i) => { if (text) $("h" + i).textContent = text; });
    setTitle(Number(message.open) || 0, Number(message.overdue) || 0);
    draw();
}

function onMessage(event) {
    let message;
    try {
        message = JSON.parse(event.data);
    } catch (e) {
        return;
    }
    state.lastMessageAt = performance.now();
    if (message.type === "board")
        onBoard(message);
    else if (message.type === "database")
        state.database = {ok: !!message.ok, reason: String(message.reason || "")};
    else if (message.type === "reminder" && message.row)
        tone(message.row.code === "NA");
    showStatus();
}

function retryLater() {
    const delay = BACKOFF_MS[Math.min(state.attempt, BACKOFF_MS.length - 1)];
    state.attempt += 1;
    state.retryAt = performance.now() + delay;
    setTimeout(connect, delay);
    showStatus();
}

// Whether the station answers but no longer knows this page's session (it was
// restarted, or the session ran out while the page was away): the page's own
// script then needs a login. No answer at all is not an ended session.
async function sessionEnded() {
    try {
        const answer = await fetch("/board.js", {cache: "no-store", credentials: "same-origin"});
        return answer.status === 401;
    } catch (e) {
        return false;
    }
}

function connect() {
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const socket = new WebSocket(scheme + location.host + "/ws");
    let opened = false;
    state.socket = socket;
    socket.onopen = () => {
        opened = true;
        state.connected = true;
        state.attempt = 0;
        state.openKeys = null; // calls already open on reconnection are not new
        showStatus();
    };
    socket.onmessage = onMessage;
    socket.onclose = (event) => {
        state.connected = false;
        state.socket = null;
        if (event.code === 4001) {
            window.location.replace("/login");
            return;
        }
        // A socket refused before it opened does not say why: the station may be away,
        // or it may have refused the session, which no retry would mend.
        if (!opened) {
            showStatus();
            sessionEnded().then((ended) => {
                if (ended)
                    window.location.replace("/login");
                else
                    retryLater();
            });
            return;
        }
        retryLater();
    };
}

$("sound").addEventListener("click", toggleSound);
setInterval(() => {
    state.blinkOn = !state.blinkOn;
    tickDurations();
    showStatus();
}, 500);
setTitle(0, 0);
connect();
showStatus();
