// The What's new panel: the release notes drawn as text, the running release scrolled to the top,
// and the notes marked seen as it opens and as it closes.
import { el } from '../shared/elements.js';
import { isObject, textOf } from '../shared/helpers.js';
import { closeOverlay } from './overlays.js';
import { closePalette, isPaletteOpen } from './palette.js';
import { markNotesSeen, releaseNotesNow, runUpdateCheck } from './update-state.js';

const EMPTY_LINE = 'No release notes in this build.';

// A text of the notes as pieces: between backticks inline code, elsewhere the emphasis asterisks
// dropped; empty pieces left out.
export const notePieces = (text) => textOf(text).split('`')
  .map((piece, index) => (index % 2 === 1 ? { code: true, text: piece }
    : { code: false, text: piece.replace(/\*{1,2}([^*]+?)\*{1,2}/g, '$1') }))
  .filter((piece) => piece.text !== '');

// What the panel shows for the notes read at start-up (or null).
export const whatsNewModel = (notes) => {
  const releases = isObject(notes) && Array.isArray(notes.releases) ? notes.releases.filter(isObject) : [];
  if (!releases.length) return { note: '', groups: [] };
  const current = textOf(notes.current);
  return {
    note: notes.known === true ? `you are running v${current}` : `v${current} · unreleased build`,
    groups: releases.map((release) => ({
      version: textOf(release.version),
      date: textOf(release.date),
      running: textOf(release.version) === current,
      lead: textOf(release.lead),
      entries: (Array.isArray(release.entries) ? release.entries : []).filter(isObject)
        .map((entry) => ({ title: textOf(entry.title), body: textOf(entry.body) })),
    })),
  };
};

const node = (id) => globalThis.document.getElementById(id);

const richText = (className, text) => {
  const line = el('div', className);
  for (const piece of notePieces(text)) line.append(piece.code ? el('code', '', piece.text) : piece.text);
  return line;
};

const drawGroup = (group) => {
  const box = el('div', group.running ? 'whats-new-release is-current' : 'whats-new-release');
  const head = el('div', 'whats-new-head');
  head.append(el('span', 'whats-new-version', `v${group.version}`));
  if (group.date) head.append(el('span', 'whats-new-date', group.date));
  if (group.running) head.append(el('span', 'whats-new-running', 'running'));
  box.append(head);
  if (group.lead) box.append(richText('whats-new-lead', group.lead));
  for (const entry of group.entries) {
    const item = el('div', 'whats-new-entry');
    if (entry.title) item.append(richText('whats-new-entry-title', entry.title));
    item.append(richText('whats-new-entry-body', entry.body));
    box.append(item);
  }
  return box;
};

export const drawWhatsNew = () => {
  const list = node('whatsNewList');
  const note = node('whatsNewNote');
  if (!list) return;
  const model = whatsNewModel(releaseNotesNow());
  if (note) note.textContent = model.note;
  if (!model.groups.length) {
    list.replaceChildren(el('div', 'whats-new-empty', EMPTY_LINE));
    return;
  }
  list.replaceChildren(...model.groups.map(drawGroup));
  const current = list.querySelector('.is-current');
  // Measured from the first group: both share the list's offset parent, whatever that is.
  const offset = current ? current.offsetTop - list.firstElementChild.offsetTop : 0;
  if (Number.isFinite(offset)) list.scrollTop = offset;
};

export const isWhatsNewOpen = () => Boolean(node('whatsNew')) && !node('whatsNew').hidden;

export const openWhatsNew = () => {
  const overlay = node('whatsNew');
  if (!overlay) return;
  if (isPaletteOpen()) closePalette();
  overlay.hidden = false;
  drawWhatsNew();
  markNotesSeen();
};

export const closeWhatsNew = () => closeOverlay(node('whatsNew'));

export const toggleWhatsNew = () => (isWhatsNewOpen() ? closeWhatsNew() : openWhatsNew());

let wired = false;

// Early in start-up: the panel's own controls; Escape and the backdrop close it through overlays.js.
export const wireWhatsNew = () => {
  const overlay = node('whatsNew');
  if (wired || !overlay) return;
  wired = true;
  overlay.addEventListener('overlay-closed', () => markNotesSeen());
  const check = node('whatsNewCheck');
  if (check) check.addEventListener('click', () => { runUpdateCheck(); });
  const close = node('whatsNewClose');
  if (close) close.addEventListener('click', () => closeWhatsNew());
};
