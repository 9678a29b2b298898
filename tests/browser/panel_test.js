// The web panel in a real browser: starts mockapp --panel on a free port of 127.0.0.1 with a fixture game as
// sample game 1 and the multiplayer sample as game 2, opens the page in headless Chromium and clicks through a
// session: load game 1 (its commands and the host's answers appear in the trace table), a common event, app
// events from the events form (a pause, a custom state, a refused text), the log's filters, the show switch,
// the trace filter, the destroy (checked in the log), the multiplayer sample's network view (its map draws
// the tanks), screenshots, then the page's quit (the page then shows that the mock host is gone). Then the
// same page served by a netdemo server with two clients: the connections table lists both, the map draws
// every object where it is.
//
//   node panel_test.js MOCKAPP FIXTURE_MAIN_LUA OUT_DIR NETDEMO TANK_MAIN_LUA
//
// Exit status: 0 passed, 1 failed, 77 Chromium could not start on this machine (ctest counts it as skipped).
"use strict";

const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const args = process.argv.slice(2);
if (args.length !== 5) {
  console.error("usage: node panel_test.js MOCKAPP FIXTURE_MAIN_LUA OUT_DIR NETDEMO TANK_MAIN_LUA");
  process.exit(1);
}
const [mockapp, fixture, outDir, netdemo, tank] = args.map((a) => path.resolve(a));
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
  const tankDir = path.join(dir, "data/Examples/2-MirrorTank/Output");
  fs.mkdirSync(tankDir, { recursive: true });
  fs.copyFileSync(tank, path.join(tankDir, "main.lua"));
  // Game 3 writes one line thirty times, a frame apart, and another line once and then as the log writes four
  // more of it that it held back.
  const repeat = path.join(dir, "data/NewProject/Output");
  fs.mkdirSync(repeat, { recursive: true });
  fs.writeFileSync(path.join(repeat, "main.lua"), [
    "local SDK = Kor.KorMGSDK.KorMGSDK",
    "local State = Kor.KorMGSDK.FSMCommonState",
    "function Main(json)",
    "  SDK.setOnNotifyDestroyGame(function(data) SDK.notifyGameStateChange(State.kMg2AppStateGameDestroyCompleted, data, nil) end)",
    "  local n = 0",
    "  print('RepeatGame another line')",
    // The text the log writes for repeats it held back, which the page adds to the row of their message.
    "  UpdateBeat:Add(function() n = n + 1; if n <= 30 then print('RepeatGame the same line') end",
    "    if n == 31 then print('RepeatGame another line (repeated 4 times in the last second)') end end)",
    "end",
    "function Quit(json) print('RepeatGame Quit') end", ""].join("\n"));
  const logFile = path.join(dir, "log.txt");
  return startProgram(mockapp, ["--panel", "--data-path", path.join(dir, "data"), "--log-file", logFile,
                                "--trace", path.join(dir, "trace.jsonl"), "--max-seconds", "90"], dir,
                      /^mockapp panel at (http:\/\/127\.0\.0\.1:\d+\/)$/m, logFile);
}

// A program that prints a line matching pattern (its first group: an address) once it serves.
function startProgram(program, programArgs, dir, pattern, logFile) {
  const child = spawn(program, programArgs, { cwd: dir, stdio: ["pipe", "pipe", "pipe"] });
  let out = "", err = "";
  child.stdout.on("data", (d) => { out += d; });
  child.stderr.on("data", (d) => { err += d; });
  const exited = new Promise((resolve) => {
    child.on("exit", (code, signal) => resolve({ code, signal }));
    child.on("error", (e) => {
      err += "cannot start " + program + ": " + e.message + "\n";
      resolve({ code: null, signal: null });
    });
  });
  const url = !pattern ? null : new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(program + " printed no address:\n" + out + err)), kWait);
    const look = () => {
      const m = pattern.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.on("data", look);
    exited.then(() => reject(new Error(program + " ended before serving:\n" + out + err)));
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

// Checks the network view's map against its own snapshot: at each object's place the canvas has the colour
// of the dot drawn there last (players in theirs). Returns the snapshot's objects.
async function checkMap(page) {
  const result = await page.evaluate(() => {
    const n = window.panelNet();
    if (!n) return { objects: [], bad: ["no network snapshot"] };
    const g = document.getElementById("map").getContext("2d");
    const bad = [];
    const drawn = n.objects.map((o) => ({ o, at: window.panelMapPoint(o.x, o.z) }));
    drawn.forEach(({ o, at }, i) => {
      // The last dot drawn over this point decides its colour.
      let top = o;
      for (let j = i + 1; j < drawn.length; j++)
        if (Math.hypot(drawn[j].at[0] - at[0], drawn[j].at[1] - at[1]) < 7) top = drawn[j].o;
      const want = top.player ? window.panelColours.player : window.panelColours.dot;
      const px = g.getImageData(Math.round(at[0]), Math.round(at[1]), 1, 1).data;
      if ([0, 1, 2].some((k) => Math.abs(px[k] - want[k]) > 10) || px[3] < 200)
        bad.push("object " + o.id + " at " + at.map(Math.round) + ": pixel " + [...px] + ", wanted " + want);
    });
    return { objects: n.objects, bad };
  });
  if (result.bad.length) fail("the map does not draw the objects where they are: " + result.bad.join("; "));
  return result.objects;
}

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mockapp_panel_browser_"));
  const host = startMockApp(dir);
  const programs = [host];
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

    // The events form: a known state with its template, a state of the game's own, a text the host refuses.
    await page.selectOption("#event-known", { label: "a2ms-notify-pause-game" });
    if ((await page.inputValue("#event-json")) !== "{}") fail("the pause template is " + await page.inputValue("#event-json"));
    await page.click("#event-send");
    await waitForRow(page, "app->sdk", "OnAppCustomCommandEvent", "a2ms-notify-pause-game");
    await page.selectOption("#event-known", { value: "" });
    await page.fill("#event-state", "my_custom_state");
    await page.fill("#event-json", '{"level":3}');
    await page.click("#event-send");
    await waitForRow(page, "app->sdk", "OnAppCustomCommandEvent", "my_custom_state");
    await waitForLog(page, "state change my_custom_state");
    await page.fill("#event-json", '{"level":');
    await page.click("#event-send");
    await page.waitForFunction(() => {
      const r = document.getElementById("event-result");
      return r.className === "bad" && r.textContent === "event: the data is not valid JSON (UTF-8 without NUL bytes)";
    }, null, { timeout: kWait }).catch(() => fail("the form does not show the host's refusal"));

    // The log's filters: the game's own lines only, then a text among them, then errors only.
    const logRows = (all) => page.$$eval("#log > div", (rows, everything) => rows.filter((r) => everything || !r.hidden)
      .map((r) => ({ game: r.dataset.game, severity: r.dataset.severity, text: r.dataset.message })), all);
    await page.check("#log-game");
    const gameRows = await logRows(false), allRows = await logRows(true);
    if (!gameRows.length || gameRows.some((r) => r.game !== "true")) fail("game only shows " + JSON.stringify(gameRows));
    if (!gameRows.some((r) => r.text.includes("EchoGame Main"))) fail("game only hides the game's Main line");
    if (!allRows.some((r) => r.game === "false" && r.text.includes("KorFSMAPP"))) fail("no SDK lines to hide");
    if (gameRows.length >= allRows.length) fail("game only hid nothing");
    await page.fill("#log-text", "state change my_custom_state");
    const texts = await logRows(false);
    if (texts.length !== 1 || !texts[0].text.includes('{"level":3}')) fail("the text filter shows " + JSON.stringify(texts));
    await page.fill("#log-text", "");
    await page.uncheck("#log-game");
    await page.selectOption("#log-severity", "warning");
    if ((await logRows(false)).some((r) => r.severity === "info")) fail("the severity filter shows info lines");
    await page.selectOption("#log-severity", "info");
    if ((await logRows(false)).length !== (await logRows(true)).length) fail("the log filters stay on");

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

    // A line the game repeats is one row of the log with its count.
    await page.click("#btn_load_mg3");
    await page.waitForFunction(() => [...document.querySelectorAll("#log > div")].some(
      (d) => d.dataset.message.endsWith("RepeatGame the same line") && d.dataset.count === "30"), null, { timeout: kWait })
      .catch(async () => fail("the repeated line is not folded: " + JSON.stringify(await page.$$eval("#log > div",
        (rows) => rows.filter((d) => d.dataset.message.includes("RepeatGame")).map((d) => [d.dataset.message, d.dataset.count])))));
    const repeated = await page.$$eval("#log > div", (rows) => rows.filter((d) => d.dataset.message.includes("RepeatGame the same line"))
      .map((d) => ({ game: d.dataset.game, shown: d.querySelector(".count").textContent, hidden: d.querySelector(".count").hidden })));
    if (repeated.length !== 1 || repeated[0].game !== "true" || repeated[0].shown !== "\u00d730" || repeated[0].hidden)
      fail("the repeated line is shown as " + JSON.stringify(repeated));
    await page.waitForFunction(() => [...document.querySelectorAll("#log > div")].some(
      (d) => d.dataset.message.endsWith("RepeatGame another line") && d.dataset.count === "5"), null, { timeout: kWait })
      .catch(() => fail("the folded count of a line is not added to its row"));
    await page.click("#btn_destroy_mg3");
    await waitForLog(page, "RepeatGame Quit");

    // The multiplayer sample runs a host: the network view lists its connection and draws its tanks.
    await page.click("#btn_load_mg2");
    await waitForLog(page, "MirrorTank spawned tank 3");
    await page.waitForFunction(() => document.getElementById("net-mode").textContent.startsWith("host") &&
                                     window.panelNet() && window.panelNet().objects.length >= 3, null,
                               { timeout: kWait }).catch(() => fail("the network view shows no host with tanks"));
    if (!(await page.isVisible("#map"))) fail("the network view is hidden");
    await checkMap(page);
    await page.waitForFunction(() => [...document.querySelectorAll("#connections tbody tr")].some(
      (r) => r.cells[2].textContent === "local" && r.cells[7].textContent !== "-"), null, { timeout: kWait })
      .catch(() => fail("the host's own connection shows no traffic"));
    await page.evaluate(() => window.scrollTo(0, 0));
    const shot = path.join(outDir, "panel.png");
    await page.screenshot({ path: shot, fullPage: true });
    await page.click("#btn_destroy_mg2");
    await waitForLog(page, "MirrorTank Quit");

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
    await page.close();

    // The same page served by a netdemo server, two clients connected to it.
    const demo = startProgram(netdemo, ["server", "--bind", "127.0.0.1:0", "--objects", "6", "--motion", "wander",
                                        "--interest", "distance", "--view", "40", "--seconds", "90", "--panel"], dir,
                              /^netdemo panel at (http:\/\/127\.0\.0\.1:\d+\/)$/m, null);
    programs.push(demo);
    const demoUrl = await demo.url;
    const listening = /^netdemo: listening on 127\.0\.0\.1:(\d+)$/m.exec(demo.output());
    if (!listening) fail("netdemo printed no address it listens on:\n" + demo.output());
    // The first client serves the page too.
    const clients = ["6,0,8", "-8,0,10"].map((at, i) => startProgram(netdemo,
      ["client", "--connect", "127.0.0.1:" + listening[1], "--player-pos", at, "--seconds", "90",
       ...(i === 0 ? ["--panel"] : [])], dir, i === 0 ? /^netdemo panel at (http:\/\/127\.0\.0\.1:\d+\/)$/m : null, null));
    programs.push(...clients);
    const net = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    net.on("pageerror", (e) => pageErrors.push(e.message));
    await net.goto(demoUrl);
    await net.waitForFunction(() => {
      const rows = [...document.querySelectorAll("#connections tbody tr")];
      // Both clients, each with its player, its round-trip time and its traffic measured (a rate needs two
      // snapshots).
      return rows.filter((r) => r.cells[2].textContent === "client" && r.cells[5].textContent !== "-" &&
                                r.cells[6].textContent.endsWith(" ms") &&
                                r.cells[7].textContent !== "-" && r.cells[7].textContent !== "0").length === 2;
    }, null, { timeout: kWait }).catch(() => fail("the connections table does not list both clients"));
    if (await net.isVisible("#buttons")) fail("netdemo's page shows the mock host's buttons");
    await net.waitForFunction(() => window.panelNet().objects.filter((o) => o.player).length === 2, null,
                              { timeout: kWait }).catch(() => fail("the map has not both players"));
    const objects = await checkMap(net);
    if (objects.length !== 8) fail("netdemo's map has " + objects.length + " objects, not 6 and 2 players");
    const players = objects.filter((o) => o.player).map((o) => [o.x, o.z].join(",")).sort();
    if (players.join(" ") !== "-8,10 6,8") fail("the players are drawn at " + players.join(" "));
    // Interest management is on: each player's view radius is drawn, a ring through (x + radius, z).
    const rings = await net.evaluate(() => {
      const n = window.panelNet(), g = document.getElementById("map").getContext("2d");
      return n.objects.filter((o) => o.player).map((o) => {
        const [x, y] = window.panelMapPoint(o.x + n.interest.radius, o.z);
        // The ring's colour somewhere in the 5 x 5 pixels around that point (the line is smoothed).
        const d = g.getImageData(Math.round(x) - 2, Math.round(y) - 2, 5, 5).data;
        let ring = false;
        for (let i = 0; i < d.length; i += 4) ring = ring || (d[i] - d[i + 1] > 80 && d[i + 3] > 60);
        return { interest: n.interest, at: [x, y], ring };
      });
    });
    if (rings.length !== 2 || rings.some((r) => r.interest.policy !== "distance" || r.interest.radius !== 40 || !r.ring))
      fail("the view radius is not drawn: " + JSON.stringify(rings));
    if (!(await net.textContent("#map-caption")).includes("view radius 40")) fail("the caption names no view radius");
    // A few seconds of traffic in the charts.
    await net.waitForFunction(() => document.querySelectorAll("#charts canvas").length === 2 &&
                                     window.panelNet().t - window.panelNetStart > 3, null, { timeout: kWait });
    await net.screenshot({ path: path.join(outDir, "panel_netdemo.png"), fullPage: true });

    // A client's page: its one connection is to the server, with its own player; it shows what it was sent.
    const clientPage = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    clientPage.on("pageerror", (e) => pageErrors.push(e.message));
    await clientPage.goto(await clients[0].url);
    await clientPage.waitForFunction(() => {
      const n = window.panelNet();
      return n && n.mode === "client" && n.connections.length === 1 && n.connections[0].role === "server" &&
             n.connections[0].player != null && n.objects.length === 8 &&
             n.objects.some((o) => o.local && o.x === 6 && o.z === 8);
    }, null, { timeout: kWait }).catch(() => fail("the client's page does not show its server and its player"));
    await checkMap(clientPage);
    await clientPage.close();

    await net.click("#quit");
    const demoExit = await Promise.race([demo.exited, new Promise((r) => setTimeout(() => r(null), kWait))]);
    if (!demoExit || demoExit.code !== 0) fail("netdemo did not end after the page's quit: " + JSON.stringify(demoExit));
    if (pageErrors.length) fail("script errors on the page: " + pageErrors.join("; "));
    console.log("panel browser test passed; screenshots in " + outDir);
    return 0;
  } finally {
    if (browser) await browser.close();
    for (const p of programs)
      if (p.child.exitCode === null && p.child.signalCode === null) p.child.kill("SIGKILL");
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
