// Plugin assets in the real dashboard: a plugin opens a clip from its own folder and writes a
// picture; the page draws the picture through the plugin-asset scheme and plays the clip from the
// loopback media endpoint, until the plugin closes its handle.
import test from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, statSync } from 'node:fs';
import path from 'node:path';
import { freshEnv, inPage } from './harness.mjs';

const fixture = path.resolve(import.meta.dirname, '../fixtures/plugins/assets/asset-show');

test('a plugin\'s picture loads from the scheme and its clip plays from the media endpoint until closed', async () => {
  const fresh = freshEnv();
  cpSync(fixture, path.join(fresh.appdata, 'plugins', 'asset-show'), { recursive: true });

  const { result } = await inPage(`async (report) => {
    const api = window.corvanta;
    // The shell's own address forms: the page's resolver for handles is not this test's concern.
    const shell = window.__CORVANTA__;
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const events = [];
    api.onPluginEvent((event) => events.push(event));
    let view;
    for (let i = 0; i < patience(400) && !(view && view.tree); i++) {
      view = (await api.pluginList()).views['asset-show'];
      if (!(view && view.tree)) await sleep(50);
    }
    const text = (id) => view.tree.children.find((node) => node.id === id).text;
    const clip = text('clip');
    const dot = text('dot');

    const picture = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
      img.onerror = () => resolve('error');
      setTimeout(() => resolve('timeout'), patience(10000));
      img.src = src;
    });
    const endpoint = new URL(shell.mediaEndpoint);
    const clipUrl = endpoint.origin + '/' + clip + '?k=' + endpoint.pathname.slice(1);
    const play = (src) => new Promise((resolve) => {
      const video = document.createElement('video');
      video.muted = true;
      video.preload = 'metadata';
      video.addEventListener('loadedmetadata', () => resolve({ width: video.videoWidth, height: video.videoHeight, duration: video.duration }));
      video.addEventListener('error', () => resolve('error ' + (video.error && video.error.code)));
      setTimeout(() => resolve('timeout'), patience(20000));
      document.body.appendChild(video);
      video.src = src;
    });

    const drawn = await picture(shell.pluginAssetUrl(dot));
    const never = await picture(shell.pluginAssetUrl('0123456789abcdef01234567'));
    const malformed = await picture('plugin-asset://localhost/%zz');
    const played = await play(clipUrl);
    const keyless = await play(endpoint.origin + '/' + clip + '?k=' + '0'.repeat(48));

    await api.pluginAction('asset-show', { id: 'close', value: clip });
    let closed;
    for (let i = 0; i < patience(200) && !closed; i++) {
      closed = events.find((event) => event.type === 'patch' && event.patches.id === 'clip');
      if (!closed) await sleep(50);
    }
    const afterClose = await play(clipUrl + '&again=1');
    report({
      clip, dot, listed: text('listed'), outside: text('outside'),
      drawn, never, malformed, played, keyless, closed: closed && closed.patches.text, afterClose,
    });
  }`, { reuse: fresh, timeoutMs: 90000 });

  assert.match(result.clip, /^[0-9a-f]{24}$/, JSON.stringify(result));
  assert.match(result.dot, /^[0-9a-f]{24}$/);
  const bytes = statSync(path.join(fixture, 'media', 'ball.webm')).size;
  assert.equal(result.listed, `media/ball.webm=video/webm=${bytes}`);
  assert.equal(result.outside, 'assets: "../asset-show/media/ball.webm" must be inside the plugin\'s folder');

  assert.deepEqual(result.drawn, { width: 2, height: 1 });
  assert.equal(result.never, 'error');
  assert.equal(result.malformed, 'error');
  assert.equal(typeof result.played, 'object', JSON.stringify(result.played));
  assert.deepEqual([result.played.width, result.played.height], [64, 48]);
  assert.ok(result.played.duration > 1.5 && result.played.duration < 2.5, JSON.stringify(result.played));
  assert.match(result.keyless, /^error/);
  assert.equal(result.closed, 'true');
  assert.match(result.afterClose, /^error/);
});
