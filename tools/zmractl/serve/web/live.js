// The panel kept current, and the camera's profiles. Loaded after app.js,
// whose helpers (api, camera, loadState, loadControls, controlViews, el,
// $) it uses.
//
// The event stream (GET /api/events) is read with fetch(), which sends the
// token header as every other request does; EventSource cannot send one,
// and the token is never put into a URL. The stream is open while the page
// is visible, and is opened again after a break.
"use strict";

const live = { controller: undefined, watched: "", retry: 500, busy: false, states: Promise.resolve() };

// One state request after another, so that an older answer never lands
// after a newer one and shows a camera back that has just gone.
function loadStateInTurn() {
  live.states = live.states.catch(() => {}).then(() => loadState());
  return live.states;
}

// "event: NAME\ndata: JSON\n\n" blocks, as they arrive in pieces.
function parseEvents(buffer, onEvent) {
  let end;
  while ((end = buffer.indexOf("\n\n")) >= 0) {
    const block = buffer.slice(0, end);
    buffer = buffer.slice(end + 2);
    let name = "message";
    let data = "";
    for (const line of block.split("\n")) {
      if (line.startsWith("event: ")) name = line.slice(7);
      else if (line.startsWith("data: ")) data += line.slice(6);
    }
    if (data) {
      try {
        onEvent(name, JSON.parse(data));
      } catch (ignored) {
        // A block that is not ours is skipped.
      }
    }
  }
  return buffer;
}

function showBusy(busy) {
  live.busy = busy;
  const note = $("live-busy");
  note.hidden = !busy;
  note.textContent = busy ? "busy: the camera has not answered a request yet; the panel waits for it" : "";
}

function showLive(text) {
  $("live-state").textContent = text;
}

async function onLiveEvent(name, data) {
  if (name === "state") {
    showBusy(Boolean(data.busy));
  } else if (name === "camera") {
    showLive(`${data.change === "added" ? "plugged in" : "unplugged"}: ${data.device} ${data.name}`);
    // The strip follows; the camera shown comes back to life, or is shown gone.
    const wasGone = camera.gone;
    try {
      await loadStateInTurn();
      if (data.device === camera.selected && data.change === "added" && wasGone) {
        await loadControls();
        loadProfiles();
      }
    } catch (ignored) {
      // loadState shows its own failure in the status line.
    }
  } else if (name === "values" && data.device === camera.selected) {
    for (const [control, value] of Object.entries(data.values)) {
      const view = controlViews.get(control);
      if (view) {
        view.show({ name: control, value });
        continue;
      }
      // The standard properties are plain fields; one being typed in stays.
      const field = $(`${control.replace(".", "-")}-value`);
      if (field && document.activeElement !== field) field.value = value;
    }
  }
}

async function readEventStream(watched) {
  live.controller = new AbortController();
  live.watched = watched;
  const path = "/api/events" + (watched ? `?camera=${encodeURIComponent(watched)}` : "");
  const response = await fetch(path, {
    headers: { [TOKEN_HEADER]: token }, cache: "no-store", signal: live.controller.signal,
  });
  if (!response.ok || !response.body) throw new Error(`the event stream answered ${response.status}`);
  showLive("live");
  live.retry = 500;
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    buffer = parseEvents(buffer + decoder.decode(value, { stream: true }), (name, data) => {
      onLiveEvent(name, data);
    });
  }
}

function stopLive() {
  if (live.controller) live.controller.abort();
  live.controller = undefined;
}

// Opens the stream for the camera shown, unless it is open for it already.
async function startLive() {
  if (!token || document.hidden) return;
  if (live.controller && live.watched === camera.selected) return;
  stopLive();
  const mine = {};
  live.current = mine;
  try {
    await readEventStream(camera.selected);
  } catch (failure) {
    if (failure.name === "AbortError") return;
  }
  if (live.current !== mine || document.hidden) return;
  // The server went away or restarted: try again, less often each time.
  live.controller = undefined;
  showLive("reconnecting…");
  setTimeout(startLive, live.retry);
  live.retry = Math.min(live.retry * 2, 10000);
}

document.addEventListener("visibilitychange", () => {
  if (document.hidden) {
    live.current = undefined;
    stopLive();
    showLive("paused while the page is hidden");
  } else {
    startLive();
    loadState().then(() => { if (!camera.gone) loadControls(); }).catch(() => {});
  }
});

// ---- profiles ----

function profilesPath(what = "") {
  return `/api/cameras/${encodeURIComponent(camera.selected)}/profiles${what}`;
}

async function loadProfiles() {
  const list = $("profiles-list");
  if (!camera.selected) {
    list.replaceChildren();
    return;
  }
  let answer;
  try {
    answer = await api("GET", profilesPath());
    showError("profiles", null);
  } catch (failure) {
    showError("profiles", failure);
    return;
  }
  $("profiles-folder").textContent = `Kept for ${answer.device} in ${answer.folder}`;
  const rows = answer.profiles.map((profile) => {
    const apply = el("button", { type: "button", "data-profile": profile.name, text: `Apply ${profile.name}` });
    apply.addEventListener("click", () => applyProfile(profile.name));
    return el("li", {}, el("span", { class: "name", text: profile.name }),
      el("span", { class: "saved", text: ` saved ${profile.saved} ` }), apply);
  });
  if (rows.length === 0) rows.push(el("li", { class: "note", text: "no profiles for this camera yet" }));
  list.replaceChildren(...rows);
}

async function applyProfile(name) {
  if (!window.confirm(`Apply the profile "${name}" to ${camera.selected}? Its values replace the camera's.`)) return;
  try {
    const answer = await api("POST", profilesPath(`/${encodeURIComponent(name)}/apply`), { confirm: true });
    $("profiles-result").textContent = answer.report;
    showError("profiles", null);
    await loadControls();
  } catch (failure) {
    showError("profiles", failure);
  }
}

$("profile-save-default").addEventListener("click", async () => {
  try {
    const answer = await api("POST", profilesPath("/default"), {});
    $("profiles-result").textContent =
      `${answer.settings} settings saved as the default of ${answer.device}; zmractl keep applies it on every plug`;
    showError("profiles", null);
    await loadProfiles();
  } catch (failure) {
    showError("profiles", failure);
  }
});

// The stream follows the camera shown: app.js's loadState picks it.
const liveLoadState = loadState;
loadState = async function loadStateAndFollow() {
  const state = await liveLoadState();
  if (live.watched !== camera.selected) {
    startLive();
    loadProfiles();
  }
  return state;
};

// The first state may have been read before this file ran.
loadState().catch(() => {});
startLive();
