// Realistic documents: a roster of Korean names across several servers, with this week's runs
// partly counted, and optionally a year of daily growth snapshots per character.
const NAMES = [
  "달빛검객", "은하수", "새벽궁수", "푸른마도", "치유의손", "바람정령", "철벽수호", "그림자살", "호법천사", "권성무쌍",
  "하늘노래", "불꽃마녀", "겨울나무", "별빛기사", "검은날개", "여명의빛", "고요한숲", "붉은달", "천둥망치", "이슬방울",
  "청룡", "백호", "주작", "현무", "해오름", "노을빛", "무지개", "소나기", "산들바람", "꽃보라",
];
const SERVERS = ["시엘", "네자칸", "바이젤", "카이시넬", "이스라펠", "지켈", "트리니엘", "루미엘"];
const CLASSES = ["검성", "수호성", "살성", "궁성", "마도성", "정령성", "치유성", "호법성", "권성"];

export function character(i, { history = false } = {}) {
  const name = i < NAMES.length ? NAMES[i] : `${NAMES[i % NAMES.length]}${Math.floor(i / NAMES.length) + 1}`;
  return {
    id: `c-${String(i + 1).padStart(2, "0")}`,
    name,
    server: SERVERS[i % SERVERS.length],
    job: CLASSES[i % CLASSES.length],
    main: i === 0,
    level: 45 - (i % 6),
    itemLevel: 1720 - i * 23,
    // In thousands, as the official pages show it: 123.4 is 123,400.
    combatPower: (123400 - i * 1750) / 1000,
    base: (i * 97) % 840,
    charged: (i % 3) * 40,
    largeStock: i % 2,
    smallStock: i % 4,
    defaultCost: 80,
    equipment: [],
    weekly: {
      expeditionUsed: i % 8,
      transcendenceUsed: (i * 3) % 8,
      sanctuary1Used: i % 2,
      sanctuary2Used: i % 3 === 0 ? 1 : 0,
      sanctuary3Used: 0,
      corridorLowerUsed: i % 2,
      corridorMiddleUsed: i % 5 === 0 ? 1 : 0,
      devaPass: i % 3 === 0 ? { "deva-weekly-mission": true } : {},
    },
    ...(i === 7 ? { excludeFromTotals: true } : {}),
  };
}

function yearOfGrowth(ch, days, endMs) {
  const list = [];
  for (let d = days - 1; d >= 0; d--) {
    const at = new Date(endMs - d * 86400000).toISOString();
    list.push({
      id: `snap-${ch.id}-${d}`,
      capturedAt: at,
      source: "PLAYNC 공식 정보실",
      profileUrl: `https://example.invalid/characters/${ch.id}`,
      level: ch.level,
      // Item level rises in steps, combat power with the week's ups and downs.
      itemLevel: ch.itemLevel - 6 * Math.floor(d / 14),
      combatPower: (Math.round(ch.combatPower * 1000) - d * 40 - (d % 7) * 90) / 1000,
      previousChange: d === days - 1 ? "첫 공식 스냅샷" : "공식 갱신 검증",
    });
  }
  return list;
}

// A document of `count` characters; with `historyDays`, that many daily snapshots each.
export function rosterDocument(count, { historyDays = 0, now = Date.now(), weeklyResetAt } = {}) {
  const characters = Array.from({ length: count }, (_, i) => character(i));
  const doc = { schemaVersion: 33, characters };
  if (weeklyResetAt) doc.weeklyResetAt = weeklyResetAt;
  if (historyDays) doc.growthHistory = Object.fromEntries(characters.map((c) => [c.id, yearOfGrowth(c, historyDays, now)]));
  return doc;
}

// Two own tasks on `doc`: a daily count of 3 ("일일 던전", at 06:00) for everyone, and a weekly
// check ("주간 레이드") for the first `chosen` characters; the characters' counts partly done.
export function withOwnTasks(doc, { chosen = 10, resetAt } = {}) {
  doc.ownTasks = [
    { id: "task-daily", name: "일일 던전", kind: "count", limit: 3, reset: "daily", hour: 6, minute: 0, ...(resetAt ? { resetAt } : {}) },
    { id: "task-raid", name: "주간 레이드", kind: "check", reset: "weekly", appliesTo: doc.characters.slice(0, chosen).map((c) => c.id) },
  ];
  for (const [i, c] of doc.characters.entries()) {
    const counts = { ...(i % 4 ? { "task-daily": i % 4 } : {}), ...(i < chosen && i % 3 === 0 ? { "task-raid": 1 } : {}) };
    if (Object.keys(counts).length) c.taskCounts = counts;
  }
  return doc;
}

// `weeks` past weeks of `doc`'s characters, oldest first, the last one ending at `lastEnd` (ISO),
// as the page keeps them: each character's weekly counters and pass as [count, limit].
export function pastWeeks(doc, weeks, lastEnd) {
  const end = Date.parse(lastEnd);
  const limits = { expedition: 7, transcendence: 7, sanctuary1: 1, sanctuary2: 1, sanctuary3: 1, corridorLower: 1, corridorMiddle: 1 };
  return Array.from({ length: weeks }, (_, w) => {
    const endedAt = new Date(end - (weeks - 1 - w) * 7 * 86400000);
    const startedAt = new Date(endedAt.getTime() - 7 * 86400000);
    return {
      startedAt: startedAt.toISOString(),
      endedAt: endedAt.toISOString(),
      names: { "task-raid": "주간 레이드" },
      characters: doc.characters.map((c, i) => {
        const done = {};
        for (const [key, limit] of Object.entries(limits)) done[key] = [Math.min(limit, (i + w + key.length) % (limit + 2)), limit];
        done.deva = [(i + w) % 4, 3];
        if (i < 10) done["task-raid"] = [(i + w) % 2, 1];
        return { id: c.id, name: c.name, server: c.server, ...(c.excludeFromTotals ? { excluded: true } : {}), done };
      }),
    };
  });
}

// `ch` with every built-in counter at its default limit and every default pass entry checked.
export function finishedWeek(ch) {
  ch.weekly = {
    ...ch.weekly, expeditionUsed: 7, transcendenceUsed: 7, sanctuary1Used: 1, sanctuary2Used: 1, sanctuary3Used: 1,
    corridorLowerUsed: 1, corridorMiddleUsed: 1, devaPass: { "deva-weekly-mission": true, "deva-weekly-reward": true, "deva-pass-level": true },
  };
  return ch;
}
