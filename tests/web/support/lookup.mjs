// The lookup worker's stand-in (built from src/lookup/client/testing/stand_in_worker.cc) in place of
// KESTRAL: a control directory of plans, one per character name, each a few settings and the
// report the stand-in writes; and what each run of it recorded (its process id above all).
import { mkdtemp, mkdir, writeFile, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { SOURCE_DIR } from "./zerin.mjs";

const STAND_IN = process.env.ZERIN_STAND_IN || join(SOURCE_DIR, "build/src/lookup/client/lookup_stand_in_worker");

// The servers the reports below use, with their official ids and races.
const SERVERS = {
  시엘: ["1001", "1", "천족"], 네자칸: ["1002", "1", "천족"], 바이젤: ["1003", "1", "천족"], 카이시넬: ["1004", "1", "천족"],
  이스라펠: ["2001", "2", "마족"], 지켈: ["2002", "2", "마족"], 트리니엘: ["2003", "2", "마족"], 루미엘: ["2004", "2", "마족"],
};

export function officialUrl(name, server) {
  return `https://aion2.plaync.com/ko-kr/characters/${SERVERS[server][0]}/${encodeURIComponent(name)}-id`;
}

// A report of the official page showing `name` on `server` with these values; `profileUrl` may be
// given to make one the host refuses.
export function report(name, server, { job = "검성", level = 45, itemLevel = 1320, combatPowerRaw = 123400, profileUrl } = {}) {
  const [serverId, race, raceName] = SERVERS[server];
  return {
    ok: true, state: "success", name, server, serverId, race, raceName, job, jobSource: "official-network-or-dom",
    level, itemLevel, combatPowerRaw,
    profileUrl: profileUrl ?? officialUrl(name, server),
    generatedAt: "2026-12-15T10:00:00+09:00",
  };
}

export async function standIn() {
  const dir = await mkdtemp(join(tmpdir(), "zerin-stand-in-"));
  const work = join(dir, "tmp");
  await mkdir(work);
  return {
    dir,
    // The environment that makes a host run the stand-in, with its lookup directories in here.
    env: { ZERIN_KESTRAL: STAND_IN, ZERIN_STAND_IN_DIR: dir, TMPDIR: work },
    // What the stand-in does when asked for `name`: settings ("sleep_ms=60000", "child=1") and
    // the report it writes (none when null).
    async plan(name, { settings = [], report: r = null } = {}) {
      const text = [...settings, ...(r ? ["report:", JSON.stringify(r)] : [])].join("\n") + "\n";
      await writeFile(join(dir, `plan-${name}`), text);
    },
    // The runs so far: { name, pid, children, ended }.
    async runs() {
      const files = await readdir(join(dir, "runs")).catch(() => []);
      const out = [];
      for (const f of files.sort((a, b) => a - b)) {
        const lines = (await readFile(join(dir, "runs", f), "utf8")).split("\n");
        const value = (key) => lines.filter((l) => l.startsWith(`${key} `)).map((l) => l.slice(key.length + 1));
        const name = value("arg").find((a) => a.startsWith("--name="))?.slice(7);
        out.push({ name, pid: Number(value("pid")[0]), children: value("child").map(Number), ended: value("end").length > 0 });
      }
      return out;
    },
    async remove() {
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// Whether a process runs (a zombie that nobody has reaped yet counts as ended).
export async function running(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
  if (!stat) return false;
  return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
}
