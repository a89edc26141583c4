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

// `host` holds what the stand-in answers from; tests change it between steps (`rojo` may be a
// function, called for each status). `answers` replaces single commands.
export async function studioPage({ settings = {}, answers = {}, projects = [CAR_STEAL, project('app')], host: given = {} } = {}) {
  const clock = manualClock();
  const host = {
    windows: [], sessions: [], places: [], rojo: { servers: [], ports: [34872], settings: null, chord: 'Ctrl+Alt+Shift+R' },
    files: new Set(), ...given,
  };
  const page = await dashboard({
    settings,
    projects,
    globals: { setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout },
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
      studio_open: ({ place }) => ({ ok: true, place, placeId: 123 }),
      media_probe: ({ path }) => (host.files.has(path)
        ? { ok: true, media: { path, name: path.split('/').pop(), kind: 'image', size: 5120, sizeText: '5 KB', mtimeMs: 1 } }
        : { ok: false, error: `${path} is not there` }),
      git_status: () => ({}),
      bridge_reply: null,
      ...answers,
    },
  });
  page.host = host;
  page.clock = clock;
  page.state = page.module('dashboard/studio-state.js');
  page.grid = page.module('dashboard/grid.js');
  page.open = (path) => page.module('dashboard/projects.js').openProjectTerminal(path);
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
