// The control panel: everything it shows comes from the JSON API of
// `zmractl serve`, with the token of the printed URL in every request.
"use strict";

const TOKEN_HEADER = "X-Zmra-Token";
const token = takeToken();

// The token arrives in the URL's fragment, which browsers never send to a
// server; it is kept for this tab and taken out of the address bar.
function takeToken() {
  const match = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem("zmra-token", match[1]);
    history.replaceState(null, "", location.pathname);
    return match[1];
  }
  return sessionStorage.getItem("zmra-token") || "";
}

const $ = (id) => document.getElementById(id);

function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "text") node.textContent = value;
    else if (value === true) node.setAttribute(key, "");
    else if (value !== false && value !== undefined) node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

// ---- the API ----

class ApiError extends Error {
  constructor(status, body) {
    super(describeError(status, body));
    this.status = status;
    this.body = body;
  }
}

// "exposure: register write failed (-22)" with the code's words, which
// the server's messages carry; added where a message lacks them.
function describeError(status, body) {
  let text = (body && body.error) || `the server answered ${status}`;
  if (body && body.code !== undefined && body.code_words && !text.includes(body.code_words)) {
    text += ` (${body.code_words}, ${body.code})`;
  }
  return text;
}

async function api(method, path, body) {
  const options = { method, headers: { [TOKEN_HEADER]: token }, cache: "no-store" };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = typeof body === "string" ? body : JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (failure) {
    throw new ApiError(0, { error: "the panel's server does not answer (has zmractl serve stopped?)" });
  }
  let answer = {};
  try {
    answer = await response.json();
  } catch (ignored) {
    answer = { error: `the server answered ${response.status} without JSON` };
  }
  // The camera has gone: the strip and the controls say so at once.
  if (response.status === 410) cameraGone(answer);
  if (!response.ok || answer.ok === false) throw new ApiError(response.status, answer);
  return answer;
}

// A path of the picked camera: /api/cameras/<identity>/<what>.
function cameraPath(what) {
  return `/api/cameras/${encodeURIComponent(camera.selected)}/${what}`;
}

function showError(id, failure) {
  const box = $(`err-${id}`);
  if (!box) return;
  if (failure) {
    box.textContent = failure.message || String(failure);
    box.hidden = false;
  } else {
    box.textContent = "";
    box.hidden = true;
  }
}

function setStatus(text) {
  $("status").textContent = text;
}

function formatNumber(value) {
  return typeof value === "number" ? String(Math.round(value * 1e6) / 1e6) : String(value);
}

// ---- one set at a time per control; the newest value wins ----
// A slider sends while it is dragged. Each set of a real camera is many USB
// transfers (an exposure is 48), so the page never queues them: while one
// set is on its way, only the newest value waits, and it is sent when the
// answer comes. The drag's last value is therefore on the camera at most
// one set after the release.

// A failure says which control it is about ("exposure: the camera did not
// answer within 5 s ...") even where the server's message does not.
function aboutControl(name, failure) {
  const message = failure.message || String(failure);
  return message.startsWith(`${name}:`) ? failure : new Error(`${name}: ${message}`);
}

function makeSender(name, onAnswer, onFailure = () => {}) {
  let busy = false;
  let waiting;
  async function send(value) {
    if (busy) {
      waiting = { value };
      return;
    }
    busy = true;
    try {
      const answer = await api("POST", cameraPath(`controls/${encodeURIComponent(name)}`), { value });
      showError(name, null);
      // Another tab's newer value replaced this one before the camera saw it.
      if (!answer.superseded) onAnswer(answer);
    } catch (failure) {
      showError(name, aboutControl(name, failure));
      onFailure();
    } finally {
      busy = false;
      if (waiting) {
        const next = waiting.value;
        waiting = undefined;
        send(next);
      }
    }
  }
  return send;
}

// ---- the controls ----

// What a field holds as a number, or undefined when it is empty or not a
// number: such a field writes nothing and shows the camera's value again.
function typedNumber(field) {
  if (field.value.trim() === "" || !field.validity.valid) return undefined;
  const value = Number(field.value);
  return Number.isFinite(value) ? value : undefined;
}

// A standard property's field as a number, whatever its range: the server
// holds the camera's range and says why it refuses a value, which a field
// that dropped it unsent would not. Empty or not a number: undefined.
function typedProperty(field) {
  if (field.value.trim() === "" || field.validity.badInput) return undefined;
  const value = Number(field.value);
  return Number.isFinite(value) ? value : undefined;
}

// "0x1f", "31": the GPIO fields take hex as zmractl does.
function typedByte(field) {
  const text = field.value.trim();
  if (!/^(0[xX][0-9a-fA-F]{1,2}|[0-9]{1,3})$/.test(text)) return undefined;
  const value = Number(text);
  return value <= 255 ? value : undefined;
}

const controlViews = new Map();  // name -> { show(entry) }

function errorBox(name) {
  return el("p", { class: "error", id: `err-${name}`, role: "alert", hidden: true });
}

// The sensor gain's steps, as its code holds them: each of the doubling
// ranges 1-2, 2-4, 4-8, 8-16, 16-32 in 16 steps (1/16, 1/8, ... 1), so a
// slider over the step numbers 0 to 79 stops only at values the camera holds.
const GAIN_STEPS_PER_DOUBLING = 16;
const GAIN_DOUBLINGS = 5;

function gainOfStep(index) {
  const doubling = Math.floor(index / GAIN_STEPS_PER_DOUBLING);
  return (1 + (index % GAIN_STEPS_PER_DOUBLING) / GAIN_STEPS_PER_DOUBLING) * 2 ** doubling;
}

function stepOfGain(gain) {
  let best = 0;
  for (let index = 0; index < GAIN_STEPS_PER_DOUBLING * GAIN_DOUBLINGS; index++) {
    if (Math.abs(gainOfStep(index) - gain) < Math.abs(gainOfStep(best) - gain)) best = index;
  }
  return best;
}

function numberControl(entry) {
  const id = entry.name;
  const unit = entry.unit ? ` ${entry.unit}` : "";
  const steps = entry.scale === "gain-code";
  const slider = el("input", {
    type: "range", id: `${id}-slider`,
    min: steps ? 0 : entry.min, max: steps ? GAIN_STEPS_PER_DOUBLING * GAIN_DOUBLINGS - 1 : entry.max,
    step: steps ? 1 : entry.step,
    "aria-label": `${entry.label}${unit ? " in" + unit : ""}, slider`,
  });
  const toSlider = (value) => (steps ? stepOfGain(value) : value);
  const fromSlider = () => (steps ? gainOfStep(Number(slider.value)) : Number(slider.value));
  if (steps) slider.addEventListener("input", () => slider.setAttribute("aria-valuetext", formatNumber(fromSlider())));
  const field = el("input", {
    type: "number", id: `${id}-value`, step: "any", inputmode: "decimal",
    "aria-label": `${entry.label}${unit ? " in" + unit : ""}`,
  });
  const readBack = el("output", { id: `${id}-readback`, for: `${id}-value`, "aria-live": "polite" });
  let held;
  const show = (value) => {
    if (typeof value !== "number") return;
    held = value;
    // A slider in the user's hands keeps its place; the text says what the
    // camera holds.
    if (document.activeElement !== slider) slider.value = toSlider(value);
    field.value = formatNumber(value);
    readBack.textContent = `camera holds ${formatNumber(value)}${unit}`;
  };
  const restore = () => { if (held !== undefined) show(held); };
  const send = makeSender(id, (answer) => show(answer.value), restore);
  slider.addEventListener("input", () => {
    field.value = formatNumber(fromSlider());
    send(fromSlider());
  });
  field.addEventListener("change", () => {
    const value = typedNumber(field);
    if (value === undefined) restore();
    else send(value);
  });
  const node = el("div", { class: "control", role: "group", "aria-labelledby": `${id}-name` },
    el("span", { class: "name", id: `${id}-name`, text: entry.label + (unit ? ` (${entry.unit})` : "") }),
    slider, field, readBack,
    el("span", { class: "range", id: `${id}-range`, text: entry.range || "" }), errorBox(id));
  controlViews.set(id, { show: (e) => show(e.value) });
  return node;
}

function tripleControl(entry) {
  const id = entry.name;
  const names = ["first", "second", "third"];
  const sliders = [];
  const fields = [];
  const readBack = el("output", { id: `${id}-readback`, "aria-live": "polite" });
  const node = el("div", { class: "control", role: "group", "aria-labelledby": `${id}-name` },
    el("span", { class: "name", id: `${id}-name`, text: entry.label }));
  let held;
  const show = (triple) => {
    if (!Array.isArray(triple)) return;
    held = triple;
    triple.forEach((value, i) => {
      if (document.activeElement !== sliders[i]) sliders[i].value = value;
      fields[i].value = formatNumber(value);
    });
    readBack.textContent = `camera holds ${triple.map(formatNumber).join(", ")}`;
  };
  const restore = () => { if (held !== undefined) show(held); };
  // All three as typed, or nothing: an empty or invalid field writes nothing.
  const sendTyped = () => {
    const values = fields.map(typedNumber);
    if (values.some((value) => value === undefined)) restore();
    else send(values);
  };
  const send = makeSender(id, (answer) => show(answer.value), restore);
  names.forEach((which, i) => {
    const slider = el("input", {
      type: "range", id: `${id}-${i}-slider`, min: entry.min, max: entry.max, step: entry.step,
      "aria-label": `${which} colour gain, slider`,
    });
    const field = el("input", {
      type: "number", id: `${id}-${i}-value`, step: "any", "aria-label": `${which} colour gain`,
    });
    slider.addEventListener("input", () => {
      field.value = slider.value;
      sendTyped();
    });
    field.addEventListener("change", sendTyped);
    sliders.push(slider);
    fields.push(field);
    node.append(el("div", { class: "row" }, el("span", { text: which }), slider, field));
  });
  node.append(readBack, el("span", { class: "range", id: `${id}-range`, text: entry.range || "" }), errorBox(id));
  controlViews.set(id, { show: (e) => show(e.value) });
  return node;
}

function switchControl(entry) {
  const id = entry.name;
  const box = el("input", { type: "checkbox", role: "switch", id: `${id}-switch` });
  const state = el("output", { id: `${id}-readback`, for: `${id}-switch`, text: "not set here yet" });
  const send = makeSender(id, (answer) => {
    state.textContent = `set ${answer.value} (set-only: the camera cannot report it)`;
  });
  box.addEventListener("change", () => send(box.checked));
  // The box and its label stay on one line, however narrow the screen.
  return el("div", { class: "control" },
    el("span", { class: "switch" }, box, el("label", { for: `${id}-switch`, text: `${entry.label} (set-only)` })),
    state, errorBox(id));
}

function byteControl(entry) {
  const id = entry.name;
  const bits = [];
  const field = el("input", {
    type: "text", id: `${id}-value`, inputmode: "text", pattern: "0[xX][0-9a-fA-F]{1,2}|[0-9]{1,3}",
    "aria-label": `${entry.label} register value, 0 to 255 or 0x00 to 0xff`,
  });
  const readBack = el("output", { id: `${id}-readback`, for: `${id}-value`, "aria-live": "polite" });
  const bitRow = el("div", { class: "bits", role: "group", "aria-label": `${entry.label} bits` });
  let held;
  const show = (value) => {
    if (typeof value !== "number") return;
    held = value;
    field.value = value;
    bits.forEach((box, bit) => { box.checked = ((value >> bit) & 1) === 1; });
    readBack.textContent = `camera holds ${value} (0x${value.toString(16).padStart(2, "0")})`;
  };
  const restore = () => { if (held !== undefined) show(held); };
  const send = makeSender(id, (answer) => show(answer.value), restore);
  for (let bit = 7; bit >= 0; bit--) {
    const box = el("input", { type: "checkbox", id: `${id}-bit${bit}` });
    box.addEventListener("change", () => {
      const value = bits.reduce((sum, each, index) => sum | ((each.checked ? 1 : 0) << index), 0);
      send(value);
    });
    bits[bit] = box;
    bitRow.append(el("label", {}, box, ` bit ${bit}`));
  }
  field.addEventListener("change", () => {
    const value = typedByte(field);
    if (value === undefined) restore();
    else send(value);
  });
  controlViews.set(id, { show: (e) => show(e.value) });
  return el("div", { class: "control", role: "group", "aria-labelledby": `${id}-name` },
    el("span", { class: "name", id: `${id}-name`, text: entry.label }), bitRow, field, readBack, errorBox(id));
}

// A standard property: a number field, with a slider, its default and a
// reset where the system gives the camera's range, or a menu of its entries.
// "not supported" only where the camera said so; a failed read is shown as
// the failure it is, and the field stays usable.
function propertyControl(entry) {
  const id = entry.name.replace(".", "-");
  const ranged = entry.min !== undefined && entry.max !== undefined;
  const field = entry.menu
    ? el("select", { id: `${id}-value`, disabled: !entry.available },
        ...entry.menu.map((item) => el("option", { value: item.value, text: `${item.name} (${item.value})` })))
    : el("input", { type: "number", id: `${id}-value`, step: ranged ? entry.step : 1,
        min: ranged ? entry.min : undefined, max: ranged ? entry.max : undefined, disabled: !entry.available });
  const node = el("div", { class: "prop" + (entry.available ? "" : " unavailable") },
    el("label", { for: `${id}-value`, text: entry.label }), field);
  const err = el("p", { class: "error", id: `err-${entry.name}`, role: "alert", hidden: true });
  if (!entry.available) {
    const missing = el("span", { class: "missing", id: `${id}-missing`, text: "not supported by this camera" });
    field.setAttribute("aria-describedby", missing.id);
    node.append(missing, err);
    return node;
  }
  const slider = ranged && !entry.menu
    ? el("input", { type: "range", id: `${id}-slider`, min: entry.min, max: entry.max, step: entry.step,
        "aria-label": `${entry.label}, slider` })
    : undefined;
  let held;
  const show = (value) => {
    if (typeof value !== "number") return;
    held = value;
    field.value = String(value);
    if (slider && document.activeElement !== slider) slider.value = value;
  };
  const restore = () => {
    if (held !== undefined) show(held);
    else if (!entry.menu) field.value = "";
  };
  const send = makeSender(entry.name, (answer) => show(answer.value), restore);
  field.addEventListener("change", () => {
    const value = entry.menu ? Number(field.value) : typedProperty(field);
    if (value === undefined) restore();
    else send(value);
  });
  if (slider) {
    slider.addEventListener("input", () => { field.value = slider.value; });
    slider.addEventListener("change", () => send(Number(slider.value)));
    node.append(slider);
  }
  if (entry.default !== undefined) {
    const named = entry.menu && entry.menu.find((item) => item.value === entry.default);
    const shown = named ? named.name : String(entry.default);
    const reset = el("button", { type: "button", id: `${id}-reset`, text: `Reset to ${shown}`,
      "aria-label": `Reset ${entry.label} to its default, ${shown}` });
    reset.addEventListener("click", () => send(entry.default));
    node.append(reset);
  }
  // A menu lists its entries; a number says its range, step and default.
  if (ranged && !entry.menu) {
    const step = entry.step !== 1 ? ` in steps of ${entry.step}` : "";
    const byDefault = entry.default !== undefined ? `; default ${entry.default}` : "";
    node.append(el("span", { class: "range", id: `${id}-range`, text: `${entry.min} to ${entry.max}${step}${byDefault}` }));
  }
  node.append(err);
  if (entry.value !== undefined) show(entry.value);
  else field.value = "";
  if (entry.error) {
    err.textContent = entry.error;
    err.hidden = false;
  }
  return node;
}

const BUILDERS = {
  number: numberControl, triple: tripleControl, switch: switchControl, byte: byteControl,
  property: propertyControl,
};
const GROUPS = { auto: "auto-controls", image: "image-controls", gpio: "gpio-controls", pu: "pu-controls", ct: "ct-controls" };

async function loadControls() {
  let answer;
  try {
    answer = await api("GET", cameraPath("controls"));
  } catch (failure) {
    setStatus(`Could not read the controls: ${failure.message}`);
    return;
  }
  for (const container of Object.values(GROUPS)) $(container).replaceChildren();
  controlViews.clear();
  for (const entry of answer.controls) {
    const build = BUILDERS[entry.kind];
    const container = $(GROUPS[entry.group]);
    if (!build || !container) continue;
    container.append(build(entry));
    const view = controlViews.get(entry.name);
    if (view && entry.value !== undefined) view.show(entry);
    if (entry.error && entry.kind !== "property") showError(entry.name, new ApiError(0, entry));
  }
}

// ---- the camera strip: the cameras by identity ----

// The picked camera is kept by identity: a rescan that lists the cameras in
// another order keeps it, and one that no longer lists it shows it gone
// rather than driving another camera in its place.
const camera = { selected: "", gone: false, none: false };

function stripButton(entry, gone) {
  const button = el("button", {
    type: "button", class: gone ? "gone" : "", "data-identity": entry.identity,
    "aria-pressed": String(entry.identity === camera.selected), disabled: gone,
  }, el("span", { class: "name", text: entry.name }),
     el("span", { class: "identity", text: gone ? `${entry.identity} (gone)` : entry.identity }));
  if (!gone) button.addEventListener("click", () => select({ device: entry.identity }));
  return button;
}

function showStrip(state) {
  const strip = $("camera-strip");
  // Rebuilt only when something changed, so that focus stays put.
  const key = JSON.stringify([state.cameras, state.gone, camera.selected, state.selected_gone]);
  if (strip.dataset.key === key) return;
  strip.dataset.key = key;
  const buttons = state.cameras.map((entry) => stripButton(entry, false));
  for (const entry of state.gone) buttons.push(stripButton(entry, true));
  // The picked camera gone before the panel heard of it: shown too.
  if (state.selected_gone && !state.gone.some((entry) => entry.identity === camera.selected)) {
    buttons.push(stripButton({ identity: camera.selected, name: "" }, true));
  }
  if (buttons.length === 0) {
    buttons.push(el("p", { class: "note", id: "no-cameras" },
      el("strong", { text: "No cameras found." }),
      " Plug one in and press Look for cameras, or try the panel without hardware: ",
      el("code", { text: "zmractl serve --sim 2" }), " (or ZMRA_SIM=2) gives two simulated cameras."));
  }
  strip.replaceChildren(...buttons);
}

function showGone(gone) {
  camera.gone = gone;
  $("camera-controls").disabled = gone;
  // With no camera at all there is nothing to drive: no empty cards.
  $("camera-controls").hidden = camera.none;
  $("camera-gone").hidden = !gone;
  $("camera-gone").textContent = gone
    ? `camera gone: ${camera.selected} is no longer listed; its controls are off until it is back (Look for cameras)`
    : "";
}

async function loadState() {
  const state = await api("GET", "/api/state");
  camera.selected = state.selected.device;
  camera.none = state.cameras.length === 0 && state.gone.length === 0 && !state.selected_gone;
  showStrip(state);
  showGone(state.selected_gone);
  $("sensor-type").value = String(state.selected.sensor_type);
  $("sensor").value = String(state.selected.sensor);
  showError("camera", state.list_error ? new Error(state.list_error) : null);
  const count = state.cameras.length;
  setStatus(`${count} camera${count === 1 ? "" : "s"}${state.simulated ? " (simulated)" : ""}` +
    (state.busy ? "; the camera is busy" : ""));
  return state;
}

function cameraGone() {
  showGone(true);
  loadState().catch(() => {});
}

async function select(change) {
  try {
    await api("POST", "/api/select", change);
    showError("camera", null);
    await loadState();
    await loadControls();
  } catch (failure) {
    showError("camera", failure);
  }
}

$("sensor-type").addEventListener("change", () => select({ sensor_type: Number($("sensor-type").value) }));
$("sensor").addEventListener("change", () => select({ sensor: Number($("sensor").value) }));
$("rescan").addEventListener("click", async () => {
  try {
    await api("POST", "/api/rescan", {});
    showError("camera", null);
    await loadState();
    if (!camera.gone && !camera.none) await loadControls();
  } catch (failure) {
    showError("camera", failure);
  }
});

// ---- plots of readings over time (the accelerometer's, the picture card's) ----

const PLOT_COLOURS = ["#c62828", "#2e7d32", "#1565c0", "#6a1b9a"];

// The canvas's drawing size follows its size on the page.
function sizeCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  return { width, height, ratio };
}

// `points` ({t: performance.now() time, v: [values]}) of the last `span` ms:
// the value axis from ticks[0] to the last tick, a line at each tick, the
// seconds along the bottom, one coloured line per value. Paused, the plot
// holds still at its newest point.
function drawTimePlot(canvas, points, { span, paused, ticks }) {
  const { width, height, ratio } = sizeCanvas(canvas);
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, width, height);
  const left = 48 * ratio, bottom = 16 * ratio, top = 6 * ratio;
  const now = paused && points.length ? points[points.length - 1].t : performance.now();
  const low = ticks[0], high = ticks[ticks.length - 1];
  const y = (value) => top + (1 - (value - low) / (high - low || 1)) * (height - top - bottom);
  const x = (t) => left + (1 - (now - t) / span) * (width - left);
  g.font = `${10 * ratio}px system-ui, sans-serif`;
  g.fillStyle = "#1b1f24";
  g.strokeStyle = "#d0d7de";
  g.lineWidth = ratio;
  g.textAlign = "right";
  g.textBaseline = "middle";
  for (const tick of ticks) {
    g.beginPath();
    g.moveTo(left, y(tick));
    g.lineTo(width, y(tick));
    g.stroke();
    g.fillText(String(tick), left - 4 * ratio, y(tick));
  }
  g.textBaseline = "bottom";
  for (let i = 0; i <= 4; i++) {
    const ago = (span * i) / 4;
    g.textAlign = i === 0 ? "right" : "center";
    g.fillText(ago === 0 ? "now" : `-${formatNumber(ago / 1000)} s`, i === 0 ? width : x(now - ago), height);
  }
  const series = points.length ? points[points.length - 1].v.length : 0;
  for (let k = 0; k < series; k++) {
    g.strokeStyle = PLOT_COLOURS[k % PLOT_COLOURS.length];
    g.lineWidth = 2 * ratio;
    g.beginPath();
    points.forEach((point, i) => {
      if (i === 0) g.moveTo(x(point.t), y(point.v[k]));
      else g.lineTo(x(point.t), y(point.v[k]));
    });
    g.stroke();
  }
  canvas.dataset.points = String(points.length);
  canvas.dataset.low = String(low);
  canvas.dataset.high = String(high);
}

// ---- the accelerometer ----

const accel = { points: [], paused: false, timer: undefined, inFlight: false };

function accelWindowMs() {
  return Number($("accel-window").value) * 1000;
}

async function readAccel() {
  // A slow camera: skip, do not pile up; no camera: nothing to read.
  if (accel.inFlight || camera.gone || camera.none) return;
  accel.inFlight = true;
  try {
    const answer = await api("GET", cameraPath("accel"));
    accel.points.push({ t: performance.now(), v: answer.values });
    showError("accel", null);
  } catch (failure) {
    showError("accel", failure);
  } finally {
    accel.inFlight = false;
  }
  const oldest = performance.now() - accelWindowMs();
  while (accel.points.length && accel.points[0].t < oldest) accel.points.shift();
  drawAccel();
}

function scheduleAccel() {
  clearInterval(accel.timer);
  if (!accel.paused) accel.timer = setInterval(readAccel, 1000 / Number($("accel-rate").value));
}

// Signed 10-bit readings: -512 to 511.
const ACCEL_TICKS = [-512, -256, 0, 256, 511];

function drawAccel() {
  const canvas = $("accel-plot");
  const span = accelWindowMs();
  drawTimePlot(canvas, accel.points, { span, paused: accel.paused, ticks: ACCEL_TICKS });
  const last = accel.points[accel.points.length - 1];
  const text = last
    ? `latest x ${last.v[0]}, y ${last.v[1]}, z ${last.v[2]}; ${accel.points.length} readings`
    : "no readings yet";
  $("accel-latest").textContent = text;
  canvas.setAttribute("aria-label", `Accelerometer plot of the last ${span / 1000} s: ${text}`);
}

$("accel-rate").addEventListener("change", scheduleAccel);
$("accel-window").addEventListener("change", drawAccel);
$("accel-pause").addEventListener("click", () => {
  accel.paused = !accel.paused;
  $("accel-pause").setAttribute("aria-pressed", String(accel.paused));
  $("accel-pause").textContent = accel.paused ? "Resume" : "Pause";
  scheduleAccel();
});
window.addEventListener("resize", drawAccel);

// ---- the flash ----

let flashBytes;
let pendingUpload;

function hexToBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return bytes;
}

function bytesToHex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function hexView(bytes) {
  const lines = [];
  for (let offset = 0; offset < bytes.length; offset += 16) {
    const row = bytes.slice(offset, offset + 16);
    const hex = Array.from(row, (b) => b.toString(16).padStart(2, "0"));
    const left = hex.slice(0, 8).join(" ");
    const right = hex.slice(8).join(" ");
    const ascii = Array.from(row, (b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : ".")).join("");
    lines.push(`${offset.toString(16).padStart(4, "0")}  ${left.padEnd(23)}  ${right.padEnd(23)}  |${ascii}|`);
  }
  return lines.join("\n");
}

function showFlash(hex) {
  flashBytes = hexToBytes(hex);
  $("flash-view").textContent = hexView(flashBytes);
  $("flash-download").disabled = false;
}

function download(name, blob) {
  const link = el("a", { href: URL.createObjectURL(blob), download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

$("flash-read").addEventListener("click", async () => {
  try {
    showFlash((await api("GET", cameraPath("flash"))).hex);
    showError("flash", null);
  } catch (failure) {
    showError("flash", failure);
  }
});

$("flash-download").addEventListener("click", () => {
  if (flashBytes) download("flash.bin", new Blob([flashBytes], { type: "application/octet-stream" }));
});

$("flash-file").addEventListener("change", async () => {
  const file = $("flash-file").files[0];
  $("flash-result").textContent = "";
  pendingUpload = undefined;
  $("flash-confirm").hidden = true;
  if (!file) return;
  if (file.size < 1 || file.size > 256) {
    showError("flash", new Error(`${file.name}: ${file.size} bytes; the flash takes 1 to 256`));
    return;
  }
  showError("flash", null);
  pendingUpload = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
  $("flash-confirm-text").textContent =
    `Write the ${pendingUpload.bytes.length} bytes of ${file.name} to the flash from offset 0? ` +
    "This replaces what the camera keeps there.";
  $("flash-confirm").hidden = false;
  $("flash-write").focus();
});

$("flash-cancel").addEventListener("click", () => {
  pendingUpload = undefined;
  $("flash-confirm").hidden = true;
  $("flash-file").value = "";
  $("flash-result").textContent = "Nothing written.";
});

$("flash-write").addEventListener("click", async () => {
  if (!pendingUpload) return;
  const upload = pendingUpload;
  $("flash-confirm").hidden = true;
  $("flash-result").textContent = "Writing…";
  try {
    const answer = await api("POST", cameraPath("flash"), { hex: bytesToHex(upload.bytes), confirm: true });
    $("flash-result").textContent =
      `Wrote ${answer.written} bytes of ${upload.name} and read them back: verified.`;
    showFlash(answer.hex);
    showError("flash", null);
  } catch (failure) {
    $("flash-result").textContent = "";
    showError("flash", failure);
  }
  pendingUpload = undefined;
  $("flash-file").value = "";
});

// ---- settings ----

$("settings-save").addEventListener("click", async () => {
  try {
    const answer = await api("GET", cameraPath("settings"));
    download("camera-settings.json", new Blob([JSON.stringify(answer.document, null, 2) + "\n"], { type: "application/json" }));
    $("settings-result").textContent = "Settings downloaded.";
    showError("settings", null);
  } catch (failure) {
    showError("settings", failure);
  }
});

// Loading asks first, as the flash upload does: the dry run lists what
// would be written, and only the confirmation writes it.
let pendingSettings;

$("settings-file").addEventListener("change", async () => {
  const file = $("settings-file").files[0];
  $("settings-file").value = "";
  $("settings-confirm").hidden = true;
  pendingSettings = undefined;
  if (!file) return;
  $("settings-result").textContent = "";
  try {
    const text = await file.text();
    const answer = await api("POST", cameraPath("settings?dry_run=1"), text);
    pendingSettings = { name: file.name, text };
    $("settings-confirm-text").textContent =
      `Load ${file.name}? It writes:\n${answer.report || JSON.stringify(answer.settings, null, 2)}`;
    $("settings-confirm").hidden = false;
    $("settings-apply").focus();
    showError("settings", null);
  } catch (failure) {
    showError("settings", failure);
  }
});

$("settings-cancel").addEventListener("click", () => {
  pendingSettings = undefined;
  $("settings-confirm").hidden = true;
  $("settings-result").textContent = "Nothing written.";
});

$("settings-apply").addEventListener("click", async () => {
  if (!pendingSettings) return;
  const chosen = pendingSettings;
  pendingSettings = undefined;
  $("settings-confirm").hidden = true;
  try {
    const answer = await api("POST", cameraPath("settings"), chosen.text);
    $("settings-result").textContent = answer.report || JSON.stringify(answer, null, 2);
    showError("settings", null);
    await loadControls();
  } catch (failure) {
    showError("settings", failure);
  }
});

// ---- start ----

async function start() {
  if (!token) {
    setStatus("No token: open the URL that zmractl serve printed, with its #token= part.");
    return;
  }
  try {
    await loadState();
  } catch (failure) {
    setStatus(failure.message);
    return;
  }
  if (!camera.gone && !camera.none) await loadControls();
  scheduleAccel();
  drawAccel();
}

start();
