// The picture card, its exposure meter, and the plot of any readable
// control over time. The picture is a multipart stream of JPEG frames read
// with fetch, so the token travels in its header like every other request
// and never in a URL. Uses app.js's token, api, camera, cameraPath, $, el,
// showError, sizeCanvas and drawTimePlot.
"use strict";

const STREAM_BOUNDARY = "--zmraframe";
const METER_WIDTH = 160;
const METER_HEIGHT = 120;
const HISTOGRAM_BINS = 64;

const picture = {
  controller: null,
  camera: "",         // the identity the stream shows
  paused: false,
  drawing: false,     // a frame is being decoded: newer ones wait their turn or are dropped
  shownAt: [],        // when frames were shown, for the frame rate
  lastJpeg: null,     // the frame on the canvas, for a snapshot while paused
  meanLuma: null,
  frames: 0,
  dropped: 0,
};

// ---- the stream ----

function setPictureState(state, text) {
  const line = $("picture-state");
  line.dataset.state = state;
  line.textContent = text;
}

function joinBytes(a, b) {
  const joined = new Uint8Array(a.length + b.length);
  joined.set(a, 0);
  joined.set(b, a.length);
  return joined;
}

function indexOfBytes(haystack, needle, from) {
  outer: for (let i = from; i <= haystack.length - needle.length; i++) {
    for (let j = 0; j < needle.length; j++) if (haystack[i + j] !== needle[j]) continue outer;
    return i;
  }
  return -1;
}

const HEADER_END = new TextEncoder().encode("\r\n\r\n");

// One whole part from the front of `buffer`: {headers, body, rest}, or null
// while it has not all arrived.
function takePart(buffer) {
  const end = indexOfBytes(buffer, HEADER_END, 0);
  if (end < 0) return null;
  const lines = new TextDecoder().decode(buffer.subarray(0, end)).split("\r\n");
  const headers = {};
  for (const line of lines) {
    const colon = line.indexOf(":");
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  const length = Number(headers["content-length"]);
  const start = end + HEADER_END.length;
  if (!Number.isFinite(length) || buffer.length < start + length) return null;
  return { headers, body: buffer.slice(start, start + length), rest: buffer.subarray(start + length) };
}

function describeState(state, message) {
  if (state === "busy") return `The camera is busy: ${message}`;
  if (state === "gone") return `The camera is gone: ${message}`;
  // "the picture is not available yet on Windows", and others: as said.
  const text = message || "the picture failed";
  return text.charAt(0).toUpperCase() + text.slice(1) + (text.endsWith(".") ? "" : ".");
}

async function readStream(response, controller) {
  const reader = response.body.getReader();
  let buffer = new Uint8Array(0);
  for (;;) {
    let chunk;
    try {
      chunk = await reader.read();
    } catch (failure) {
      break;
    }
    if (chunk.done) break;
    buffer = joinBytes(buffer, chunk.value);
    for (let part = takePart(buffer); part; part = takePart(buffer)) {
      buffer = part.rest;
      const type = part.headers["content-type"] || "";
      if (type.startsWith("application/json")) {
        const status = JSON.parse(new TextDecoder().decode(part.body));
        setPictureState(status.state, describeState(status.state, status.message));
        return;
      }
      if (type.startsWith("image/jpeg")) showFrame(part.body, part.headers);
    }
  }
  if (!controller.signal.aborted) setPictureState("gone", "The picture stopped: the server ended the stream.");
}

async function startPicture() {
  stopPicture();
  picture.camera = camera.selected;
  if (picture.camera === "") return;
  const controller = new AbortController();
  picture.controller = controller;
  setPictureState("connecting", "Connecting to the camera…");
  let response;
  try {
    response = await fetch(cameraPath("stream"), {
      headers: { [TOKEN_HEADER]: token }, cache: "no-store", signal: controller.signal,
    });
  } catch (failure) {
    if (!controller.signal.aborted) setPictureState("failed", "The panel's server does not answer.");
    return;
  }
  if (!response.ok) {
    let body = {};
    try {
      body = await response.json();
    } catch (ignored) {
      body = { error: `the server answered ${response.status}` };
    }
    setPictureState(body.state || "failed", describeState(body.state, body.error));
    return;
  }
  setPictureState("live", "Live");
  await readStream(response, controller);
}

function stopPicture() {
  if (picture.controller) picture.controller.abort();
  picture.controller = null;
}

// ---- showing a frame ----

function showFrame(jpeg, headers) {
  if (picture.drawing) {
    // The page is slower than the camera: this frame is skipped.
    picture.dropped++;
    return;
  }
  picture.drawing = true;
  createImageBitmap(new Blob([jpeg], { type: "image/jpeg" }))
    .then((bitmap) => {
      const canvas = $("picture");
      if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
      }
      canvas.getContext("2d").drawImage(bitmap, 0, 0);
      measure(bitmap);
      bitmap.close();
      picture.lastJpeg = jpeg;
      picture.frames++;
      canvas.dataset.frames = String(picture.frames);
      canvas.dataset.sequence = headers["x-frame-sequence"] || "";
      countFrameRate();
    })
    .catch(() => { picture.dropped++; })
    .finally(() => { picture.drawing = false; });
}

function countFrameRate() {
  const now = performance.now();
  picture.shownAt.push(now);
  while (picture.shownAt.length && picture.shownAt[0] < now - 1000) picture.shownAt.shift();
  $("picture-fps").textContent = `${picture.shownAt.length} frames/s`;
}

// ---- the exposure meter ----

const meterCanvas = document.createElement("canvas");
meterCanvas.width = METER_WIDTH;
meterCanvas.height = METER_HEIGHT;

// Luminance (BT.601) of a small copy of the frame: its histogram, its mean,
// and the share of pixels with a channel at full scale.
function measure(bitmap) {
  const g = meterCanvas.getContext("2d", { willReadFrequently: true });
  g.drawImage(bitmap, 0, 0, METER_WIDTH, METER_HEIGHT);
  const pixels = g.getImageData(0, 0, METER_WIDTH, METER_HEIGHT).data;
  const bins = new Array(HISTOGRAM_BINS).fill(0);
  let sum = 0;
  let clipped = 0;
  const count = pixels.length / 4;
  for (let i = 0; i < pixels.length; i += 4) {
    const r = pixels[i], gr = pixels[i + 1], b = pixels[i + 2];
    const luma = 0.299 * r + 0.587 * gr + 0.114 * b;
    sum += luma;
    bins[Math.min(HISTOGRAM_BINS - 1, Math.floor(luma / (256 / HISTOGRAM_BINS)))]++;
    if (r >= 255 || gr >= 255 || b >= 255) clipped++;
  }
  picture.meanLuma = sum / count;
  const clippedShare = clipped / count;
  drawHistogram(bins, count);
  $("meter-mean").textContent = `mean ${picture.meanLuma.toFixed(1)}`;
  $("meter-clipped").textContent = `clipped ${(clippedShare * 100).toFixed(1)} %`;
  const histogram = $("histogram");
  histogram.dataset.mean = picture.meanLuma.toFixed(2);
  histogram.dataset.clipped = clippedShare.toFixed(4);
  histogram.dataset.bins = bins.join(",");
}

function drawHistogram(bins, count) {
  const canvas = $("histogram");
  const { width, height, ratio } = sizeCanvas(canvas);
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, width, height);
  const axis = 14 * ratio;
  const top = Math.max(...bins) || 1;
  const barWidth = width / bins.length;
  g.fillStyle = "#57606a";
  bins.forEach((value, i) => {
    const barHeight = (value / top) * (height - axis - 2);
    g.fillRect(i * barWidth, height - axis - barHeight, Math.max(1, barWidth - ratio), barHeight);
  });
  g.fillStyle = "#1b1f24";
  g.font = `${10 * ratio}px system-ui, sans-serif`;
  g.textBaseline = "bottom";
  for (const level of [0, 64, 128, 192, 255]) {
    const x = (level / 256) * width;
    g.textAlign = level === 0 ? "left" : level === 255 ? "right" : "center";
    g.fillText(String(level), level === 255 ? width : x, height);
  }
  canvas.setAttribute("aria-label",
    `Luminance histogram of ${count} sampled pixels, mean ${picture.meanLuma.toFixed(1)}`);
}

// ---- buttons ----

function downloadBlob(name, blob) {
  const link = el("a", { href: URL.createObjectURL(blob), download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

$("picture-pause").addEventListener("click", () => {
  picture.paused = !picture.paused;
  $("picture-pause").setAttribute("aria-pressed", String(picture.paused));
  $("picture-pause").textContent = picture.paused ? "Resume" : "Pause";
  if (picture.paused) {
    // Paused, the camera is let go; the last frame stays on the canvas.
    stopPicture();
    setPictureState("paused", "Paused");
  } else {
    startPicture();
  }
});

$("picture-snapshot").addEventListener("click", async () => {
  const name = `snapshot-${new Date().toISOString().replace(/[:.]/g, "-")}.jpg`;
  if (picture.paused && picture.lastJpeg) {
    downloadBlob(name, new Blob([picture.lastJpeg], { type: "image/jpeg" }));
    return;
  }
  try {
    const response = await fetch(cameraPath("snapshot"), {
      headers: { [TOKEN_HEADER]: token }, cache: "no-store",
    });
    if (!response.ok) {
      const body = await response.json().catch(() => ({}));
      throw new Error(describeState(body.state, body.error || `the server answered ${response.status}`));
    }
    downloadBlob(name, await response.blob());
    showError("picture", null);
  } catch (failure) {
    showError("picture", failure);
  }
});

// Another camera picked in the strip: the picture follows it.
setInterval(() => {
  if (!picture.paused && camera.selected && camera.selected !== picture.camera) startPicture();
}, 250);

// ---- the plot: any readable control over time ----

const MEAN_LUMA = "mean-luma";
const plot = { points: [], timer: undefined, inFlight: false, paused: false, name: MEAN_LUMA };

async function loadPlotChoices() {
  const picker = $("plot-control");
  const options = [el("option", { value: MEAN_LUMA, text: "mean luminance (from the picture)" })];
  try {
    const answer = await api("GET", cameraPath("controls"));
    for (const control of answer.controls) {
      if (control.set_only || control.available === false) continue;
      options.push(el("option", { value: control.name, text: control.label || control.name }));
    }
  } catch (failure) {
    showError("plot", failure);
  }
  picker.replaceChildren(...options);
  picker.value = plot.name;
}

function valuesOf(value) {
  if (Array.isArray(value)) return value.map(Number);
  if (typeof value === "boolean") return [value ? 1 : 0];
  return [Number(value)];
}

async function samplePlot() {
  if (plot.inFlight) return;  // a slow camera: skip, do not pile up
  const name = plot.name;
  let values;
  if (name === MEAN_LUMA) {
    if (picture.meanLuma === null) return;
    values = [picture.meanLuma];
  } else {
    plot.inFlight = true;
    try {
      values = valuesOf((await api("GET", cameraPath(`value?name=${encodeURIComponent(name)}`))).value);
      showError("plot", null);
    } catch (failure) {
      showError("plot", failure);
      return;
    } finally {
      plot.inFlight = false;
    }
  }
  if (name !== plot.name) return;  // another control was picked meanwhile
  plot.points.push({ t: performance.now(), v: values });
  const oldest = performance.now() - Number($("plot-window").value) * 1000;
  while (plot.points.length && plot.points[0].t < oldest) plot.points.shift();
  drawPlot();
}

function schedulePlot() {
  clearInterval(plot.timer);
  if (!plot.paused) plot.timer = setInterval(samplePlot, 1000 / Number($("plot-rate").value));
}

// Round numbers for the value axis.
function niceTicks(low, high, count) {
  if (low === high) {
    low -= 1;
    high += 1;
  }
  const raw = (high - low) / count;
  const magnitude = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((f) => f * magnitude).find((s) => s >= raw);
  const first = Math.floor(low / step) * step;
  const ticks = [];
  for (let v = first; v <= high + step / 2; v += step) ticks.push(Number(v.toPrecision(12)));
  return ticks;
}

function drawPlot() {
  const canvas = $("plot");
  const span = Number($("plot-window").value) * 1000;
  const all = plot.points.flatMap((point) => point.v).filter(Number.isFinite);
  const ticks = niceTicks(all.length ? Math.min(...all) : 0, all.length ? Math.max(...all) : 1, 4);
  drawTimePlot(canvas, plot.points, { span, paused: plot.paused, ticks });
  const last = plot.points[plot.points.length - 1];
  const text = last ? `${plot.name}: latest ${last.v.map((v) => Number(v.toFixed(3))).join(", ")}; ` +
    `${plot.points.length} samples` : `${plot.name}: no samples yet`;
  $("plot-latest").textContent = text;
  canvas.setAttribute("aria-label",
    `Plot of the last ${span / 1000} s, from ${ticks[0]} to ${ticks[ticks.length - 1]}: ${text}`);
}

$("plot-control").addEventListener("change", () => {
  plot.name = $("plot-control").value;
  plot.points = [];
  drawPlot();
});
$("plot-rate").addEventListener("change", schedulePlot);
$("plot-window").addEventListener("change", drawPlot);
$("plot-pause").addEventListener("click", () => {
  plot.paused = !plot.paused;
  $("plot-pause").setAttribute("aria-pressed", String(plot.paused));
  $("plot-pause").textContent = plot.paused ? "Resume" : "Pause";
  schedulePlot();
});

// ---- start, once app.js has the camera list ----

async function startPictureCard() {
  for (let tries = 0; tries < 100 && camera.selected === "" && token; tries++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  startPicture();
  await loadPlotChoices();
  schedulePlot();
  drawPlot();
}

startPictureCard();
