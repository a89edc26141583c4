// The loopback media endpoint in the real dashboard: the page sends video and sound there and
// pictures to the asset scheme, its policy lets the player reach the endpoint, the endpoint
// refuses what is not in the scope and any request a browser makes with an Origin or another
// Host, browser tiles never reach its port, and none of its requests reach the log.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { stepSession } from './harness.mjs';

const get = (url, headers = {}) => new Promise((resolve, reject) => {
  const request = http.get(url, { headers }, (response) => {
    response.resume();
    response.on('end', () => resolve(response.statusCode));
  });
  request.on('error', reject);
});

test('video goes to the media endpoint, which the page may load from and nothing else may use', async () => {
  const { app, next } = stepSession(`async () => {
    const c = window.corvanta;
    const states = [];
    c.onBrowserState((state) => states.push(state));
    const clip = c.mediaUrl('/nowhere/clip.mp4');
    const picture = c.mediaUrl('/nowhere/shot.png');
    // A player pointed at the endpoint: the policy lets it go there, and the endpoint, which has
    // no such file in its scope, answers 404.
    const outcome = await new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation',
        (event) => resolve('violation of ' + event.violatedDirective), { once: true });
      const video = document.createElement('video');
      video.addEventListener('error', () => resolve('error ' + (video.error && video.error.code)), { once: true });
      video.src = clip + '?v=1712345678901';
      document.body.append(video);
    });
    const port = new URL(clip).port;
    await c.browserOpen('browser-media-port', { x: 300, y: 200, width: 300, height: 200, visible: true });
    await c.browserNavigate('browser-media-port', '127.0.0.1:' + port + '/');
    const blocked = await wait(() => states.find((s) => s.label === 'browser-media-port' && 'blocked' in s), 'the refusal');
    await c.browserClose('browser-media-port');
    step('media', { clip, picture, outcome, blocked });
  }`, { settings: {} });
  try {
    const seen = await next('media');
    const address = /^http:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]{48})\/%2Fnowhere%2Fclip\.mp4$/.exec(seen.clip);
    assert.ok(address, seen.clip);
    const [, port, key] = address;
    assert.equal(seen.picture, 'asset://localhost/%2Fnowhere%2Fshot.png');
    assert.match(seen.outcome, /^error /);
    assert.deepEqual(seen.blocked, { label: 'browser-media-port', blocked: `http://127.0.0.1:${port}/` });

    assert.equal(await get(seen.clip), 404);
    assert.equal(await get(seen.clip, { Origin: 'http://evil.test' }), 403);
    assert.equal(await get(seen.clip, { Host: `localhost:${port}` }), 403);
    assert.equal(await get(seen.clip.replace(key, '0'.repeat(48))), 404);

    assert.match(app.stderr, new RegExp(`media endpoint listening on 127\\.0\\.0\\.1:${port}\\b`));
    // The page's own report carries the address; nothing the dashboard logs does.
    const logged = app.stderr.split('\n').filter((line) => !line.includes('E2E-STEP')).join('\n');
    assert.ok(!logged.includes(key), 'the key is never logged');
    assert.ok(!logged.includes('nowhere'), 'no request is logged');
  } finally {
    await app.stop();
  }
});
