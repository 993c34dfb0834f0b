// Two real Syncthing instances on loopback sharing one folder, for the two-device journeys and
// benches: each with its own HOME, a generated device id, discovery, relays, NAT, usage
// reporting, crash reporting and upgrades off, and its REST API on 127.0.0.1 behind an API key.
import { spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { freePort, kill, launch } from "./harness.mjs";

export const FOLDER_ID = "veyra-vault";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function deviceIdOf(home) {
  const run = spawnSync("syncthing", ["generate", `--home=${home}`, "--no-default-folder"], { encoding: "utf8" });
  const out = `${run.stdout}${run.stderr}`;
  const m = /Device ID:\s*([A-Z0-9-]{63})/.exec(out);
  if (!m) throw new Error("syncthing generate printed no device id: " + out);
  return m[1];
}

function configXml(self, peer, folderPath) {
  const dev = (d) =>
    `<device id="${d.id}" name="${d.name}" compression="metadata" introducer="false">` +
    `<address>tcp://127.0.0.1:${d.port}</address><paused>false</paused><autoAcceptFolders>false</autoAcceptFolders></device>`;
  return `<configuration version="36">
  <folder id="${FOLDER_ID}" label="Veyra" path="${folderPath}" type="sendreceive" rescanIntervalS="3600" fsWatcherEnabled="true" fsWatcherDelayS="1" ignorePerms="false" autoNormalize="true">
    <filesystemType>basic</filesystemType>
    <device id="${self.id}"></device>
    <device id="${peer.id}"></device>
    <minDiskFree unit="%">0</minDiskFree>
    <markerName>.stfolder</markerName>
    <maxConflicts>-1</maxConflicts>
  </folder>
  ${dev(self)}
  ${dev(peer)}
  <gui enabled="true" tls="false" debugging="false">
    <address>127.0.0.1:${self.guiPort}</address>
    <apikey>${self.apiKey}</apikey>
  </gui>
  <options>
    <listenAddress>tcp://127.0.0.1:${self.port}</listenAddress>
    <globalAnnounceServer></globalAnnounceServer>
    <globalAnnounceEnabled>false</globalAnnounceEnabled>
    <localAnnounceEnabled>false</localAnnounceEnabled>
    <relaysEnabled>false</relaysEnabled>
    <natEnabled>false</natEnabled>
    <stunServer></stunServer>
    <stunKeepaliveStartS>0</stunKeepaliveStartS>
    <urAccepted>-1</urAccepted>
    <urSeen>3</urSeen>
    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
    <crashReportingEnabled>false</crashReportingEnabled>
    <startBrowser>false</startBrowser>
    <reconnectionIntervalS>1</reconnectionIntervalS>
    <minHomeDiskFree unit="%">0</minHomeDiskFree>
    <setLowPriority>false</setLowPriority>
  </options>
</configuration>
`;
}

class Instance {
  constructor(info, child) {
    Object.assign(this, info);
    this.child = child;
    this.address = `http://127.0.0.1:${info.guiPort}`;
  }

  async rest(method, route, body) {
    const res = await fetch(this.address + route, {
      method,
      headers: { "X-API-Key": this.apiKey, ...(body ? { "content-type": "application/json" } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${this.name} ${method} ${route}: ${res.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }
  get(route) {
    return this.rest("GET", route);
  }
  post(route, body) {
    return this.rest("POST", route, body);
  }
  /** Asks for a scan of the folder now instead of waiting for the watcher's delay. */
  scan(sub) {
    return this.post(`/rest/db/scan?folder=${FOLDER_ID}${sub ? `&sub=${encodeURIComponent(sub)}` : ""}`);
  }
  async folderPaused(paused) {
    await this.rest("PATCH", `/rest/config/folders/${FOLDER_ID}`, { paused });
  }
  async folderStatus() {
    return this.get(`/rest/db/status?folder=${FOLDER_ID}`);
  }
  async connected() {
    const c = await this.get("/rest/system/connections");
    return Boolean(c.connections?.[this.peerId]?.connected);
  }
  async completionOfPeer() {
    return this.get(`/rest/db/completion?folder=${FOLDER_ID}&device=${this.peerId}`);
  }
}

async function waitForRest(inst, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (inst.child.exitCode !== null) throw new Error(`syncthing ${inst.name} exited: ${inst.child.stderrText}${inst.child.stdoutText}`);
    try {
      await inst.get("/rest/system/ping");
      return;
    } catch (e) {
      if (Date.now() > deadline) throw new Error(`syncthing ${inst.name} REST never answered: ${e.message}`);
    }
    await sleep(50);
  }
}

/**
 * Starts two instances sharing `folders.a` (instance a) and `folders.b` (instance b).
 * Returns { a, b, inSync(), waitInSync(timeoutMs), apart(), together(), stop() }.
 */
export async function startSyncPair(folders, { root } = {}) {
  const base = root ?? fs.mkdtempSync(path.join(os.tmpdir(), "veyra-sync-"));
  const infos = [];
  for (const name of ["a", "b"]) {
    const home = path.join(base, `st-${name}`);
    fs.mkdirSync(home, { recursive: true, mode: 0o700 });
    fs.mkdirSync(folders[name], { recursive: true, mode: 0o700 });
    infos.push({
      name,
      home,
      folder: folders[name],
      id: deviceIdOf(home),
      port: await freePort(),
      guiPort: await freePort(),
      apiKey: crypto.randomBytes(18).toString("base64url"),
    });
  }
  const [ia, ib] = infos;
  ia.peerId = ib.id;
  ib.peerId = ia.id;
  const instances = [];
  try {
    for (const [self, peer] of [[ia, ib], [ib, ia]]) {
      fs.writeFileSync(path.join(self.home, "config.xml"), configXml(self, peer, self.folder), { mode: 0o600 });
      const env = { ...process.env, STNOUPGRADE: "1", STNODEFAULTFOLDER: "1", STNORESTART: "1", HOME: self.home };
      delete env.STGUIADDRESS;
      delete env.STGUIAPIKEY;
      const child = launch(
        "syncthing",
        ["serve", `--home=${self.home}`, "--no-browser", "--no-restart", "--no-upgrade", "--logflags=0"],
        { env, stdio: ["ignore", "pipe", "pipe"] },
      );
      instances.push(new Instance(self, child));
    }
    for (const inst of instances) await waitForRest(inst, 20000);
  } catch (e) {
    for (const inst of instances) await kill(inst.child);
    throw e;
  }
  const [a, b] = instances;

  // Connected, each has everything the other has (completion both ways), both idle with
  // nothing needed, and each side's record of the other's sequence equals that side's own.
  async function inSync() {
    const [ca, cb] = await Promise.all([a.connected(), b.connected()]);
    if (!ca || !cb) return false;
    const [sa, sb, compAB, compBA] = await Promise.all([
      a.folderStatus(),
      b.folderStatus(),
      a.completionOfPeer(),
      b.completionOfPeer(),
    ]);
    return (
      sa.state === "idle" && sb.state === "idle" &&
      sa.needTotalItems === 0 && sb.needTotalItems === 0 &&
      compAB.completion === 100 && compBA.completion === 100 &&
      compAB.needItems === 0 && compBA.needItems === 0 &&
      compAB.sequence === sb.sequence && compBA.sequence === sa.sequence &&
      sa.globalTotalItems === sb.globalTotalItems
    );
  }

  async function untilConnected(timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const states = await Promise.all([a.connected(), b.connected()]).catch(() => null);
      if (states && states.every(Boolean)) return;
      if (Date.now() > deadline) throw new Error(`the two instances did not connect: ${JSON.stringify(states)}`);
      await sleep(100);
    }
  }

  // Both sides pause the shared folder: what is written next is written apart, and neither
  // sends nor takes anything of it until they are together again. Pausing the folder keeps the
  // connection; pausing the device drops it, and the instance then redials only on its own
  // schedule (20-75 s, sometimes longer, on this version).
  async function apart() {
    await Promise.all([a.folderPaused(true), b.folderPaused(true)]);
  }
  // Each side rescans the folder as it starts again, then they exchange what changed.
  async function together() {
    await Promise.all([a.folderPaused(false), b.folderPaused(false)]);
    await untilConnected();
  }

  // A pull that failed (a file replaced while it was copied) is retried only after a pause, and
  // an index update can lag behind an idle folder; a scan on both sides every few seconds starts
  // both again, so a slow moment is not taken for a fault. Should an instance keep a last index
  // update to itself for 20 s while both are idle, the folder is paused and started again on
  // both sides, which sends it.
  async function waitInSync(timeoutMs = 60000) {
    const deadline = Date.now() + timeoutMs;
    let nextScan = Date.now() + 5000;
    let staleSince = null;
    for (;;) {
      try {
        if (await inSync()) return;
        const [sa, sb, compAB, compBA] = await Promise.all([
          a.folderStatus(),
          b.folderStatus(),
          a.completionOfPeer(),
          b.completionOfPeer(),
        ]);
        const stale =
          sa.state === "idle" && sb.state === "idle" &&
          (compAB.sequence !== sb.sequence || compBA.sequence !== sa.sequence);
        if (!stale) staleSince = null;
        else if (staleSince === null) staleSince = Date.now();
        else if (Date.now() - staleSince > 20000) {
          process.stderr.write("sync pair: an index update stayed unsent; restarting the folder on both sides\n");
          staleSince = null;
          await apart();
          await together();
        }
      } catch {}
      if (Date.now() > deadline) {
        const detail = await Promise.all([
          a.connected(),
          b.connected(),
          a.folderStatus(),
          b.folderStatus(),
          a.completionOfPeer(),
          b.completionOfPeer(),
          a.get(`/rest/folder/errors?folder=${FOLDER_ID}`),
          b.get(`/rest/folder/errors?folder=${FOLDER_ID}`),
        ]).catch((e) => e.message);
        throw new Error("the two instances did not reach in sync: " + JSON.stringify(detail));
      }
      if (Date.now() > nextScan) {
        nextScan = Date.now() + 5000;
        await Promise.all([a.scan(), b.scan()]).catch(() => {});
      }
      await sleep(100);
    }
  }

  return {
    a,
    b,
    root: base,
    inSync,
    waitInSync,
    apart,
    together,
    async stop() {
      await Promise.all([kill(a.child), kill(b.child)]);
      if (!root && !process.env.VEYRA_E2E_KEEP) fs.rmSync(base, { recursive: true, force: true });
    },
  };
}
