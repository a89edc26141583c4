// The transcript of one chat: bubbles, tool cards, permission asks, the composer and the status
// line. It draws frames and reports the human's actions; the tile that hosts it owns the session.
// Everything the agent sends reaches the DOM as text, never as markup.
import { dragHasFiles } from '../shared/clipboard.js';
import { el, svgIcon } from '../shared/elements.js';
import { doc, has, isNumber, isObject, isText, textOf } from '../shared/helpers.js';

export const RESULT_PREVIEW = 4000;
export const MAX_BOX = 160;
export const TOOL_ICONS = Object.freeze({
  Bash: '›_', Read: '¶', Write: '✎', Edit: '✎', Glob: '⁂', Grep: '⌕', WebFetch: '⇩', WebSearch: '⌕', Task: '⚙',
});
const OTHER_ICON = '⚙';
const BOTTOM_SLACK = 40;
const HEADLINE_MAX = 80;
const PATH_KEYS = ['file_path', 'notebook_path', 'path'];
const TEXT_KEYS = ['command', 'pattern', 'url', 'query', 'description', 'prompt'];
const SAFE_LINK = /^(https?:|mailto:)/i;

// The first `count` characters of a text, counted in code points so that no pair is split, and
// whether anything was left over. Walks only as far as it needs: results can be megabytes.
const prefixOf = (text, count) => {
  let taken = 0;
  let at = 0;
  while (at < text.length && taken < count) {
    const code = text.charCodeAt(at);
    at += code >= 0xd800 && code <= 0xdbff && at + 1 < text.length ? 2 : 1;
    taken += 1;
  }
  return { head: text.slice(0, at), rest: text.slice(at) };
};
const charCount = (text) => {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
};

export const tokenText = (value) => {
  const n = isNumber(value) && value > 0 ? value : 0;
  if (n < 1000) return String(n);
  return `${(n / 1000).toFixed(n < 10000 ? 1 : 0)}k`;
};

export const resultPreview = (content) => {
  const text = textOf(content);
  const { head, rest } = prefixOf(text, RESULT_PREVIEW);
  return rest ? `${head}\n…${charCount(rest)} more characters` : head;
};

// The line a card is known by until an ask's summary replaces it.
export const toolHeadline = (input) => {
  if (!isObject(input)) return '';
  for (const key of PATH_KEYS) {
    const path = input[key];
    if (isText(path) && path) return path.split(/[\\/]/).filter(Boolean).pop() || '';
  }
  for (const key of TEXT_KEYS) {
    const value = input[key];
    if (!isText(value) || !value.trim()) continue;
    const line = value.trim().split('\n')[0].trimEnd();
    const { head, rest } = prefixOf(line, HEADLINE_MAX);
    return rest ? `${prefixOf(head, HEADLINE_MAX - 1).head}…` : head;
  }
  return '';
};

const inputText = (input) => {
  if (input === null || input === undefined) return '';
  if (isText(input)) return input;
  try { return JSON.stringify(input, null, 2); } catch { return String(input); }
};

// Settled text as markdown when the documents' renderer is on the page, else as it came.
const renderSettled = (bubble, text) => {
  const md = globalThis.CorvantaMd;
  bubble.classList.remove('md');
  if (md && typeof md.splitBlocks === 'function' && typeof md.renderBlock === 'function') {
    try {
      const nodes = [];
      for (const block of md.splitBlocks(text)) {
        const node = md.renderBlock(block, {});
        if (node) nodes.push(node);
      }
      for (const node of nodes) {
        const links = node.tagName === 'A' ? [node] : [];
        if (typeof node.querySelectorAll === 'function') links.push(...node.querySelectorAll('a'));
        for (const link of links) {
          const target = link.getAttribute('href');
          if (target !== null && !SAFE_LINK.test(target.trim())) link.removeAttribute('href');
        }
      }
      bubble.replaceChildren(...nodes);
      bubble.classList.add('md');
      return;
    } catch (error) {
      console.error('corvanta: chat markdown failed', error);
    }
  }
  bubble.textContent = text;
};

const readImage = (file) => new Promise((resolve) => {
  const Reader = globalThis.FileReader;
  if (typeof Reader !== 'function') { resolve(null); return; }
  const reader = new Reader();
  reader.onload = () => {
    const url = textOf(reader.result);
    const comma = url.indexOf(',');
    if (comma < 0) { resolve(null); return; }
    resolve({ name: textOf(file.name), mediaType: textOf(file.type) || 'image/png', base64: url.slice(comma + 1) });
  };
  reader.onerror = () => resolve(null);
  reader.readAsDataURL(file);
});

const isImageFile = (file) => Boolean(file) && textOf(file.type).startsWith('image/');

// Elements that take typed text: a keystroke meant for one must never land on Allow.
const isTyping = (node) => Boolean(node) && (node.tagName === 'TEXTAREA' || node.tagName === 'INPUT' || node.isContentEditable === true);

export const createChatView = (host, options) => {
  const given = isObject(options) ? options : {};
  const call = (name, ...args) => { if (typeof given[name] === 'function') given[name](...args); };

  const root = el('div', 'chat-view');
  const list = el('div', 'chat-list');
  const attached = el('div', 'chat-attached');
  attached.hidden = true;
  const composer = el('div', 'chat-composer');
  const input = el('textarea', 'chat-input');
  input.rows = 1;
  input.placeholder = 'Ask about this project…';
  input.spellcheck = false;
  const actions = el('div', 'chat-composer-actions');
  // The glyph stays the button's text; the mark drawn is the page's own, since many systems
  // have no font with the full-width plus.
  const attach = el('button', 'chat-attach');
  attach.append(svgIcon('plus'), el('span', 'chat-attach-glyph', '＋'));
  attach.type = 'button';
  attach.title = 'Attach an image';
  const send = el('button', 'chat-send', 'Send');
  send.type = 'button';
  const picker = el('input', 'chat-picker');
  picker.type = 'file';
  picker.accept = 'image/*';
  picker.multiple = true;
  picker.hidden = true;
  const status = el('div', 'chat-status');
  actions.append(attach, send);
  composer.append(input, actions, picker);
  root.append(list, attached, composer, status);
  host.append(root);

  const cards = new Map();
  let bubble = null;
  let pending = null;
  let busy = false;
  let asks = 0;
  let finished = false;
  let images = [];
  let cost = null;
  let rate = null;
  let gone = false;

  const atBottom = () => list.scrollTop + list.clientHeight >= list.scrollHeight - BOTTOM_SLACK;
  const toBottom = () => { list.scrollTop = list.scrollHeight; };

  const dropPending = () => {
    if (pending) pending.remove();
    pending = null;
  };
  const openBubble = () => {
    if (!bubble) {
      bubble = el('div', 'chat-bubble model');
      list.append(bubble);
    }
    return bubble;
  };

  const paintStatus = () => {
    const parts = [];
    if (cost) {
      const count = (key) => (isNumber(cost[key]) && cost[key] > 0 ? cost[key] : 0);
      parts.push(`${tokenText(count('inputTokens') + count('cacheReadTokens') + count('cacheWriteTokens'))} context`);
      parts.push(`$${(isNumber(cost.usd) ? cost.usd : 0).toFixed(4)}`);
    }
    if (rate && rate.status && rate.status !== 'allowed') parts.push(rate.status);
    status.textContent = parts.join('  ·  ');
  };

  const drawCard = (id, name, toolInput) => {
    const wrap = el('div', 'chat-card');
    const head = el('button', 'chat-card-head');
    head.type = 'button';
    const label = textOf(name);
    const summary = el('span', 'chat-card-headline', toolHeadline(toolInput));
    const state = el('span', 'chat-card-state', 'running');
    head.append(
      el('span', 'chat-card-icon', has(TOOL_ICONS, label) ? TOOL_ICONS[label] : OTHER_ICON),
      el('span', 'chat-card-name', label || 'Tool'),
      summary,
      state,
    );
    const body = el('div', 'chat-card-body');
    body.hidden = true;
    const shown = inputText(toolInput);
    if (shown) body.append(el('pre', 'chat-card-input', shown));
    const result = el('pre', 'chat-card-result');
    result.hidden = true;
    body.append(result);
    wrap.append(head, body);
    head.addEventListener('click', () => {
      body.hidden = !body.hidden;
      wrap.classList.toggle('open', !body.hidden);
    });
    list.append(wrap);
    const card = { wrap, summary, state, input: toolInput === undefined ? null : toolInput, result, body };
    if (id) cards.set(id, card);
    return card;
  };

  const showAsk = (card, f) => {
    const requestId = textOf(f.requestId);
    const box = el('div', 'chat-ask');
    const who = textOf(f.displayName) || textOf(f.toolName) || 'This tool';
    box.append(el('div', 'chat-ask-line', `${who} wants to run`));
    if (isText(f.blockedPath) && f.blockedPath) box.append(el('div', 'chat-ask-path', f.blockedPath));
    const row = el('div', 'chat-ask-buttons');
    let answered = false;
    const button = (cls, text, decision, suggestion) => {
      const node = el('button', cls, text);
      node.type = 'button';
      node.addEventListener('click', () => {
        if (answered) return;
        answered = true;
        const hadFocus = box.contains(doc() && doc().activeElement);
        box.remove();
        asks = Math.max(0, asks - 1);
        // A second ask on the same card keeps it marked until that one is answered too.
        if (!card.wrap.querySelector('.chat-ask')) card.wrap.classList.remove('asking');
        card.state.textContent = decision === 'deny' ? 'refused' : 'running';
        if (hadFocus && !gone) input.focus();
        call('onPermit', requestId, decision, suggestion);
      });
      row.append(node);
      return node;
    };
    const allow = button('chat-allow', 'Allow', 'allow', null);
    button('chat-deny', 'Deny', 'deny', null);
    for (const choice of Array.isArray(f.choices) ? f.choices : []) {
      if (!isObject(choice)) continue;
      button('chat-choice', textOf(choice.label), 'always', choice.payload === undefined ? null : choice.payload);
    }
    box.append(row);
    card.wrap.append(box);
    asks += 1;
    card.wrap.classList.add('asking');
    // Allow takes the focus only when no keystroke meant for a text box can land on it: never
    // from a composer holding a message, nor from a box elsewhere on the page.
    const active = doc() ? doc().activeElement : null;
    const ownEmptyBox = active === input && !input.value;
    if (ownEmptyBox || !isTyping(active)) allow.focus();
  };

  const apply = (f) => {
    switch (f.kind) {
      case 'delta':
        dropPending();
        openBubble().append(textOf(f.text));
        return;
      case 'toolDelta':
        if (!pending) {
          pending = el('div', 'chat-card pending', 'preparing a tool call…');
          list.append(pending);
        }
        return;
      case 'assistant': {
        dropPending();
        const text = textOf(f.text);
        if (text.trim()) {
          renderSettled(openBubble(), text);
        } else if (bubble && !bubble.textContent.trim()) {
          bubble.remove();
        }
        bubble = null;
        for (const tool of Array.isArray(f.tools) ? f.tools : []) {
          if (!isObject(tool)) continue;
          const id = textOf(tool.id);
          if (id && cards.has(id)) continue;
          drawCard(id, tool.name, tool.input);
        }
        return;
      }
      case 'toolResult': {
        const card = cards.get(textOf(f.toolUseId));
        if (!card) return;
        card.result.textContent = resultPreview(f.content);
        card.result.hidden = false;
        const failed = f.isError === true;
        card.wrap.classList.toggle('failed', failed);
        card.state.textContent = failed ? 'failed' : 'done';
        return;
      }
      case 'permission': {
        dropPending();
        const id = textOf(f.toolUseId);
        const card = (id && cards.get(id)) || drawCard(id, f.toolName, f.input);
        if (isText(f.summary) && f.summary) card.summary.textContent = f.summary;
        card.state.textContent = 'needs you';
        showAsk(card, f);
        return;
      }
      case 'done':
        finished = true;
        dropPending();
        bubble = null;
        setBusy(false);
        if (isObject(f.cost)) {
          cost = f.cost;
          paintStatus();
        }
        return;
      case 'rateLimit':
        rate = { window: textOf(f.window), status: textOf(f.status), resetsAt: isNumber(f.resetsAt) ? f.resetsAt : null };
        paintStatus();
        return;
      case 'ready':
        call('onReady', textOf(f.sessionId));
        return;
      default:
    }
  };

  const frame = (f) => {
    if (gone || !isObject(f) || !isText(f.kind)) return;
    const stick = atBottom();
    apply(f);
    if (stick || f.kind === 'permission') toBottom();
  };

  const note = (text, cls) => {
    if (gone) return;
    const line = el('div', 'chat-note', textOf(text));
    if (isText(cls) && cls) line.classList.add(...cls.split(/\s+/).filter(Boolean));
    list.append(line);
    toBottom();
  };

  function setBusy(on) {
    busy = Boolean(on);
    send.textContent = busy ? 'Stop' : 'Send';
    send.classList.toggle('stopping', busy);
    root.classList.toggle('busy', busy);
  }

  const resize = () => {
    const before = input.style.height;
    input.style.height = 'auto';
    const content = input.scrollHeight;
    if (!content) {
      input.style.height = before;
      return;
    }
    const view = doc() && doc().defaultView;
    const style = view && typeof view.getComputedStyle === 'function' ? view.getComputedStyle(input) : null;
    const px = (value) => (style ? parseFloat(style[value]) || 0 : 0);
    const wanted = content + px('borderTopWidth') + px('borderBottomWidth');
    // scrollHeight is rounded to a whole pixel: one line is the stylesheet's own height, so the
    // box stays exactly as high as the buttons beside it.
    if (wanted <= px('minHeight') + 1) {
      input.style.height = '';
      input.style.overflowY = '';
      return;
    }
    input.style.height = `${Math.min(MAX_BOX, wanted)}px`;
    input.style.overflowY = wanted > MAX_BOX ? 'auto' : 'hidden';
  };

  const paintAttached = () => {
    attached.replaceChildren();
    for (const image of images) {
      const chip = el('span', 'chat-image');
      const remove = el('button', 'chat-image-x', '×');
      remove.type = 'button';
      remove.title = 'Remove this image';
      remove.addEventListener('click', () => {
        images = images.filter((one) => one !== image);
        paintAttached();
      });
      chip.append(el('span', 'chat-image-name', image.name || 'image'), remove);
      attached.append(chip);
    }
    attached.hidden = images.length === 0;
  };

  const addFiles = async (files) => {
    for (const file of files) {
      if (!isImageFile(file)) continue;
      const image = await readImage(file);
      if (!image || gone) continue;
      images.push(image);
      paintAttached();
    }
  };

  const sendNow = () => {
    const text = input.value.trim();
    if (!text && !images.length) return;
    const taken = images;
    const mine = el('div', 'chat-bubble user');
    if (text) mine.append(el('div', 'chat-bubble-text', text));
    if (taken.length) {
      const thumbs = el('div', 'chat-thumbs');
      for (const image of taken) {
        const thumb = el('img', 'chat-thumb');
        thumb.alt = image.name || 'image';
        thumb.src = `data:${image.mediaType};base64,${image.base64}`;
        thumbs.append(thumb);
      }
      mine.append(thumbs);
    }
    list.append(mine);
    images = [];
    paintAttached();
    input.value = '';
    resize();
    bubble = null;
    setBusy(true);
    toBottom();
    call('onSend', text, taken);
  };

  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.shiftKey || event.isComposing) return;
    event.preventDefault();
    if (!busy) sendNow();
  });
  input.addEventListener('input', resize);
  root.addEventListener('paste', (event) => {
    const items = event.clipboardData && event.clipboardData.items ? Array.from(event.clipboardData.items) : [];
    const files = items.filter((item) => item && item.kind === 'file' && textOf(item.type).startsWith('image/'))
      .map((item) => item.getAsFile()).filter(Boolean);
    if (!files.length) return;
    event.preventDefault();
    addFiles(files);
  });
  send.addEventListener('click', () => {
    if (busy) call('onStop');
    else sendNow();
  });
  attach.addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    const files = picker.files ? Array.from(picker.files) : [];
    picker.value = '';
    addFiles(files);
  });

  // A dragged file is claimed here, so the grid under the tile does not open it as a tile too.
  const claim = (event) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  };
  root.addEventListener('dragover', (event) => {
    if (!dragHasFiles(event)) return;
    claim(event);
    root.classList.add('dropping');
  });
  root.addEventListener('dragleave', (event) => {
    if (!(event.relatedTarget && root.contains(event.relatedTarget))) root.classList.remove('dropping');
  });
  root.addEventListener('drop', (event) => {
    root.classList.remove('dropping');
    if (!dragHasFiles(event)) return;
    claim(event);
    addFiles(event.dataTransfer && event.dataTransfer.files ? Array.from(event.dataTransfer.files) : []);
  });
  // Links in the transcript never take the page anywhere.
  const holdLink = (event) => {
    const target = event.target;
    if (target && typeof target.closest === 'function' && target.closest('a')) event.preventDefault();
  };
  list.addEventListener('click', holdLink);
  list.addEventListener('auxclick', holdLink);

  return {
    root,
    frame,
    note,
    setBusy,
    focus: () => input.focus(),
    isBusy: () => busy,
    state: () => {
      if (asks > 0) return 'needs-you';
      if (busy) return 'working';
      return finished ? 'done' : 'idle';
    },
    destroy: () => {
      gone = true;
      cards.clear();
      root.remove();
    },
  };
};

export const CorvantaChat = Object.freeze({ createChatView });
