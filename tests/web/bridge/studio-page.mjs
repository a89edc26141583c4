// The whole dashboard against a host that plays Roblox Studio's part: a window list, plugin
// sessions, known places and Rojo servers the test changes as it goes, and the capture, close,
// open and toggle commands recorded. The page's timers run on a clock the test moves.
import { dashboard, drain, project } from '../dashboard/settings-page.mjs';
import { manualClock } from '../page-host.mjs';

export const CAR_STEAL = Object.freeze({
  name: 'car-steal', path: '/w/car-steal', hasGit: false, type: 'roblox', placeName: 'Car Steal', rojoProject: 'default.project.json',
});

export const studioWindow = (hwnd, title, place, pid = 4000 + hwnd) => ({ hwnd, pid, title, place });
export const editSession = (id, place, extra = {}) => ({ id, place, peer: 'edit', role: 'edit', run: 'edit', ...extra });
export const rojoServer = (projectName, port, clients = []) => ({
  port, projectName, sessionId: `s${port}`, serverVersion: '7.4.1', protocolVersion: 4, placeId: '', gameId: '', expectedPlaceIds: [], clients,
});

// The host's output store in brief: faces by place key, the newest 5,000 lines of each, and the
// answers of studio_faces, studio_face and studio_face_clear. `log` stores a batch and sends the
// "studio:output" event the way the host does.
export const placeKey = (name) => String(name).replace(/^\[[^\]]*\]/, '').toLowerCase().replace(/[^a-z0-9]/g, '');
export function outputStore() {
  const faces = new Map();
  const find = (key) => faces.get(placeKey(key ?? '')) || faces.get(key ?? '') || null;
  const summary = (face) => ({ key: face.key, place: face.place, lines: face.lines.length, errors: face.errors, warnings: face.warnings, since: face.since, last: face.last });
  return {
    faces,
    answers: {
      studio_faces: () => [...faces.values()].map(summary),
      studio_face: ({ key, lines }) => {
        const face = find(key);
        if (!face) return null;
        const n = Number.isInteger(lines) && lines >= 1 && lines <= 5000 ? lines : 5000;
        const kept = face.lines.slice(-n);
        return { key: face.key, place: face.place, lines: kept, more: kept.length < face.lines.length || face.trimmed > 0,
          total: face.lines.length, errors: face.errors, warnings: face.warnings, since: face.since, last: face.last };
      },
      studio_face_clear: ({ key }) => {
        const face = find(key);
        return face ? faces.delete(face.key) : false;
      },
    },
    // Lines are {k, m} or a text (kind "out"); answers the event's payload, or null when dropped.
    log(place, lines, role = 'edit') {
      const key = placeKey(place);
      if (!key || !lines.length) return null;
      const face = faces.get(key) || { key, place, lines: [], errors: 0, warnings: 0, trimmed: 0, since: 1, last: 1 };
      faces.set(key, face);
      face.place = place;
      face.last += 1;
      const batch = lines.map((line, i) => ({ t: 1000 + i, k: 'out', ...(typeof line === 'string' ? { m: line } : line), p: role }));
      let errors = 0;
      for (const line of batch) {
        if (line.k === 'err') { errors += 1; face.errors += 1; }
        if (line.k === 'warn') face.warnings += 1;
        face.lines.push(line);
      }
      while (face.lines.length > 5000) { face.lines.shift(); face.trimmed += 1; }
      return { key, place: face.place, lines: batch, errors };
    },
  };
}

// A Date for the page whose "now" is the test's clock from a fixed start, so that the ages the
// page measures move only when the test moves the clock (`datedByClock`).
const clockDate = (clock) => {
  const start = Date.UTC(2025, 0, 2, 3, 4, 5);
  return class PageDate extends Date {
    constructor(...args) {
      if (args.length) super(...args);
      else super(start + clock.now);
    }

    static now() { return start + clock.now; }
  };
};

// `host` holds what the stand-in answers from; tests change it between steps (`rojo` may be a
// function, called for each status; `command` answers each studio_command payload in the plugin's
// place). `answers` replaces single commands; `ids` adds page elements (the footer buttons).
export async function studioPage({
  settings = {}, answers = {}, projects = [CAR_STEAL, project('app')], host: given = {}, ids = [], datedByClock = false,
} = {}) {
  const clock = manualClock();
  const host = {
    windows: [], sessions: [], places: [], rojo: { servers: [], ports: [34872], settings: null, chord: 'Ctrl+Alt+Shift+R' },
    files: new Set(),
    command: ({ name }) => ({ ok: false, error: `the stand-in plugin does not know ${name}` }),
    output: outputStore(),
    ...given,
  };
  const page = await dashboard({
    settings,
    projects,
    ids,
    globals: { setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, ...(datedByClock ? { Date: clockDate(clock) } : {}) },
    answers: {
      studio_list: () => host.windows,
      studio_sessions: () => host.sessions,
      studio_places: () => host.places,
      rojo_status: () => (typeof host.rojo === 'function' ? host.rojo() : host.rojo),
      studio_capture: ({ payload }) => {
        host.files.add(payload.path);
        const reply = { width: 1920, height: 1080, bytes: 5120, path: payload.path };
        return payload.encode ? { ...reply, image: 'AAAA', imageMime: 'image/jpeg', imageWidth: 1568, imageHeight: 882, imageBytes: 3 } : reply;
      },
      studio_close: () => ({ ok: true }),
      studio_command: ({ payload }) => host.command(payload),
      studio_open: ({ place }) => ({ ok: true, place, placeId: 123 }),
      media_probe: ({ path }) => (host.files.has(path)
        ? { ok: true, media: { path, name: path.split('/').pop(), kind: 'image', size: 5120, sizeText: '5 KB', mtimeMs: 1 } }
        : { ok: false, error: `${path} is not there` }),
      git_status: () => ({}),
      bridge_reply: null,
      ...host.output.answers,
      ...answers,
    },
  });
  page.host = host;
  page.clock = clock;
  page.state = page.module('dashboard/studio-state.js');
  page.grid = page.module('dashboard/grid.js');
  // Opening a Roblox tile reads the windows and the Rojo status at once; those readings are in
  // when this answers, so a poll the test sends next is a reading of its own.
  page.open = async (path) => {
    const tile = await page.module('dashboard/projects.js').openProjectTerminal(path);
    await drain();
    return tile;
  };
  // Studio output for a place, stored and sent as the host does.
  page.studioLog = async (place, lines, role) => {
    const payload = host.output.log(place, lines, role);
    if (payload) page.emit('studio:output', payload);
    await drain();
    return payload;
  };
  // Sends a verb as the bridge does and answers its data, or {error}; `step` moves the clock by
  // that many milliseconds between looks, for verbs that wait.
  let rids = 1000;
  page.send = (cmd, args) => {
    const rid = ++rids;
    page.emit('bridge:request', { rid, cmd, args });
    return rid;
  };
  page.ask = (cmd, args, { step = 0 } = {}) => page.reply(page.send(cmd, args), step);
  page.reply = async (rid, step = 0) => {
    for (let i = 0; i < 2000; i++) {
      const reply = page.calls('bridge_reply').map((call) => call.args.payload).find((payload) => payload.rid === rid);
      if (reply) return reply.ok ? reply.data : { error: reply.error };
      await drain(2);
      if (step) page.clock.advance(step);
    }
    throw new Error(`no answer to ${rid}`);
  };
  // The window list as the five-second poll reads it.
  page.pollWindows = async () => {
    page.timers.tick(5000);
    await drain();
  };
  await drain();
  return page;
}

export { drain };
