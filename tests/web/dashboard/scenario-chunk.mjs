// Runs scenario chunks where the Studio plugin would: in the Studio stand-in's engine under Lua 5.4
// (scenario-chunk.lua), and through the check that keeps the plugin's Luau inside what both run.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const here = new URL('.', import.meta.url);
const engineDir = new URL('../../support/studio-harness/engine', here).pathname;
const subsetChecker = new URL('../../support/luau-subset.lua', here).pathname;
const driver = new URL('scenario-chunk.lua', here).pathname;
const lua = process.env.LUA || 'lua5.4';

// {ok, values} or {ok false, error}, and `after` (what the `after` code returned) when given.
export const runChunk = async (code, { setup, after } = {}) => {
  const output = execFileSync(lua, [driver, engineDir], {
    input: JSON.stringify({ code, setup, after }), encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'],
  });
  return JSON.parse(output.trim().split('\n').pop());
};

// The checker's refusals of the named texts ("name:line: what"), none when all are in the subset.
export const luauSubsetRefusals = (files) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'scenario-luau-'));
  try {
    const paths = Object.entries(files).map(([name, text]) => {
      const file = path.join(dir, name);
      writeFileSync(file, text);
      return file;
    });
    try {
      execFileSync(lua, [subsetChecker, ...paths], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
      return [];
    } catch (error) {
      return String(error.stdout || error.message).trim().split('\n').map((line) => line.replace(`${dir}/`, ''));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
};
