// Renders the menu movie in a real Flash runtime (Ruffle in headless Chromium)
// and checks pixels of screenshots against the menu's layout.
//
//   node render_test.mjs --gfx menu.gfx --wrapper wrapper.swf --out DIR --texts-tool PROGRAM
//                        [--readme-copy PNG] [--readme-copy-en PNG]
//
// PROGRAM prints the mod's page in each language of its text tables (JSON),
// so that the movie draws the mod's own texts.
//
// The packed movie starts with an exporter record that Ruffle does not expect
// (it reads FileAttributes only as the first tag), so the page is served a
// copy without it under the plain "FWS" signature. A wrapper movie loads that
// copy and forwards the root calls from the page.

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { accessSync, constants, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { delimiter, dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { decodePng } from "./png.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const args = parseArgs(process.argv.slice(2));
const WATCHDOG_MS = 120_000;
setTimeout(() => {
  console.error(`render test: still running after ${WATCHDOG_MS / 1000} s, giving up`);
  process.exit(1);
}, WATCHDOG_MS).unref();

// ------------------------------------------------------------------ layout

const hex = (v) => [(v >> 16) & 255, (v >> 8) & 255, v & 255];
const PAGE = hex(0xc08040); // the wrapper's stage colour
const BANNER = hex(0x1b4f8a);
const BLACK = hex(0x000000);
const HIGHLIGHT = hex(0xf0f0f0);
const TEXT = hex(0xf0f0f0);
const TEXT_DARK = hex(0x101010);
const SUB_TEXT = hex(0x8fb4e0);
const INNER_OFF = hex(0x202020);
const ROW = PAGE.map((c) => Math.round(c * 0.4)); // black at 0.6 over the page

// View units to stage pixels: the view is scaled by 1.5 and placed at (-36, -36).
const px = (v) => -36 + 1.5 * v;
// A rectangle given in view units, as stage pixels [x0, y0, x1, y1).
const view = (x, y, w, h) => [px(x), px(y), px(x + w), px(y + h)];
const rowTop = (i) => 210 + 38 * i; // view units, below banner and bar

const BANNER_RECT = view(72, 72, 450, 100);
const TITLE_RECT = view(72, 97, 450, 54);
const BAR_RECT = view(72, 172, 450, 38);
const COUNTER_RECT = view(420, 172, 90, 38);
const rowRect = (i) => view(72, rowTop(i), 450, 38);
const rowPads = (i) => [view(73, rowTop(i) + 1, 9, 36), view(512, rowTop(i) + 1, 9, 36)];
const labelArea = (i) => view(84, rowTop(i) + 4, 250, 33);
const detailArea = (i) => view(350, rowTop(i) + 4, 160, 33);
const PROBE_RECT = [800, 80, 1100, 160]; // the wrapper's device-font text

// The switch box at the right end of a row, sampled in the middle of its height.
function switchSamples(i) {
  const y = Math.round(px(rowTop(i) + 19));
  return { ringLeft: [700, y], ringRight: [727, y], inner: [704, y], centre: [714, y] };
}

// ------------------------------------------------------------------ the mod's page

const TEXTS = JSON.parse(execFileSync(args["texts-tool"], { encoding: "utf8" }));
const HELP = TEXTS.de.help;

// The page's rows as "root.drelk_set" receives them, the switch as given.
function brantelRows(trafficCap, language = "de") {
  return TEXTS[language].rows
    .map(([marker, label, value]) => [marker === "switch" ? (trafficCap ? "1" : "0") : marker, label, value].join("\t"))
    .join("\n");
}

// ------------------------------------------------------------------ pixels

function pixel(img, x, y) {
  const at = (Math.floor(y) * img.width + Math.floor(x)) * 3;
  return [img.rgb[at], img.rgb[at + 1], img.rgb[at + 2]];
}

const near = (a, b, tolerance) => a.every((c, i) => Math.abs(c - b[i]) <= tolerance);
const show = (c) => "#" + c.map((v) => v.toString(16).padStart(2, "0")).join("");

// Every point of a grid inside the rectangle (inset, step in pixels).
function* grid([x0, y0, x1, y1], step = 4, inset = 2) {
  for (let y = Math.ceil(y0 + inset); y < y1 - inset; y += step)
    for (let x = Math.ceil(x0 + inset); x < x1 - inset; x += step) yield [x, y];
}

function assertFilled(img, rect, colour, what, tolerance = 3) {
  for (const [x, y] of grid(rect)) {
    const found = pixel(img, x, y);
    assert.ok(near(found, colour, tolerance), `${what}: (${x}, ${y}) is ${show(found)}, expected ${show(colour)}`);
  }
}

function countNear(img, [x0, y0, x1, y1], colour, tolerance) {
  let n = 0;
  for (let y = Math.ceil(y0); y < y1; ++y)
    for (let x = Math.ceil(x0); x < x1; ++x) if (near(pixel(img, x, y), colour, tolerance)) ++n;
  return n;
}

// Text shows as pixels in (or very near) its colour on a background of another.
function assertText(img, rect, colour, what) {
  const n = countNear(img, rect, colour, 24);
  assert.ok(n >= 40, `${what}: ${n} pixels in ${show(colour)}, expected text`);
}

function assertNoText(img, [x0, y0, x1, y1], background, what) {
  let n = 0;
  for (let y = Math.ceil(y0); y < y1; ++y)
    for (let x = Math.ceil(x0); x < x1; ++x) if (!near(pixel(img, x, y), background, 3)) ++n;
  assert.ok(n === 0, `${what}: ${n} pixels differ from ${show(background)}, expected none`);
}

function assertPixel(img, [x, y], colour, what) {
  const found = pixel(img, x, y);
  assert.ok(near(found, colour, 3), `${what}: (${x}, ${y}) is ${show(found)}, expected ${show(colour)}`);
}

function assertRowBackground(img, i, colour, what) {
  for (const pad of rowPads(i)) assertFilled(img, pad, colour, `${what}, row ${i}`);
}

function crop(img, [x0, y0, x1, y1]) {
  const rows = [];
  for (let y = y0; y < y1; ++y) rows.push(img.rgb.subarray((y * img.width + x0) * 3, (y * img.width + x1) * 3));
  return Buffer.concat(rows);
}

// The panel under the rows ends where the page colour shows again.
function panelBottom(img, fromY) {
  for (let y = Math.ceil(fromY); y < img.height; ++y) if (near(pixel(img, 78, y), PAGE, 3)) return y;
  return img.height;
}

// ------------------------------------------------------------------ browser and server

let server, browser, page;

before(async () => {
  const { chromium } = await import("playwright-core").catch(() => {
    throw new Error("tests/movie/node_modules is missing: run scripts/install-deps (npm ci in tests/movie)");
  });
  const files = {
    "/": { type: "text/html", body: PAGE_HTML },
    "/wrapper.swf": { type: "application/x-shockwave-flash", body: readFileSync(args.wrapper) },
    "/menu.swf": { type: "application/x-shockwave-flash", body: testCopy(readFileSync(args.gfx)) },
  };
  server = await serve(files, join(here, "node_modules", "@ruffle-rs", "ruffle"));
  const origin = `http://127.0.0.1:${server.address().port}`;

  const root = process.getuid?.() === 0;
  browser = await chromium.launch({
    executablePath: findOnPath(["chromium", "chromium-browser"]),
    headless: true,
    chromiumSandbox: !root, // Chromium refuses to run as root with its sandbox
    args: [
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    timeout: 30_000, // playwright gives the browser a fresh profile of its own
  });
  page = await browser.newPage({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 1 });
  // Nothing but the local server: anything else is refused.
  await page.route("**/*", (route) =>
    route.request().url().startsWith(origin + "/") ? route.continue() : route.abort("blockedbyclient"),
  );
  page.on("pageerror", (e) => console.error("page error:", e.message));
  await page.goto(origin + "/", { timeout: 20_000 });
  await page.waitForFunction(() => window.player?.ruffle().callExternalInterface("menu_ready") === true, null, {
    timeout: 30_000,
    polling: 100,
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// The page: one Ruffle player exactly the stage's size, canvas renderer.
const PAGE_HTML = `<!doctype html>
<html><head><meta charset="utf-8">
<style>html, body { margin: 0; padding: 0; overflow: hidden; background: #000; }</style>
<script src="/ruffle/ruffle.js"></script>
</head><body>
<script>
  const player = window.RufflePlayer.newest().createPlayer();
  player.style.cssText = "display: block; width: 1920px; height: 1080px";
  document.body.appendChild(player);
  window.player = player;
  player.ruffle().load({
    url: "/wrapper.swf",
    allowScriptAccess: true,
    preferredRenderer: "canvas",
    splashScreen: false,
    autoplay: "on",
    unmuteOverlay: "hidden",
    letterbox: "off",
    contextMenu: "off",
    warnOnUnsupportedContent: false,
    logLevel: "warn",
  });
</script>
</body></html>`;

// The packed movie as Ruffle reads it: signature "FWS", no exporter record.
function testCopy(gfx) {
  assert.equal(gfx.toString("latin1", 0, 3), "GFX", "the packed movie starts with GFX");
  const rectBytes = Math.ceil((5 + 4 * (gfx[8] >> 3)) / 8);
  const firstTag = 8 + rectBytes + 4;
  const head = gfx.readUInt16LE(firstTag);
  assert.equal(head >> 6, 1000, "the packed movie's first tag is ExporterInfo");
  const length = head & 0x3f;
  assert.notEqual(length, 0x3f);
  const copy = Buffer.concat([gfx.subarray(0, firstTag), gfx.subarray(firstTag + 2 + length)]);
  copy.write("FWS", 0, "latin1");
  copy.writeUInt32LE(copy.length, 4);
  return copy;
}

function serve(files, ruffleDir) {
  const types = { ".js": "text/javascript", ".wasm": "application/wasm", ".map": "application/json" };
  const handler = (request, response) => {
    const path = new URL(request.url, "http://127.0.0.1").pathname;
    let file = files[path];
    if (!file && path.startsWith("/ruffle/") && !path.includes("..")) {
      const local = join(ruffleDir, path.slice("/ruffle/".length));
      if (existsSync(local)) file = { type: types[extname(local)] ?? "application/octet-stream", body: readFileSync(local) };
    }
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": file.type, "cache-control": "no-store" }).end(file.body);
  };
  return new Promise((ok, fail) => {
    const s = createServer(handler);
    s.on("error", fail);
    s.listen(0, "127.0.0.1", () => ok(s));
  });
}

function findOnPath(names) {
  for (const dir of (process.env.PATH ?? "").split(delimiter))
    for (const name of names) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {}
    }
  throw new Error(`none of ${names.join(", ")} is on PATH`);
}

// ------------------------------------------------------------------ driving the movie

async function call(name, ...callArgs) {
  return page.evaluate(([n, a]) => window.player.ruffle().callExternalInterface(n, ...a), [name, callArgs]);
}

// Draws through the movie's root function and returns the settled picture.
async function draw(title, counter, rows, highlight, help) {
  assert.equal(await call("drelk_set", title, null, counter, rows, highlight, help), true, "drelk_set answers true");
  return settledScreenshot();
}

// Ruffle draws on its next frame; wait until two screenshots agree. They
// cover the menu and the device-font probe, which is all the checks read.
async function settledScreenshot() {
  const options = { clip: { x: 0, y: 0, width: 1120, height: 1000 } };
  let last = await page.screenshot(options);
  for (let i = 0; i < 20; ++i) {
    await page.waitForTimeout(50);
    const next = await page.screenshot(options);
    if (next.equals(last)) return Object.assign(decodePng(next), { png: next });
    last = next;
  }
  throw new Error("the picture did not settle");
}

// ------------------------------------------------------------------ tests

test("the mod's page: banner, bar, rows, switch box and help panel", async () => {
  const img = await draw("Brantel", "1/7", brantelRows(false), 0, HELP[0]);
  await saveScreenshots(img, "menu-render.png", args["readme-copy"]);

  assertFilled(img, [BANNER_RECT[0], BANNER_RECT[1], BANNER_RECT[2], TITLE_RECT[1]], BANNER, "banner above the title");
  assertFilled(img, [BANNER_RECT[0], BANNER_RECT[1], 250, BANNER_RECT[3]], BANNER, "banner left of the title");
  assertFilled(img, [570, BANNER_RECT[1], BANNER_RECT[2], BANNER_RECT[3]], BANNER, "banner right of the title");
  assertFilled(img, [60, 60, 760, 70], PAGE, "page above the banner");
  assertFilled(img, [60, 60, 70, 680], PAGE, "page left of the menu");
  assertFilled(img, [750, 60, 790, 680], PAGE, "page right of the menu");
  assertText(img, TITLE_RECT, TEXT, "title");

  assertFilled(img, [BAR_RECT[0], BAR_RECT[1], 580, BAR_RECT[3]], BLACK, "bar");
  assertText(img, [COUNTER_RECT[0], BAR_RECT[1], COUNTER_RECT[2], BAR_RECT[3]], SUB_TEXT, "counter");

  assertRowBackground(img, 0, HIGHLIGHT, "highlighted");
  assertText(img, labelArea(0), TEXT_DARK, "highlighted label");
  for (let i = 1; i < 7; ++i) {
    assertRowBackground(img, i, ROW, "unhighlighted");
    assertText(img, labelArea(i), TEXT, `label ${i}`);
  }
  for (const i of [2, 3, 6]) assertText(img, detailArea(i), TEXT, `detail ${i}`);
  for (const i of [1, 5]) assertNoText(img, detailArea(i), ROW, `empty detail ${i}`);

  const box = switchSamples(4);
  assertPixel(img, box.ringLeft, TEXT, "switch box, left side");
  assertPixel(img, box.ringRight, TEXT, "switch box, right side");
  assertPixel(img, box.inner, INNER_OFF, "switch box inside");
  assertPixel(img, box.centre, INNER_OFF, "switch box centre (off)");

  // Seven rows end at view y 476; rows 7 to 9 take no space, the help follows.
  const rowsEnd = px(rowTop(7));
  assertFilled(img, [72, rowsEnd, 747, rowsEnd + 6], PAGE, "gap between rows and help", 3);
  assertFilled(img, view(72, 480, 450, 4), BANNER, "accent line");
  assertFilled(img, [72, px(484), 84, px(484) + 30], ROW, "help panel");
  assertText(img, view(84, 494, 426, 40), TEXT, "help text");
});

test("the English page: every row's label, the values and the help are drawn", async () => {
  const english = TEXTS.en;
  assert.equal(english.rows[0][1], "Balanced", "the English table");
  const img = await draw("Brantel", "2/7", brantelRows(false, "en"), 1, english.help[1]);
  await saveScreenshots(img, "menu-render-en.png", args["readme-copy-en"]);
  assertRowBackground(img, 1, HIGHLIGHT, "highlighted");
  assertText(img, labelArea(1), TEXT_DARK, "highlighted label");
  for (const i of [0, 2, 3, 4, 5, 6]) assertText(img, labelArea(i), TEXT, `label ${i}`);
  for (const i of [2, 3, 6]) assertText(img, detailArea(i), TEXT, `detail ${i}`);
  assertText(img, view(84, 494, 426, 40), TEXT, "help text");

  // The same rows in German draw other pixels: the English texts are drawn, not the German ones.
  const german = await draw("Brantel", "2/7", brantelRows(false, "de"), 1, TEXTS.de.help[1]);
  for (const i of [0, 2, 6]) {
    const label = [...labelArea(i).slice(0, 2), ...detailArea(i).slice(2)].map(Math.round);
    assert.ok(!crop(img, label).equals(crop(german, label)), `row ${i} differs from the German one`);
  }
});

test("the help panel is sized to its wrapped text", async (t) => {
  const short = await draw("Brantel", "1/7", brantelRows(false), 0, "Kurz.");
  const long = await draw("Brantel", "1/7", brantelRows(false), 0, HELP.slice(0, 3).join(" "));
  const shortHeight = panelBottom(short, px(484)) - px(484);
  const longHeight = panelBottom(long, px(484)) - px(484);
  t.diagnostic(`panel heights: one line ${shortHeight} px, several lines ${longHeight} px`);
  // One line of 17-point text plus 14 units of margin, in stage pixels.
  assert.ok(shortHeight > 1.5 * (14 + 17) && shortHeight < 1.5 * (14 + 40), `one line: panel ${shortHeight} px`);
  assert.ok(longHeight > shortHeight + 1.5 * 17 * 2, `several lines: panel ${longHeight} px, one line ${shortHeight} px`);
  assertFilled(long, [72, longHeight + px(484) + 2, 747, longHeight + px(484) + 20], PAGE, "page under the panel");
});

test("a highlighted switch draws its box in the dark text colour", async (t) => {
  for (const [on, centre] of [
    [false, HIGHLIGHT],
    [true, TEXT_DARK],
  ]) {
    await t.test(on ? "marker 1: check square" : "marker 0: empty box", async () => {
      const img = await draw("Brantel", "5/7", brantelRows(on), 4, HELP[4]);
      assertRowBackground(img, 4, HIGHLIGHT, "highlighted");
      assertRowBackground(img, 0, ROW, "unhighlighted");
      assertText(img, labelArea(4), TEXT_DARK, "highlighted label");
      const box = switchSamples(4);
      assertPixel(img, box.ringLeft, TEXT_DARK, "switch box, left side");
      assertPixel(img, box.ringRight, TEXT_DARK, "switch box, right side");
      assertPixel(img, box.inner, HIGHLIGHT, "switch box inside");
      assertPixel(img, box.centre, centre, "switch box centre");
    });
  }
});

test("highlight -1 highlights no row", async () => {
  const img = await draw("Brantel", "0/7", brantelRows(true), -1, "");
  for (let i = 0; i < 7; ++i) assertRowBackground(img, i, ROW, "no highlight");
  assertPixel(img, switchSamples(4).centre, TEXT, "check square of an unhighlighted switch");
  // Without help the page shows right under the last row.
  assertFilled(img, [60, px(rowTop(7)) + 1, 760, 1000], PAGE, "nothing under the rows");
});

test("no rows: one row says No matches, everything else is hidden", async () => {
  const empty = await draw("Brantel", "0/0", "", -1, "");
  assertRowBackground(empty, 0, ROW, "No matches");
  assertText(empty, labelArea(0), TEXT, "No matches");
  assertFilled(empty, [60, px(rowTop(1)) + 1, 760, 1000], PAGE, "nothing under the one row");

  const written = await draw("Brantel", "1/1", "a\tNo matches", -1, "");
  const label = [90, px(rowTop(0)), 740, px(rowTop(1))];
  assert.ok(crop(empty, label).equals(crop(written, label)), "the row reads exactly as a row labelled No matches");
});

test("a character outside the embedded fonts draws nothing", async () => {
  const outside = "\u0100\u03A9\u20AC"; // Ā Ω €: none of them is in the 196 glyphs
  const img = await draw(outside, "1/7", brantelRows(false), 0, "");
  assertNoText(img, TITLE_RECT, BANNER, "title of unknown characters");

  // The runtime's device font can draw them, so the menu did not fall back to it.
  assert.equal(await call("device_text", outside), true);
  const probe = await settledScreenshot();
  await call("device_text", "");
  assertText(probe, PROBE_RECT, [255, 255, 255], "device font probe");
});

test("drelk_hide hides everything", async () => {
  await draw("Brantel", "1/7", brantelRows(false), 0, HELP[0]);
  assert.equal(await call("drelk_hide"), true, "drelk_hide answers true");
  const img = await settledScreenshot();
  assertFilled(img, [0, 0, 1000, 1000], PAGE, "hidden menu");
});

// ------------------------------------------------------------------ artifacts

// The checked picture stays in the build folder; the README's copy shows the
// menu alone and is rewritten only when its pixels changed.
async function saveScreenshots(img, name, readmeCopy) {
  mkdirSync(args.out, { recursive: true });
  writeFileSync(join(args.out, name), img.png);
  if (!readmeCopy) return;
  const target = resolve(readmeCopy);
  const png = await page.screenshot({ clip: { x: 0, y: 0, width: 820, height: 820 } });
  if (existsSync(target) && decodePng(readFileSync(target)).rgb.equals(decodePng(png).rgb)) return;
  writeFileSync(target, png);
}

function parseArgs(list) {
  const out = {};
  for (let i = 0; i < list.length; i += 2) out[list[i].replace(/^--/, "")] = list[i + 1];
  for (const required of ["gfx", "wrapper", "out", "texts-tool"])
    if (!out[required]) throw new Error(`render test: --${required} is required`);
  return out;
}
