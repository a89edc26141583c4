// The Discord card of the Marketplace: the user's own Discord application set up, authorised and
// disconnected, and the mute feature's state as the last status read says. The status is read at
// start-up and after each action on the card, never on its own.
import { failureText, isObject } from '../shared/helpers.js';
import { pageApi } from '../shared/page-api.js';
import { reading, setStatus } from './state.js';

export const DISCORD_PORTAL = 'https://discord.com/developers/applications';

export const discordStatus = () => reading('status').discord;

export const refreshDiscord = async () => {
  let status;
  try {
    status = await pageApi().discordStatus();
  } catch (error) {
    status = { error: failureText(error) };
  }
  setStatus('discord', status);
};

// The card's one part, in the order the conditions are tested.
export const discordPartState = (status) => {
  const known = isObject(status) ? status : {};
  if (known.hasClientId !== true || known.hasSecret !== true) return { text: 'not set up', cls: '', installed: false };
  if (known.authorized !== true) return { text: 'saved but not authorised', cls: '', installed: false };
  if (typeof known.error === 'string' && known.error !== '') return { text: known.error, cls: 'is-bad', installed: true };
  if (known.connected === true) {
    const user = typeof known.user === 'string' ? known.user : '';
    return { text: user ? `connected as ${user}` : 'connected', cls: 'is-live', installed: true };
  }
  return { text: 'ready — waiting for Discord to open', cls: '', installed: true };
};

// A rejected command is an answer like any other failure.
const answerOf = async (call) => {
  try {
    return await call();
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
};

// The machinery trims the fields already; the secret's null is what keeps the stored one.
export const discordSave = (values) => {
  const text = (value) => (typeof value === 'string' ? value.trim() : '');
  const secret = text(values && values.clientSecret);
  return pageApi().discordConfigure(text(values && values.clientId), secret === '' ? null : secret);
};

export const discordIntegration = {
  id: 'discord-mute',
  name: 'Discord',
  category: 'system',
  author: 'Corvanta',
  description: 'Mutes you in Discord while you are dictating with Wispr Flow, so you never talk over anyone mid-sentence. '
    + 'Set it up once and it works whenever Corvanta is running.',
  grants: [
    'Connects to your Discord desktop app, as an application you create and approve yourself.',
    'Can mute and unmute you, and nothing else — not your messages, not your calls, and nothing about anybody else in them.',
    'Your Discord details are encrypted on this machine and are never sent anywhere.',
  ],
  where: 'Add the Discord mute plugin to see your mic status in the top bar.',
  supported: () => {
    const status = discordStatus();
    return !(isObject(status) && status.storage === false);
  },
  verbs: { install: 'Authorise in Discord', remove: 'Disconnect', busy: 'Waiting for Discord…' },
  setup: {
    note: "A one-time setup on Discord's own site. It takes about two minutes.",
    steps: [
      'On the page that opens, press New Application and give it any name — only you will see it.',
      'Choose OAuth2 in the sidebar. Under Redirects add http://localhost, then Save Changes.',
      'Copy the Client ID from that page, and press Reset Secret to get a Client Secret.',
      'Paste both below and press Save.',
      'Press Authorise in Discord. A prompt appears in the Discord app itself — approve it, and you are done.',
      // The endpoint refuses callers without the token, so the tools that call it need to know where it is.
      'Dictation tools then call http://127.0.0.1:7900/mute and /unmute with the header '
        + '"Authorization: Bearer <token>", the token being the text of the file mute-token in Corvanta\'s settings folder.',
    ],
    link: { label: 'Open the developer portal', url: DISCORD_PORTAL },
    fields: [
      {
        key: 'clientId',
        label: 'Client id',
        value: () => {
          const status = discordStatus();
          return isObject(status) && typeof status.clientId === 'string' ? status.clientId : '';
        },
        placeholder: '1234567890123456789',
        help: 'From the portal page above. Clearing this switches the whole thing off again.',
      },
      {
        key: 'clientSecret',
        label: 'Client secret',
        secret: true,
        stored: () => {
          const status = discordStatus();
          return isObject(status) && status.hasSecret === true;
        },
        placeholder: 'paste it once',
        help: 'Encrypted as soon as you save it, and never shown again. Leave blank to keep the one already saved.',
      },
    ],
    save: discordSave,
  },
  parts: [
    {
      key: 'discord',
      label: 'Discord',
      state: () => discordPartState(discordStatus()),
      install: () => answerOf(() => pageApi().discordConnect()),
      uninstall: () => answerOf(() => pageApi().discordDisconnect()),
    },
  ],
  refresh: refreshDiscord,
  // The status is read at start-up and after the card's own actions, not when the Marketplace opens.
  refreshesOnOpen: false,
};
