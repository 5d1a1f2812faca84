// Values revealed in the dashboard's table, each with its own hide timer.
import { SvelteMap } from 'svelte/reactivity';

export class RevealedValues {
  readonly #values = new SvelteMap<string, string>();
  readonly #timers = new Map<string, ReturnType<typeof setTimeout>>();
  readonly #ms: number;
  #closed = false;

  constructor(ms: number) {
    this.#ms = ms;
  }

  get(uuid: string): string | undefined {
    return this.#values.get(uuid);
  }

  has(uuid: string): boolean {
    return this.#values.has(uuid);
  }

  /** Shows the value and (re)starts its timer, so it stays for the full time after the latest reveal. */
  show(uuid: string, value: string): void {
    if (this.#closed) return;
    this.#values.set(uuid, value);
    clearTimeout(this.#timers.get(uuid));
    this.#timers.set(
      uuid,
      setTimeout(() => this.hide(uuid), this.#ms),
    );
  }

  hide(uuid: string): void {
    clearTimeout(this.#timers.get(uuid));
    this.#timers.delete(uuid);
    this.#values.delete(uuid);
  }

  /** Drops every value and timer; later reveals are ignored (the view that showed them is gone). */
  close(): void {
    this.#closed = true;
    for (const uuid of [...this.#values.keys()]) this.hide(uuid);
    for (const timer of this.#timers.values()) clearTimeout(timer);
    this.#timers.clear();
  }

  get closed(): boolean {
    return this.#closed;
  }
}
