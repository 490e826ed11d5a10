"use strict";
const client = Array.from(crypto.getRandomValues(new Uint8Array(12)), b => b.toString(16).padStart(2, "0")).join("");
const $ = id => document.getElementById(id);
let listing = null;
let job = null;
let seenDirectory = -1;
let seenVersion = 0;
let chosen = [];
let uploadXhr = null;
let uploading = false;
let toldJob = 0;

function grouped(n) { return Number(n).toLocaleString("en-US"); }
function human(n) {
  if (n < 1000) return n + " B";
  const units = ["kB", "MB", "GB"]; let u = -1; let v = n;
  do { v /= 1000; u++; } while (v >= 1000 && u < units.length - 1);
  return v.toFixed(1) + " " + units[u];
}
function bytes(n) { return n === 1 ? "1 byte" : n < 1000 ? n + " bytes" : grouped(n) + " bytes (" + human(n) + ")"; }
function clock(s) { s = Math.max(0, Math.round(s)); return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0"); }
function el(tag, props, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) e.append(c);
  return e;
}
// A table cell with the caption it shows when its table folds into cards (narrow screens).
function cell(label, props, ...children) {
  const td = el("td", props, ...children);
  td.dataset.label = label;
  return td;
}
const jobNames = { upload: "Upload", download: "Download", delete: "Delete", rename: "Rename", order: "Play order",
  init: "Initialize", check: "Check", map: "Memory map", recover: "Recovery", read: "Reading the directory",
  preflight: "Pre-flight", "recover-file": "Recovered file" };
const outcomeWords = { done: "done", failed: "failed", cancelled: "cancelled", refused: "refused" };
// The status area tells one story, the newest, in place of the one before: the job that runs,
// the outcome of the last one (the same on every open page), or this page's own request that
// was refused before it became a job. Each outcome has its own colour and word.
function tell(kind, outcome, text) {
  $("status-section").className = outcome;
  $("job").textContent = (jobNames[kind] || kind) + (outcomeWords[outcome] ? ": " + outcomeWords[outcome] : "");
  $("message").textContent = text || "";
  $("job-progress").hidden = outcome !== "running";
}

async function api(method, path, body) {
  const options = { method, headers: { "X-Mpman-Client": client } };
  // Every request that may change the player says that its body is JSON; no form can.
  if (method === "POST") { options.headers["Content-Type"] = "application/json"; options.body = JSON.stringify(body || {}); }
  let response;
  try { response = await fetch(path, options); } catch (e) {
    return { ok: false, status: 0, data: { error: "mpman serve does not answer: is it still running?" } };
  }
  let data = {};
  const type = response.headers.get("Content-Type") || "";
  if (type.startsWith("application/json")) { try { data = await response.json(); } catch (e) { data = {}; } }
  else data = { blob: await response.blob(), disposition: response.headers.get("Content-Disposition") };
  if (!response.ok && !data.error) data.error = "the request failed (HTTP " + response.status + ")";
  return { ok: response.ok, status: response.status, data };
}
// Tells the answer to a request of kind: a job's outcome (its end, which every page hears, says
// the same), or a refusal before any job began. True when the job was done.
function answer(r, kind) {
  // The player changed since this page read it: show what it holds now.
  if (r.data.changed) loadState();
  if (r.data.outcome === undefined) {
    if (!r.ok) tell(kind, "refused", r.data.error);
    return r.ok;
  }
  tell(kind, r.data.outcome, r.ok ? r.data.message : r.data.error);
  return r.ok && r.data.outcome === "done";
}

async function loadState() {
  const r = await api("GET", "/api/state");
  if (!r.ok) { tell("read", "refused", r.data.error); return; }
  listing = r.data.listing;
  showListing();
  // An answer that left before a newer event arrived must not bring back an older job.
  if (r.data.version >= seenVersion) { seenVersion = r.data.version; showJob(r.data.job); }
}

function showListing() {
  const body = $("entries");
  body.replaceChildren();
  if (!listing) { $("figures").textContent = "The directory has not been read."; updateButtons(); return; }
  $("port").textContent = listing.port;
  const total = listing.total_bytes || 1;
  const fits = Math.min(listing.storable_bytes, listing.free_bytes);
  $("bar-used").style.width = (100 * listing.used_bytes / total) + "%";
  $("bar-lost").style.width = (100 * (listing.free_bytes - fits) / total) + "%";
  $("bar-fits").style.width = (100 * fits / total) + "%";
  // The player's own figures count whole MB of 1,048,576 bytes, rounded down; the exact ones
  // follow, so that "Used: 0 MB" beside a few files stored reads as what it is.
  $("figures").textContent = "Avail.: " + listing.avail_mb + " MB \u00b7 Used: " + listing.used_mb +
    " MB \u00b7 Remain.: " + listing.remain_mb + " MB (as the player counts: whole MB of 1,048,576 bytes, rounded down)\n" +
    listing.summary + "\nBlocks of " + grouped(listing.block_size) + " bytes: " + grouped(listing.used_blocks) + " used (" +
    grouped(listing.used_bytes) + " bytes), " + grouped(listing.free_blocks) + " free (" + grouped(listing.free_bytes) + " bytes)" +
    (listing.bad_blocks ? ", " + grouped(listing.bad_blocks) + " bad" : "") + ", of " + grouped(listing.total_blocks);
  for (const entry of listing.entries) {
    const tr = el("tr", { draggable: true });
    tr.dataset.row = entry.position;
    if (!entry.sound) tr.className = "unsound";
    const select = el("input", { type: "checkbox", className: "select", title: "select " + entry.name });
    select.addEventListener("change", updateButtons);
    const rename = el("button", { textContent: "Rename", className: "rename-button" });
    rename.addEventListener("click", () => startRename(tr, entry));
    // The play order without dragging, as a touch screen needs it.
    const up = el("button", { textContent: "\u2191", className: "up-button", title: "play " + entry.name + " one place earlier" });
    up.addEventListener("click", () => moveUp(entry));
    tr.append(cell("", { className: "grip", textContent: "\u22ee", title: "drag to change the play order" }),
      cell("Select", {}, select), cell("Row", { className: "num", textContent: entry.position }),
      cell("Name", { className: "name", textContent: entry.name }),
      cell("Size (bytes)", { className: "num", textContent: grouped(entry.size) }),
      cell("Type", { textContent: entry.type }), cell("Blocks", { className: "num", textContent: grouped(entry.blocks) }),
      cell("State", entry.sound ? { textContent: "sound" } : { className: "fault", textContent: "unsound: " + entry.fault }),
      cell("", { className: "actions" }, up, rename));
    addDrag(tr);
    body.append(tr);
  }
  if (!listing.entries.length) body.append(el("tr", {}, el("td", { colSpan: 9, className: "empty", textContent: "The player holds no files." })));
  $("select-all").checked = false;
  updateButtons();
}

function selectedRows() {
  return Array.from(document.querySelectorAll("#entries tr"))
    .filter(tr => tr.querySelector("input.select") && tr.querySelector("input.select").checked)
    .map(tr => Number(tr.dataset.row));
}
function entryAt(row) { return listing.entries.find(e => e.position === row); }
// A row as this page shows it: the server acts on it only while the player still holds that
// file there, so that a change made elsewhere never turns a choice into another file's.
function shown(row) { const e = entryAt(row); return { row, name: e.name, size: e.size }; }

// While any job runs, on this page or another, nothing that would start one can be pressed.
function updateButtons() {
  const busy = !!(job && job.running);
  const rows = listing ? selectedRows() : [];
  $("download-button").disabled = busy || !rows.length;
  $("delete-button").disabled = busy || !rows.length;
  $("upload-button").disabled = busy || uploading || !chosen.length || !chosen.fits;
  $("clear-button").disabled = uploading || !chosen.length;
  for (const id of ["refresh-button", "check-button", "map-button", "recover-button", "init-button"]) $(id).disabled = busy;
  document.querySelectorAll("#entries tr[data-row]").forEach(tr => {
    tr.draggable = !busy;
    tr.querySelector(".rename-button").disabled = busy;
    tr.querySelector(".up-button").disabled = busy || Number(tr.dataset.row) === 1;
  });
  document.querySelectorAll("#results button").forEach(b => { b.disabled = busy; });
}

function showJob(j) {
  job = j;
  // A pre-flight's answer belongs to the upload it is for, not to the status area.
  if (!j || !j.id || j.kind === "preflight" || (!j.running && !j.outcome)) { updateButtons(); return; }
  if (j.running) {
    let text = jobNames[j.kind] || j.kind;
    if (j.file_count > 1) text += ": file " + (j.file_index + 1) + " of " + j.file_count;
    if (j.file_name) text += (j.file_count > 1 ? ", " : ": ") + j.file_name;
    if (j.phase === "receiving") text += " (to this PC)";
    if (j.phase === "transferring") text += " (to the player)";
    if (j.cancel_requested) text += " \u2014 cancelling\u2026";
    tell(j.kind, "running", "");
    $("job").textContent = text;
    $("job-bar").value = j.fraction;
    let figures = Math.floor(100 * j.fraction) + " %";
    if (j.file_bytes > 0 && j.file_seconds > 0.2 && j.fraction > 0) {
      const rate = j.fraction * j.file_bytes / j.file_seconds;
      figures += " \u00b7 " + human(Math.round(rate)) + "/s \u00b7 " + clock(j.file_seconds * (1 - j.fraction) / j.fraction) + " left";
    }
    $("job-figures").textContent = figures;
  } else if (j.id !== toldJob) {
    // Told once: a later event about the same job (the directory read again) changes nothing.
    toldJob = j.id;
    tell(j.kind, j.outcome, j.message);
  }
  showUploadProgress(j);
  updateButtons();
}

// --- Events: every change of the job or the directory, pushed by the server ---
function listen() {
  const events = new EventSource("/api/events?client=" + client);
  events.onmessage = e => {
    const event = JSON.parse(e.data);
    if (event.version >= seenVersion) { seenVersion = event.version; showJob(event.job); }
    if (event.directory !== seenDirectory) { seenDirectory = event.directory; loadState(); }
  };
  events.onerror = () => tell("read", "failed", "The connection to mpman serve was lost; trying again\u2026");
}

// --- Upload ---
function choose(files) {
  if (uploading) return;
  chosen = Array.from(files);
  chosen.fits = false;
  const body = document.querySelector("#upload-list tbody");
  body.replaceChildren();
  for (const file of chosen) {
    file.bar = el("progress", { max: 1, value: 0 });
    file.state = el("span");
    body.append(el("tr", {}, cell("File", { className: "name", textContent: file.name }),
      cell("Size (bytes)", { className: "num", textContent: grouped(file.size) }), cell("Progress", {}, file.bar), cell("", {}, file.state)));
  }
  $("upload-list").hidden = !chosen.length;
  $("preflight").textContent = "";
  updateButtons();
  if (chosen.length) preflight();
}
async function preflight() {
  const list = chosen;
  const r = await api("POST", "/api/preflight", { files: list.map(f => ({ name: f.name, size: f.size })) });
  if (list !== chosen) return;
  const p = $("preflight");
  if (!r.ok) { p.textContent = r.data.error; p.className = "no"; return; }
  list.fits = r.data.fits;
  p.textContent = (r.data.fits ? "Fits: " : "Does not fit: ") + r.data.words.join("\n");
  p.className = r.data.fits ? "ok" : "no";
  updateButtons();
}
function sendFile(id, index, file) {
  return new Promise(resolve => {
    const x = new XMLHttpRequest();
    uploadXhr = x;
    x.open("PUT", "/api/upload/" + id + "/" + index);
    x.setRequestHeader("X-Mpman-Client", client);
    // The file's bytes as they are, whatever type the browser gives the file.
    x.setRequestHeader("Content-Type", "application/octet-stream");
    x.onload = () => {
      let data = {};
      try { data = JSON.parse(x.responseText); } catch (e) { data = { error: "the upload failed (HTTP " + x.status + ")" }; }
      resolve({ ok: x.status >= 200 && x.status < 300, status: x.status, data });
    };
    x.onerror = () => resolve({ ok: false, status: 0, data: { error: "the upload broke off" } });
    x.onabort = () => resolve({ ok: false, status: 0, data: { error: "the upload was cancelled; nothing was stored" } });
    x.send(file);
  });
}
async function upload() {
  if (!chosen.length || uploading) return;
  const list = chosen;
  uploading = true;
  updateButtons();
  const r = await api("POST", "/api/upload", { files: list.map(f => ({ name: f.name, size: f.size })) });
  if (!r.ok) { uploading = false; answer(r, "upload"); updateButtons(); return; }
  list.job = r.data.job;
  let last = null;
  for (let i = 0; i < list.length; i++) {
    last = await sendFile(list.job, i, list[i]);
    if (!last.ok || last.data.outcome === "cancelled") break;
  }
  uploadXhr = null;
  uploading = false;
  if (answer(last, "upload")) { $("files-input").value = ""; choose([]); }
  updateButtons();
}
function showUploadProgress(j) {
  if (!chosen.job || !j || j.id !== chosen.job) return;
  chosen.forEach((file, i) => {
    if (i < j.file_index || (!j.running && j.outcome === "done")) { file.bar.value = 1; file.state.textContent = j.running ? "sent" : "stored"; return; }
    if (i > j.file_index) { file.bar.value = 0; file.state.textContent = j.running ? "waiting" : ""; return; }
    file.bar.value = j.fraction;
    let text = j.running ? (j.phase === "receiving" ? "to the PC " : "to the player ") + Math.floor(100 * j.fraction) + " %" : j.outcome;
    if (j.running && j.file_seconds > 0.2 && j.fraction > 0) {
      const rate = j.fraction * j.file_bytes / j.file_seconds;
      text += " \u00b7 " + human(Math.round(rate)) + "/s \u00b7 " + clock(j.file_seconds * (1 - j.fraction) / j.fraction) + " left";
    }
    file.state.textContent = text;
  });
}
async function cancel() {
  const r = await api("POST", "/api/cancel");
  if (uploadXhr) uploadXhr.abort();
  if (!r.ok && !uploadXhr) tell("upload", "refused", r.data.error);
}

// --- Rows: download, delete, rename, order ---
function nameFrom(disposition, fallback) {
  const m = /filename\*=UTF-8''([^;]+)/.exec(disposition || "");
  return m ? decodeURIComponent(m[1]) : fallback;
}
function saveBlob(blob, name) {
  const a = el("a", { href: URL.createObjectURL(blob), download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}
async function fetchFile(path, fallback) {
  const r = await api("GET", path);
  if (!r.ok) { answer(r, path.startsWith("/api/recover/") ? "recover-file" : "download"); return false; }
  const name = nameFrom(r.data.disposition, fallback);
  saveBlob(r.data.blob, name);
  return name;
}
async function downloadSelected() {
  const rows = selectedRows();
  const names = [];
  for (const row of rows) {
    const e = entryAt(row);
    const query = "?name=" + encodeURIComponent(e.name) + "&size=" + e.size;
    const name = await fetchFile("/api/download/" + row + query, e.name);
    if (!name) return;
    names.push(name);
  }
  tell("download", "done", "downloaded " + names.join(", "));
}
async function deleteSelected() {
  const rows = selectedRows();
  const names = rows.map(row => entryAt(row).name);
  if (!confirm("Delete " + (rows.length === 1 ? "1 file" : rows.length + " files") + " from the player: " + names.join(", ") + "?")) return;
  answer(await api("POST", "/api/delete", { rows: rows.map(shown) }), "delete");
}
function startRename(tr, entry) {
  const cell = tr.querySelector("td.name");
  const input = el("input", { className: "rename", value: entry.name });
  cell.replaceChildren(input);
  input.focus();
  input.select();
  let finished = false;
  const finish = async keep => {
    if (finished) return;
    finished = true;
    if (keep && input.value !== entry.name) answer(await api("POST", "/api/rename", { row: shown(entry.position), name: input.value }), "rename");
    showListing();
  };
  input.addEventListener("keydown", e => { if (e.key === "Enter") finish(true); if (e.key === "Escape") finish(false); });
  input.addEventListener("blur", () => finish(false));
}
let dragged = null;
function addDrag(tr) {
  tr.addEventListener("dragstart", e => { dragged = tr; tr.classList.add("dragging"); e.dataTransfer.setData("text/plain", tr.dataset.row); });
  tr.addEventListener("dragend", () => { tr.classList.remove("dragging"); dragged = null; });
  tr.addEventListener("dragover", e => { if (dragged && dragged !== tr) { e.preventDefault(); tr.classList.add("drop-target"); } });
  tr.addEventListener("dragleave", () => tr.classList.remove("drop-target"));
  tr.addEventListener("drop", async e => {
    e.preventDefault();
    tr.classList.remove("drop-target");
    if (!dragged || dragged === tr) return;
    const rows = listing.entries.map(x => x.position).filter(r => r !== Number(dragged.dataset.row));
    rows.splice(rows.indexOf(Number(tr.dataset.row)), 0, Number(dragged.dataset.row));
    answer(await api("POST", "/api/order", { rows: rows.map(shown) }), "order");
  });
}
async function moveUp(entry) {
  const rows = listing.entries.map(x => x.position);
  const at = rows.indexOf(entry.position);
  if (at < 1) return;
  [rows[at - 1], rows[at]] = [rows[at], rows[at - 1]];
  answer(await api("POST", "/api/order", { rows: rows.map(shown) }), "order");
}

// --- The player as a whole ---
async function check() {
  const r = await api("GET", "/api/check");
  if (!answer(r, "check")) return;
  const report = r.data.report;
  const results = $("results");
  results.replaceChildren(el("h2", { textContent: report.sound ? "The directory is sound." : report.total + " inconsistencies" }));
  if (report.findings.length) results.append(el("ul", {}, ...report.findings.map(f => el("li", { textContent: f.text }))));
}
async function map() {
  const r = await api("GET", "/api/map");
  if (!r.ok) { answer(r, "map"); return; }
  const image = el("img", { id: "map-image", alt: "the player's memory, one square per block" });
  image.src = URL.createObjectURL(r.data.blob);
  $("results").replaceChildren(el("h2", { textContent: "Memory map" }), image);
}
async function recover() {
  const r = await api("GET", "/api/recover");
  if (!answer(r, "recover")) return;
  const results = $("results");
  results.replaceChildren(el("h2", { textContent: r.data.message }));
  if (!r.data.files.length) return;
  const body = el("tbody");
  for (const f of r.data.files) {
    const get = el("button", { textContent: "Download" });
    get.addEventListener("click", async () => { const name = await fetchFile("/api/recover/" + f.number, f.name); if (name) tell("recover-file", "done", "recovered " + name); });
    body.append(el("tr", {}, cell("#", { className: "num", textContent: f.number }),
      cell("State", { textContent: f.complete ? "complete" : "partial" }), cell("Bytes", { className: "num", textContent: grouped(f.bytes) }),
      cell("Type", { textContent: f.type }), cell("Name", { className: "name", textContent: f.name + (f.name_trusted ? "" : " (name unknown)") }),
      cell("", { className: "actions" }, get)));
  }
  results.append(el("table", { className: "cards" }, el("thead", {}, el("tr", {}, ...["#", "State", "Bytes", "Type", "Name", ""].map(t => el("th", { textContent: t })))), body));
}
async function initialize() {
  const what = listing ? listing.erase_words : "every file";
  if (!confirm("Initialize the player? This erases every file on it: " + what + ".")) return;
  answer(await api("POST", "/api/init", { erase: true }), "init");
}

$("files-input").addEventListener("change", e => choose(e.target.files));
const zone = $("drop-zone");
zone.addEventListener("dragover", e => { if (e.dataTransfer.types.includes("Files")) { e.preventDefault(); zone.classList.add("over"); } });
zone.addEventListener("dragleave", () => zone.classList.remove("over"));
zone.addEventListener("drop", e => { e.preventDefault(); zone.classList.remove("over"); choose(e.dataTransfer.files); });
$("upload-button").addEventListener("click", upload);
$("clear-button").addEventListener("click", () => { $("files-input").value = ""; choose([]); });
$("cancel-button").addEventListener("click", cancel);
$("download-button").addEventListener("click", downloadSelected);
$("delete-button").addEventListener("click", deleteSelected);
$("refresh-button").addEventListener("click", async () => answer(await api("POST", "/api/refresh"), "read"));
$("select-all").addEventListener("change", e => {
  document.querySelectorAll("#entries input.select").forEach(c => { c.checked = e.target.checked; });
  updateButtons();
});
$("check-button").addEventListener("click", check);
$("map-button").addEventListener("click", map);
$("recover-button").addEventListener("click", recover);
$("init-button").addEventListener("click", initialize);
loadState();
listen();
