// The page's copy of the updater's status and of the release notes, and whether the notes hold
// news this user has not seen; the version button and the What's new panel repaint on a change.
import { isObject, textOf } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { persist, settings } from './state.js';

// The one state the host never sends: the page could not read the status at all.
export const FALLBACK_STATUS = Object.freeze({ state: 'disabled', current: '?', message: 'Update status unavailable.' });

let status = null;
let notes = null;
const listeners = [];

export const updateStatusNow = () => status;
export const releaseNotesNow = () => notes;

const changed = () => { for (const listener of listeners) listener(); };
export const onUpdateChange = (listener) => { listeners.push(listener); };

export const setUpdateStatus = (value) => {
  if (!isObject(value)) return;
  status = value;
  changed();
};

export const setReleaseNotes = (value) => {
  notes = isObject(value) ? value : null;
  changed();
};

export const hasNews = (given = notes, seen = settings().seenNotes) => isObject(given) && given.known === true
  && textOf(seen) !== textOf(given.current);

// Opening the panel, and every way of closing it, stores the notes' version as seen.
export const markNotesSeen = () => {
  if (!hasNews()) return;
  persist({ seenNotes: textOf(notes.current) });
  changed();
};

// The answer is the status right after the check started; the events carry the rest.
export const runUpdateCheck = async () => {
  try {
    setUpdateStatus(await pageApi().updateCheck());
  } catch (error) {
    console.error('corvanta: update_check failed', error);
  }
};

// Start-up's two reads, neither waiting for the other.
export const readUpdateStatus = () => pageApi().updateStatus()
  .then((value) => setUpdateStatus(isObject(value) ? value : FALLBACK_STATUS), () => setUpdateStatus(FALLBACK_STATUS));

export const readReleaseNotes = () => pageApi().releaseNotes().then((value) => setReleaseNotes(value), () => setReleaseNotes(null));
