// The mock host's web panel in a real browser: starts mockapp --panel on a free port of 127.0.0.1 with a
// fixture game as sample game 1, opens the page in headless Chromium and clicks through a session: load game
// 1 (its commands and the host's answers appear in the trace table), a common event, the show switch, the
// trace filter, the destroy (checked in the log), a screenshot, then the page's quit (the page then shows that
// the mock host is gone).
//
//   node panel_test.js MOCKAPP FIXTURE_MAIN_LUA OUT_DIR
//
// Exit status: 0 passed, 1 failed, 77 Chromium could not start on this machine (ctest counts it as skipped).
"use strict";

const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const args = process.argv.slice(2);
if (args.length !== 3) {
  console.error("usage: node panel_test.js MOCKAPP FIXTURE_MAIN_LUA OUT_DIR");
  process.exit(1);
}
const [mockapp, fixture, outDir] = args.map((a) => path.resolve(a));
const kSkip = 77;
const kWait = 20000;  // per condition, in ms
const chromiumPath = process.env.KOR_CHROMIUM || "/usr/bin/chromium";

let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch (e) {
  console.error("playwright-core is not installed (the build runs npm ci for it): " + e.message);
  process.exit(1);
}

function fail(message) {
  throw new Error(message);
}

// The mock host, with sample game 1 replaced by the fixture.
function startMockApp(dir) {
  const game = path.join(dir, "data/Examples/1-KorGame/Output");
  fs.mkdirSync(game, { recursive: true });
  fs.copyFileSync(fixture, path.join(game, "main.lua"));
  const logFile = path.join(dir, "log.txt");
  const child = spawn(mockapp, ["--panel", "--data-path", path.join(dir, "data"), "--log-file", logFile,
                                "--trace", path.join(dir, "trace.jsonl"), "--max-seconds", "90"],
                      { cwd: dir, stdio: ["pipe", "pipe", "pipe"] });
  let out = "", err = "";
  child.stdout.on("data", (d) => { out += d; });
  child.stderr.on("data", (d) => { err += d; });
  const exited = new Promise((resolve) => {
    child.on("exit", (code, signal) => resolve({ code, signal }));
    child.on("error", (e) => {
      err += "cannot start " + mockapp + ": " + e.message + "\n";
      resolve({ code: null, signal: null });
    });
  });
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("mockapp printed no panel address:\n" + out + err)), kWait);
    const look = () => {
      const m = /^mockapp panel at (http:\/\/127\.0\.0\.1:\d+\/)$/m.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.on("data", look);
    exited.then(() => reject(new Error("mockapp ended before serving the panel:\n" + out + err)));
  });
  return { child, url, exited, logFile, output: () => out + err };
}

async function launchBrowser() {
  try {
    return await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"], timeout: 30000 });
  } catch (e) {
    console.log("SKIP: Chromium (" + chromiumPath + ") could not start: " + e.message.split("\n")[0]);
    return null;
  }
}

// Rows of the trace table as {dir, call, state, data}, visible ones only unless all.
async function traceRows(page, all = false) {
  return page.$$eval("#trace tbody tr", (rows, everything) => rows.filter((r) => everything || !r.hidden)
    .map((r) => ({ dir: r.cells[2].textContent, call: r.cells[3].textContent, state: r.cells[5].textContent,
                   data: r.cells[6].textContent })), all);
}

async function waitForRow(page, dir, call, state) {
  await page.waitForFunction(([d, c, s]) => [...document.querySelectorAll("#trace tbody tr")].some(
    (r) => r.cells[2].textContent === d && r.cells[3].textContent === c && r.cells[5].textContent === s),
                             [dir, call, state], { timeout: kWait })
    .catch(() => fail("no trace row " + dir + " " + call + " " + state));
}

async function waitForLog(page, text) {
  await page.waitForFunction((t) => document.getElementById("log").textContent.includes(t), text,
                             { timeout: kWait })
    .catch(() => fail("the page's log never showed: " + text));
}

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mockapp_panel_browser_"));
  const host = startMockApp(dir);
  let browser = null;
  try {
    const url = await host.url;
    browser = await launchBrowser();
    if (!browser) return kSkip;
    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    const pageErrors = [];
    page.on("pageerror", (e) => pageErrors.push(e.message));
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById("connection").textContent === "connected",
                               null, { timeout: kWait });
    await page.waitForSelector("#btn_load_mg1", { timeout: kWait });
    const drawn = await page.$$eval("#buttons button", (b) => b.map((x) => x.id));
    if (drawn.length !== 28) fail("the page drew " + drawn.length + " buttons: " + drawn.join(" "));

    // Load game 1: the load event and its answer, the game's login command and the host's answer.
    await page.click("#btn_load_mg1");
    await waitForRow(page, "app->sdk", "OnAppCustomCommandEvent", "a2ms-notify-load-game");
    await waitForRow(page, "sdk->app", "onAppCustomCommandEventCallback", "a2ms-notify-load-game");
    await waitForRow(page, "sdk->app", "onGameCustomCommand", "m2as-login");
    await waitForRow(page, "app->sdk", "OnGameCustomCommandCallback", "m2as-login");
    await page.waitForFunction(() => document.getElementById("login").textContent === "logged in", null,
                               { timeout: kWait }).catch(() => fail("the header never showed the login"));
    const game = await page.textContent("#game");
    if (!game.startsWith("110000000000000")) fail("the header shows game " + game);
    const code = await page.textContent("#code");
    if (!code.startsWith("fetched (hidden)")) fail("the login code is shown as " + code);
    await waitForLog(page, "EchoGame Main");

    // A common event, answered, and seen by the game.
    await page.click("#btn_app_common_self_ready_true");
    await waitForRow(page, "app->sdk", "OnAppCustomCommandEvent", "app_common_self_ready");
    await waitForRow(page, "sdk->app", "onAppCustomCommandEventCallback", "app_common_self_ready");
    await waitForLog(page, "state change app_common_self_ready");

    // The filter keeps the rows of matching states only.
    await page.fill("#filter", "app_common_self_ready");
    const filtered = await traceRows(page);
    if (filtered.length !== 2 || filtered.some((r) => r.state !== "app_common_self_ready"))
      fail("the filter shows " + JSON.stringify(filtered));
    await page.fill("#filter", "");
    if ((await traceRows(page)).length !== (await traceRows(page, true)).length) fail("the filter stays on");

    // The show switch hides the panel root in the scene; the page draws its buttons inactive, and back.
    await page.click("#btn_show");
    await page.waitForSelector("#btn_app_common_self_in_true.inactive", { timeout: kWait });
    if (await page.$("#btn_show.inactive")) fail("the show switch hid itself");
    await page.click("#btn_show");
    await page.waitForSelector("#btn_app_common_self_in_true:not(.inactive)", { timeout: kWait });

    // Destroy: the game's Quit and the game's completion, in the page's log and the trace.
    await page.click("#btn_destroy_mg1");
    await waitForRow(page, "sdk->app", "onAppCustomCommandEventCallback", "a2ms-notify-destroy-game");
    await waitForRow(page, "sdk->app", "onGameCustomCommand", "m2as-game-destroy-completed");
    await waitForLog(page, "MockAppLaunchGame OnDestroyMG");
    await waitForLog(page, "EchoGame Quit");
    await page.waitForFunction(() => document.getElementById("game").textContent === "none", null,
                               { timeout: kWait }).catch(() => fail("the header still shows a game"));
    const shot = path.join(outDir, "panel.png");
    await page.screenshot({ path: shot, fullPage: true });

    // The page's quit ends the run; the page then says the host is gone.
    await page.click("#quit");
    const exit = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r(null), kWait))]);
    if (!exit) fail("mockapp did not end after the page's quit");
    if (exit.code !== 0) fail("mockapp ended with " + JSON.stringify(exit) + ":\n" + host.output());
    await page.waitForFunction(() => document.body.classList.contains("disconnected") &&
                                     document.getElementById("connection").textContent === "disconnected",
                               null, { timeout: kWait })
      .catch(() => fail("the page does not show that the mock host is gone"));
    if (!(await page.isVisible("#banner"))) fail("no disconnected banner");
    await page.screenshot({ path: path.join(outDir, "panel_disconnected.png"), fullPage: true });
    if (pageErrors.length) fail("script errors on the page: " + pageErrors.join("; "));

    const log = fs.readFileSync(host.logFile, "utf8");
    for (const line of ["MockAppLaunchGame OnDestroyMG", "EchoGame Quit"])
      if (!log.includes(line)) fail("the log file lacks " + line);
    console.log("panel browser test passed; screenshot " + shot);
    return 0;
  } finally {
    if (browser) await browser.close();
    if (host.child.exitCode === null && host.child.signalCode === null) host.child.kill("SIGKILL");
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const timer = setTimeout(() => {
  console.error("panel browser test: over 120 s");
  process.exit(1);
}, 120000);
main().then((code) => {
  clearTimeout(timer);
  process.exit(code);
}, (e) => {
  clearTimeout(timer);
  console.error("panel browser test failed: " + (e && e.stack ? e.stack : e));
  process.exit(1);
});
