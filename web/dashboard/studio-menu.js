// The Studio chip's menu and its click: linking a tile to a window, opening or forgetting a known
// place, starting and stopping a playtest through the plugin, and raising a Studio window or
// sending it to a monitor.
import { el } from '../shared/elements.js';
import { isObject, isText, textOf } from '../shared/helpers.js';
import { hideCtxMenu, openCtxMenu } from '../shared/menus.js';
import { pageApi } from '../shared/page-api.js';
import {
  displayDirection,
  displayRef,
  displaysLeftToRight,
  displaySub,
  homeLabel,
  pickerPlace,
  refreshDisplays,
  resolveDisplay,
  setStudioHome,
  showDisplayMenu,
  studioHome,
} from './displays.js';
import { allTiles } from './grid.js';
import { reading } from './state.js';
import { openStudioPlace, setProjectStudioLink, setStudioLink, studioControl } from './studio-chip.js';
import {
  knownPlace,
  normName,
  paintStudios,
  refreshStudios,
  runLabel,
  setStudioPlaces,
  studioFor,
  studioLinks,
  studioMatches,
  studioSessionFor,
  studioWindows,
} from './studio-state.js';
import { hasSession, tileLabel, useStudioActions } from './tiles.js';
import { menuBox, menuItem, menuRule } from './workspaces.js';

export const STUDIO_MENU_WIDTH = 230;

const warn = (what) => (error) => console.error(`corvanta: ${what} failed`, error);

// ---- raising and moving windows

const target = (studio) => ({ hwnd: studio.hwnd, pid: studio.pid });

// false almost always means the window has closed: the list is read again so its chip goes.
const afterWindowCall = (answer) => {
  if (answer !== true) refreshStudios(true);
  return answer === true;
};

export const focusStudio = async (studio, tile, opts = {}) => {
  if (!isObject(studio)) return false;
  const known = reading('displays');
  if (!Array.isArray(known) || known.length === 0) await refreshDisplays();
  const home = opts.stayPut || !tile ? null : studioHome(tile);
  if (home && resolveDisplay(home)) {
    return afterWindowCall(await pageApi().studioMove({ ...target(studio), display: home, focus: true }));
  }
  return afterWindowCall(await pageApi().studioFocus(target(studio)));
};

// The home monitor stays as it is.
export const moveStudioTo = async (studio, ref) => {
  if (!isObject(studio) || !isObject(ref)) return false;
  return afterWindowCall(await pageApi().studioMove({ ...target(studio), display: ref, focus: true }));
};

export const studioLabel = (studio) => textOf(isObject(studio) ? studio.place : '') || 'Roblox Studio  (no place open)';

// ---- the menu

// A capability the session did not report is offered: a control that fails says why.
const hasCap = (caps, name) => !Object.prototype.hasOwnProperty.call(caps, name) || caps[name] === 'function';

// Separators that would stand first, last or twice in a row come out.
const tidyRules = (menu) => {
  const heading = menu.firstElementChild;
  let previous = heading;
  for (const row of [...menu.children].slice(1)) {
    const rule = row.classList.contains('ctx-sep');
    if (rule && (previous === heading || previous.classList.contains('ctx-sep'))) row.remove();
    else previous = row;
  }
  if (previous !== heading && previous.classList.contains('ctx-sep')) previous.remove();
};

const note = (menu, text, bad = false) => menu.append(el('div', bad ? 'ctx-note bad' : 'ctx-note', text));

const forgetPlace = async (tile, link) => {
  await pageApi().studioForgetPlace(link);
  const places = await pageApi().studioPlaces();
  setStudioPlaces(Array.isArray(places) ? places : []);
  tile.studioOpening = null;
  paintStudios();
};

const linkedPlaceItems = (menu, tile, anchor, cur) => {
  const known = isText(cur.link) && cur.link !== '' && !cur.studio ? knownPlace(cur.link) : null;
  if (!known) return;
  if (isObject(tile.studioOpening)) {
    note(menu, `Opening ${cur.link}. Studio does not report progress while a place loads, so this clears when its window appears.`);
    menuItem(menu, 'Stop waiting', () => {
      tile.studioOpening = null;
      paintStudios();
    }, { note: 'leaves Studio alone — it may still open' });
  } else {
    menuItem(menu, 'Open in Studio', () => { openStudioPlace(tile, anchor).catch(warn('opening the place')); },
      { note: `${cur.link} · place ${known.placeId}` });
  }
  menuItem(menu, 'Forget how to open it', () => { forgetPlace(tile, cur.link).catch(warn('forgetting the place')); },
    { note: 'stop offering, until Studio connects again' });
  menuRule(menu);
};

const windowItems = (menu, tile, cur) => {
  const windows = studioWindows().filter(isObject);
  if (!windows.length) {
    menuItem(menu, 'No Studio windows open', () => {}, { enabled: false });
    return;
  }
  const key = isText(cur.link) && cur.link !== '' ? normName(cur.link) : '';
  for (const win of windows) {
    const place = textOf(win.place);
    let line = `pid ${win.pid}`;
    if (win === cur.studio && cur.auto) line += ' · auto';
    else if (win === cur.studio && cur.own) line += ' · this terminal';
    // A window with no place open has nothing to link to; its empty name would read as "no Studio".
    menuItem(menu, studioLabel(win), () => setStudioLink(tile, place),
      { note: line, checked: key !== '' && key === normName(place), enabled: place !== '' });
  }
};

const pluginItems = (menu, tile, anchor) => {
  const session = studioSessionFor(tile);
  if (!session) return;
  menuRule(menu);
  menu.append(el('div', 'ctx-head', `Plugin · ${runLabel(session.run)}`));
  const control = (mode, extra) => () => { studioControl(tile, anchor, mode, extra).catch(warn('the run control')); };
  if (session.run === 'edit') {
    const caps = isObject(session.caps) ? session.caps : {};
    if (hasCap(caps, 'playModeFn')) menuItem(menu, 'Play', control('play'), { note: 'with a character, as a player' });
    menuItem(menu, 'Run', control('run'), { note: 'simulate in the edit place' });
    if (hasCap(caps, 'multiplayerFn')) menuItem(menu, 'Play with 2 clients', control('multiplayer', { players: 2 }), { note: 'multi-client test' });
  } else {
    menuItem(menu, 'Stop', control('stop'), { note: 'end the test' });
    menuItem(menu, 'Pause', control('pause'));
  }
};

const windowPlaceItems = (menu, tile, cur) => {
  if (!cur.studio) return;
  const home = homeLabel(studioHome(tile));
  menuItem(menu, 'Bring to front', () => { focusStudio(cur.studio, tile).catch(warn('raising Studio')); },
    { note: home ? `and back to ${home}` : '' });
  const ordered = displaysLeftToRight();
  if (ordered.length < 2) return;
  for (const display of ordered) {
    const ref = displayRef(display);
    menuItem(menu, `Bring to ${displayDirection(display)}`, () => { moveStudioTo(cur.studio, ref).catch(warn('moving Studio')); },
      { note: displaySub(display) });
  }
};

const linkItems = (menu, tile, anchor, cur, siblings) => {
  const linked = isText(cur.link) && cur.link !== '';
  const path = textOf(tile.projectPath);
  const projectLink = studioLinks()[path];
  if (linked) {
    menuRule(menu);
    const home = studioHome(tile);
    const label = homeLabel(home);
    menuItem(menu, `Home monitor${label ? `: ${label}` : ''}…`, () => {
      showDisplayMenu(anchor, {
        title: 'Studio home monitor',
        current: home,
        onPick: (ref) => {
          setStudioHome(tile, ref);
          if (ref && cur.studio) focusStudio(cur.studio, tile).catch(warn('raising Studio'));
        },
      }).catch(warn('the display picker'));
    }, { note: 'where raising it sends it' });
    menuItem(menu, 'Unlink', () => setStudioLink(tile, ''), { note: siblings > 0 ? 'this terminal only' : '' });
  }
  const own = isText(tile.studioLink);
  if (own && isText(projectLink) && projectLink !== tile.studioLink) {
    menuItem(menu, 'Follow the project', () => setStudioLink(tile, null),
      { note: projectLink === '' ? 'which is unlinked' : `back to ${projectLink}` });
  }
  const matches = cur.link === '' ? studioMatches(tile) : [];
  if (matches.length === 1) {
    const projectSaysNo = projectLink === '';
    menuItem(menu, 'Match automatically', () => {
      setStudioLink(tile, null);
      if (projectSaysNo) setProjectStudioLink(path, null);
    }, { note: `${textOf(matches[0].place)}${projectSaysNo && own ? '  ·  for this project too' : ''}` });
  }
  if (siblings > 0 && linked) {
    menuRule(menu);
    menuItem(menu, `Use for every ${textOf(tile.name)} terminal`, () => {
      setProjectStudioLink(path, cur.link);
      setStudioLink(tile, null);
    }, { note: `${siblings} ${siblings === 1 ? 'other is' : 'others are'} open` });
  }
};

// `failure`: a note shown in the menu, for what went wrong at the chip that was clicked.
export const showStudioMenu = async (tile, anchor, failure) => {
  hideCtxMenu();
  await Promise.all([refreshStudios(true), refreshDisplays()]);
  if (!tile.ws) return null;
  const menu = menuBox('studio-menu', `Roblox Studio for ${tileLabel(tile)}`);
  const cur = studioFor(tile);
  // Other terminals of the project, which a project-wide link also reaches.
  const siblings = allTiles().filter((other) => other !== tile && hasSession(other) && other.projectPath === tile.projectPath).length;

  linkedPlaceItems(menu, tile, anchor, cur);
  windowItems(menu, tile, cur);
  if (failure) note(menu, failure, true);
  pluginItems(menu, tile, anchor);
  menuRule(menu);
  windowPlaceItems(menu, tile, cur);
  linkItems(menu, tile, anchor, cur, siblings);
  tidyRules(menu);

  menu.style.minWidth = `${STUDIO_MENU_WIDTH}px`;
  return openCtxMenu(menu, (width, height) => {
    const box = anchor && typeof anchor.getBoundingClientRect === 'function'
      ? anchor.getBoundingClientRect() : { left: 0, top: 0, bottom: 0 };
    return pickerPlace(box, Math.max(width, STUDIO_MENU_WIDTH), height, globalThis.innerWidth, globalThis.innerHeight);
  });
};

export const onStudioChipClick = (tile, chip, event) => {
  const cur = studioFor(tile);
  if (cur.studio) return focusStudio(cur.studio, tile, { stayPut: Boolean(event && event.shiftKey) });
  // A second click while a place loads is impatience; acting on it would open the place twice.
  if (isObject(tile.studioOpening)) return showStudioMenu(tile, chip);
  if (isText(cur.link) && cur.link !== '' && knownPlace(cur.link)) return openStudioPlace(tile, chip);
  return showStudioMenu(tile, chip);
};

const quietly = (what, run) => (...args) => {
  Promise.resolve().then(() => run(...args)).catch(warn(what));
};

useStudioActions({
  studioClick: quietly('the Studio chip', onStudioChipClick),
  studioMenu: quietly('the Studio menu', (tile, chip) => showStudioMenu(tile, chip)),
});
