// The Studio chip in a terminal's header: where a tile's link to a place is set, how a cold place
// is started in Studio and watched until its window shows, the run controls put to the tile's
// plugin session, and how the chip reads in each of those states.
import { el, svgIcon } from '../shared/elements.js';
import { failureText, isObject, isText, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { homeLabel, studioHome } from './displays.js';
import { allTiles, useGridExtras } from './grid.js';
import { persist } from './state.js';
import {
  anyStudioTiles,
  knownPlace,
  normName,
  paintStudios,
  refreshRojo,
  refreshStudios,
  runLabel,
  studioFor,
  studioLinks,
  studioRelevant,
  studioSessionFor,
  studioWindows,
  useStudioPainter,
} from './studio-state.js';
import { showStudioMenu } from './studio-menu.js';
import { onWorkspaceForward, saveWorkspaces } from './workspaces.js';

export const OPENING_TIMEOUT_MS = 150000;
export const OPENING_POLL_MS = 1500;

const NOOP_WORDS = Object.freeze({ edit: 'stopped', run: 'running', play: 'playing' });

// ---- links

// null or undefined gives the tile back to its project's link.
export const setStudioLink = (tile, place) => {
  tile.studioLink = isText(place) ? place : null;
  saveWorkspaces();
  paintStudios();
};

export const setProjectStudioLink = (path, place) => {
  const links = { ...studioLinks() };
  if (isText(place)) links[textOf(path)] = place;
  else delete links[textOf(path)];
  persist({ studioLinks: links });
  paintStudios();
};

// ---- launching a place

// Whether the launch in flight has ended: its window came, its link moved on, or it ran out of
// time. Only running out of time is remembered, and the next window of the place forgets it.
export const reapOpening = (tile) => {
  const opening = tile.studioOpening;
  if (!isObject(opening)) return false;
  const { link, studio } = studioFor(tile);
  const timedOut = Date.now() - opening.at > OPENING_TIMEOUT_MS;
  const moved = normName(link) !== opening.key;
  if (!studio && !moved && !timedOut) return false;
  tile.studioOpenFailed = !studio && !moved ? opening : null;
  tile.studioOpening = null;
  return true;
};

let openingTimer = null;

const openingTick = async () => {
  // Forced: the shared poll skips workspaces with nothing Studio-relevant in them.
  await refreshStudios(true);
  let ended = false;
  for (const tile of allTiles()) if (reapOpening(tile)) ended = true;
  if (ended) paintStudios();
};

export const syncOpeningPoll = () => {
  const launching = allTiles().some((tile) => isObject(tile.studioOpening));
  if (launching && openingTimer === null) {
    openingTimer = setInterval(() => {
      openingTick().catch((error) => console.error('corvanta: the launch poll failed', error));
    }, OPENING_POLL_MS);
  } else if (!launching && openingTimer !== null) {
    clearInterval(openingTimer);
    openingTimer = null;
  }
};

export const openStudioPlace = async (tile, chip) => {
  const { link } = studioFor(tile);
  const known = knownPlace(link);
  // A place never seen with the plugin connected has no id to open it by.
  if (!known) {
    await showStudioMenu(tile, chip);
    return;
  }
  const opening = { key: normName(link), name: textOf(known.name), at: Date.now() };
  tile.studioOpenFailed = null;
  tile.studioOpening = opening;
  // Painted before the call: the call answers as soon as the system has taken the address.
  paintStudioChip(tile);
  syncOpeningPoll();
  let answer;
  try {
    answer = await pageApi().studioOpen(link);
  } catch (error) {
    answer = { ok: false, error: failureText(error) };
  }
  if (isObject(answer) && answer.ok === true) return;
  if (tile.studioOpening === opening) tile.studioOpening = null;
  paintStudioChip(tile);
  syncOpeningPoll();
  await showStudioMenu(tile, chip, (isObject(answer) && textOf(answer.error)) || 'Studio would not open that place');
};

// ---- run control

// mode: "play", "run", "stop", "pause" or "multiplayer" (with extra {players}).
export const studioControl = async (tile, chip, mode, extra = {}) => {
  const session = studioSessionFor(tile);
  if (!session) return null;
  let answer;
  try {
    answer = await pageApi().studioCommand({ session: session.id, name: 'control', args: { mode, ...(isObject(extra) ? extra : {}) } });
  } catch (error) {
    answer = { ok: false, error: failureText(error) };
  }
  if (isObject(answer) && answer.ok === true && isObject(answer.value)) {
    const { value } = answer;
    if (isText(value.after) && value.after) session.run = value.after;
    paintStudios();
    if (value.noop === true) {
      const word = NOOP_WORDS[value.after] || textOf(value.after);
      await showStudioMenu(tile, chip, `Studio was already ${word}.`);
    }
    return answer;
  }
  await showStudioMenu(tile, chip, (isObject(answer) && textOf(answer.error)) || 'Studio did not answer');
  return answer;
};

// ---- the chip

const windowCount = () => studioWindows().filter(isObject).length;

const hideChip = (chip) => {
  chip.hidden = true;
  chip.title = '';
};

export const paintStudioChip = (tile) => {
  const chip = tile.studioEl;
  if (!chip) return;
  chip.replaceChildren();
  chip.className = 'tile-studio';
  reapOpening(tile);
  if (!studioRelevant(tile)) {
    hideChip(chip);
    return;
  }
  const { link, studio, auto } = studioFor(tile);
  const linked = isText(link) && link !== '';
  const open = windowCount();
  if (!linked && open === 0) {
    hideChip(chip);
    return;
  }
  chip.hidden = false;
  chip.append(svgIcon('studio'));
  // Place names come from window titles and plugins: text only, never markup.
  const name = (text) => chip.append(el('span', 'tile-studio-name', text));
  const run = (text) => chip.append(el('span', 'tile-studio-run', text));
  let lines;

  if (studio) {
    tile.studioOpenFailed = null;
    chip.classList.add('live');
    const place = textOf(studio.place);
    name(place);
    const session = studioSessionFor(tile);
    const state = session && isText(session.run) ? session.run : '';
    if (state && state !== 'edit') {
      chip.classList.add('running');
      run(runLabel(state));
    }
    lines = [`Roblox Studio · ${place}`];
    if (auto) lines.push('Matched to this project automatically');
    if (session) lines.push(state ? `Plugin connected · ${runLabel(state)}` : 'Plugin connected');
    const home = homeLabel(studioHome(tile));
    if (home) lines.push(`Home monitor: ${home}`);
    lines.push('');
    if (home) lines.push(`Click to send it back to ${home} and bring it to the front`, 'Shift-click to raise it without moving it');
    else lines.push('Click to bring it to the front');
    lines.push('Right-click for options');
  } else if (linked) {
    chip.classList.add('cold');
    name(link);
    if (isObject(tile.studioOpening)) {
      chip.classList.add('opening');
      run('Opening…');
      lines = [`Roblox Studio · ${link}`, 'Opening — Studio takes a while to load a place, and says nothing until it has', '',
        'Right-click for options'];
    } else if (knownPlace(link)) {
      chip.classList.add('can-open');
      lines = [`Roblox Studio · ${link}`,
        tile.studioOpenFailed
          ? 'Asked to open, but no window appeared — Studio may still be loading, or the place may have moved'
          : 'Not running right now',
        '', 'Click to open it in Studio', 'Right-click for options'];
    } else {
      lines = [`Roblox Studio · ${link}`, 'Not running right now',
        'Corvanta has not seen this place open, so it does not know how to start it', '', 'Click to link a different window'];
      chip.append(svgIcon('chevron'));
    }
  } else {
    // Not "empty": that class is the page-wide empty-state overlay.
    chip.classList.add('unlinked');
    name('Studio');
    lines = [`${open} Studio window${open === 1 ? '' : 's'} open`, '', 'Click to link one to this terminal'];
    chip.append(svgIcon('chevron'));
  }
  chip.title = lines.join('\n');
};

useStudioPainter({ tile: paintStudioChip, after: syncOpeningPoll });

const quietly = (what) => (error) => console.error(`corvanta: ${what} failed`, error);

// A new tile learns about Studio at once rather than at the next poll.
useGridExtras({
  opened: (tile) => {
    if (!studioRelevant(tile)) return;
    refreshStudios(true).catch(quietly('studio_list'));
    refreshRojo().catch(quietly('rojo_status'));
  },
});

onWorkspaceForward(() => {
  paintStudios();
  refreshStudios(false).catch(quietly('studio_list'));
  if (anyStudioTiles()) refreshRojo().catch(quietly('rojo_status'));
});
