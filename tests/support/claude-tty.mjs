// Runs the real interactive Claude Code CLI in a real pseudo-terminal (through pty-run.py) and
// keeps its screen in a headless xterm.js, so a test can type into it and wait for what it shows.
// The CLI draws a full-screen view with absolute cursor moves, and asks the terminal questions
// (device attributes, colours) at start: the emulator answers them as a real terminal would.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import xterm from '@xterm/xterm';
import { claudeBin } from './claude-config.mjs';
import { patience } from './patience.mjs';

const ptyRun = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pty-run.py');

export class ClaudeTty {
  constructor({ env, cwd, args = [], cols = 120, rows = 40, program = claudeBin }) {
    this.term = new xterm.Terminal({ cols, rows, allowProposedApi: true, scrollback: 0 });
    this.child = spawn('python3', [ptyRun, String(cols), String(rows), program, ...args],
                       { env, cwd, stdio: ['pipe', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.waiters = new Set();
    this.stderr = '';
    this.term.onData((reply) => this.write(reply));
    this.child.stdout.on('data', (chunk) => {
      this.term.write(chunk, () => { for (const waiter of this.waiters) waiter(); });
    });
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
  }

  // The screen as lines of text, trailing blanks trimmed.
  screen() {
    const buffer = this.term.buffer.active;
    const lines = [];
    for (let row = 0; row < this.term.rows; row++) {
      lines.push(buffer.getLine(buffer.viewportY + row)?.translateToString(true) ?? '');
    }
    return lines.join('\n');
  }

  waitForScreen(pattern, timeoutMs = 30000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        if (!pattern.test(this.screen())) return;
        clearTimeout(timer);
        this.waiters.delete(check);
        resolve();
      };
      const timer = setTimeout(() => {
        this.waiters.delete(check);
        reject(new Error(`the CLI did not show ${pattern} within ${patience(timeoutMs)} ms; the screen:\n${this.screen()}\n${this.stderr}`));
      }, patience(timeoutMs));
      this.waiters.add(check);
      check();
    });
  }

  write(data) {
    if (this.child.stdin.writable) this.child.stdin.write(data);
  }

  // Types a prompt, waits until the input line shows it (a return that arrives with the text
  // is taken as part of a paste, not as the submit) and presses return.
  async submit(text) {
    this.write(text);
    const escaped = text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    await this.waitForScreen(new RegExp(`❯\\s*${escaped}`));
    this.write('\r');
  }

  async stop(timeoutMs = 10000) {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), timeoutMs);
      await this.exited;
      clearTimeout(timer);
    }
    this.term.dispose();
    return this.exited;
  }
}
