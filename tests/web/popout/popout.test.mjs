// The popped-out terminal window's page: its entry module, as popout.html loads it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { entryOf, fakeDocument, fakeHost, runPage, settle } from '../page-host.mjs';

test('the page marks itself with its window\'s popout token and follows the theme', async () => {
  for (const [label, token] of [['popout-7', 'popout-7'], ['main', '']]) {
    const fake = fakeHost({ label, answer: (name) => (name === 'customize_state' ? { terminal: {} } : null) });
    const { document } = fakeDocument();
    await runPage([entryOf('popout.html')], { host: fake.host, document });
    await settle();
    assert.deepEqual({ ...document.documentElement.dataset }, { popout: token, ready: 'true' }, label);
    assert.deepEqual(fake.listens, ['customize:changed']);
    assert.deepEqual(fake.calls.map((call) => call.name), ['customize_state']);
  }
});
