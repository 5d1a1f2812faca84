// The command side of the end-to-end run: the real headless driver (velkar-invoke), one request line
// at a time, or an in-memory stand-in with the same wire form.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

/** One long-lived velkar-invoke process; requests are queued so that only one line is in flight. */
export class InvokeBackend {
  #child;
  #lines;
  #queue = Promise.resolve();
  #waiting = null;
  #stderr = '';

  constructor(path, env) {
    this.#child = spawn(path, [], { stdio: ['pipe', 'pipe', 'pipe'], env });
    this.#child.stderr.on('data', (d) => (this.#stderr += d));
    this.#lines = createInterface({ input: this.#child.stdout });
    this.#lines.on('line', (line) => {
      const waiting = this.#waiting;
      this.#waiting = null;
      waiting?.resolve(line);
    });
    this.#child.on('exit', (code) => {
      this.#waiting?.reject(new Error(`velkar-invoke exited (${code}): ${this.#stderr}`));
      this.#waiting = null;
    });
  }

  /** Sends {"cmd","args"} and gives the parsed reply, {ok} or {err}. */
  call(cmd, args) {
    const run = () =>
      new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no reply to ${cmd} within 60 s`)), 60_000);
        this.#waiting = {
          resolve: (line) => {
            clearTimeout(timer);
            resolve(JSON.parse(line));
          },
          reject: (e) => {
            clearTimeout(timer);
            reject(e);
          },
        };
        this.#child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
      });
    const reply = this.#queue.then(run, run);
    this.#queue = reply.catch(() => {});
    return reply;
  }

  async close() {
    this.#child.stdin.end();
    await new Promise((resolve) => {
      if (this.#child.exitCode !== null) resolve();
      else this.#child.on('exit', resolve);
    });
  }
}
