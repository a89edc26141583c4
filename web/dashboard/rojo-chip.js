// The Rojo chip in a terminal's header: whether the project is served, whether its Studio is open
// and whether that Studio is connected, so that edits on disk really reach the place. It is a
// switch: a click starts `rojo serve` in a terminal of its own, or flips the sync through Rojo's
// shortcut in Studio.
import { el, svgIcon } from '../shared/elements.js';
import { failureText, isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { allTiles, openTerminal } from './grid.js';
import { projectFor } from './projects.js';
import { quoteArg } from './seed.js';
import { refreshRojo, rojoFor, rojoState, useStudioPainter } from './studio-state.js';
import { showStudioMenu } from './studio-menu.js';
import { useStudioActions } from './tiles.js';

export const ROJO_START_GRACE_MS = 20000;
export const ROJO_START_STEP_MS = 1500;
// The file `rojo serve` reads when it is given none.
const DEFAULT_PROJECT = 'default.project.json';
// A name made of these alone reads as one word in every shell the dashboard knows.
const PLAIN_NAME = /^[A-Za-z0-9._/-]+$/;

const warn = (what) => (error) => console.error(`corvanta: ${what} failed`, error);

// ---- the chip

export const paintRojoChip = (tile) => {
  const chip = tile.rojoEl;
  if (!chip) return;
  chip.replaceChildren();
  chip.className = 'tile-rojo';
  // A toggle still out keeps the chip busy through any repaint meanwhile.
  if (tile.rojoBusy) chip.classList.add('busy');
  const info = rojoFor(tile);
  const show = (text, classes) => {
    chip.hidden = false;
    chip.classList.add(...classes);
    chip.append(svgIcon('plug'), el('span', 'tile-rojo-text', text));
  };
  let lines;

  if (!info) {
    tile.rojoStarting = 0;
    const file = textOf(tile.rojoProject);
    if (!file) {
      chip.hidden = true;
      chip.title = '';
      return;
    }
    if (tile.rojoStartedAt && Date.now() - tile.rojoStartedAt < ROJO_START_GRACE_MS) {
      tile.rojoStarting = 1;
      show('Starting…', ['cold', 'starting']);
      lines = [`Rojo · ${file}`, 'A terminal is starting `rojo serve` — watch it for anything it has to say.'];
    } else {
      show('Serve', ['cold']);
      lines = [`Rojo · ${file}`, 'Nothing is serving this project, so nothing you edit reaches Studio', '',
        'Click to open a terminal here running rojo serve'];
    }
    chip.title = lines.join('\n');
    return;
  }

  tile.rojoStartedAt = 0;
  tile.rojoStarting = 0;
  const where = `Rojo · ${textOf(info.server.projectName)} on :${info.server.port}`;
  // The toggle trims the shortcut; one of blanks alone is no shortcut.
  const chord = textOf(rojoState().chord).trim();
  if (info.connected) {
    show('Synced', ['synced']);
    lines = [where, 'Studio is connected — file changes are reaching the place', '',
      chord ? `Click to disconnect — sends ${chord} to Studio` : 'No Rojo shortcut is set in Corvanta settings, so this cannot disconnect it'];
  } else if (!info.studio) {
    show('Serving', ['adrift', 'idle']);
    lines = [where, 'No Studio window open for this place, so nothing is connected to it yet.'];
  } else {
    show('Not synced', ['adrift']);
    lines = [where, 'Studio is open but not connected — nothing you edit is reaching the place', '',
      chord ? `Click to send ${chord} to Studio and connect` : 'Click to bring Studio forward — no Rojo shortcut is set in Corvanta settings'];
    const settings = rojoState().settings;
    if (isObject(settings) && settings.autoReconnect === false) {
      lines.push('', 'Rojo\'s own Auto Reconnect is off. Turning it on in Rojo\'s settings reconnects this place on open.');
    }
  }
  chip.title = lines.join('\n');
};

// ---- serving

let rojoStartTimer = null;

export const watchRojoStart = () => {
  if (rojoStartTimer !== null) return;
  const timer = setInterval(async () => {
    try {
      await refreshRojo();
    } catch (error) {
      warn('the Rojo status')(error);
    }
    // The repaint has cleared the flag where a server came or the grace ran out.
    if (rojoStartTimer === timer && !allTiles().some((tile) => tile.rojoStarting === 1)) {
      clearInterval(timer);
      rojoStartTimer = null;
    }
  }, ROJO_START_STEP_MS);
  rojoStartTimer = timer;
};

const terminalShell = async () => {
  try {
    const info = await pageApi().backendInfo();
    return isObject(info) ? textOf(info.shell) : '';
  } catch {
    return '';
  }
};

// The project file as one argument. The name comes from a cloned repository, so it is quoted for
// the shell, and one that begins with "-" is made a path so that rojo cannot take it for an option.
export const serveArgument = (file, shell) => {
  const name = file.startsWith('-') ? `./${file}` : file;
  try {
    return quoteArg(name, { shell });
  } catch (error) {
    if (PLAIN_NAME.test(name)) return name;
    throw error;
  }
};

export const serveTitle = (file) => (file && file !== DEFAULT_PROJECT ? `rojo serve ${file}` : 'rojo serve');

// A terminal of its own: the one clicked from may hold someone's session, and `rojo serve` holds
// its terminal for as long as it runs.
export const serveRojo = async (tile) => {
  const path = textOf(tile.projectPath);
  if (!path) return null;
  const found = projectFor(path);
  const project = {
    ...found,
    placeName: textOf(found.placeName) || textOf(tile.placeName),
    rojoProject: textOf(found.rojoProject) || textOf(tile.rojoProject),
  };
  const file = textOf(tile.rojoProject);
  const title = serveTitle(file);
  let cmd = 'rojo serve';
  if (title !== 'rojo serve') {
    try {
      cmd = `rojo serve ${serveArgument(file, await terminalShell())}`;
    } catch (error) {
      await showStudioMenu(tile, tile.rojoEl, `Rojo was not started: ${failureText(error)}`);
      return null;
    }
  }
  tile.rojoStartedAt = Date.now();
  paintRojoChip(tile);
  watchRojoStart();
  return openTerminal(project, { ws: tile.ws, seed: { cmd, submit: true }, title });
};

// ---- the click

export const onRojoChipClick = async (tile, chip) => {
  const info = rojoFor(tile);
  if (!info) {
    if (textOf(tile.rojoProject) && tile.rojoStarting !== 1) await serveRojo(tile);
    return;
  }
  // Serving with no Studio open: nothing here can fix that.
  if (!info.studio) return;
  if (tile.rojoBusy || chip.classList.contains('busy')) return;
  // The shortcut flips the connection either way, so the direction comes from what was just read.
  const want = info.connected ? 'disconnect' : 'connect';
  tile.rojoBusy = true;
  chip.classList.add('busy');
  let answer;
  try {
    answer = await pageApi().rojoToggle({ hwnd: info.studio.hwnd, pid: info.studio.pid, port: info.server.port, want });
  } catch (error) {
    answer = { ok: false, error: failureText(error) };
  }
  tile.rojoBusy = false;
  chip.classList.remove('busy');
  // A reading that began before the keys were typed would show the old state.
  await refreshRojo({ fresh: true });
  if (!isObject(answer) || answer.ok !== true) {
    await showStudioMenu(tile, chip, (isObject(answer) && textOf(answer.error)) || 'Rojo did not answer');
  }
};

useStudioPainter({ tile: paintRojoChip });
useStudioActions({
  rojoClick: (tile, chip) => { onRojoChipClick(tile, chip).catch(warn('the Rojo chip')); },
});
