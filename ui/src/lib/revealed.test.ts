import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RevealedValues } from './revealed.svelte';

describe('revealed values', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('hide 12 s after the latest reveal', () => {
    const r = new RevealedValues(12000);
    r.show('u1', 'first');
    vi.advanceTimersByTime(8000);
    r.show('u1', 'second');
    vi.advanceTimersByTime(11999);
    expect(r.get('u1')).toBe('second');
    vi.advanceTimersByTime(1);
    expect(r.has('u1')).toBe(false);
  });

  it('hide one record early without touching another', () => {
    const r = new RevealedValues(12000);
    r.show('u1', 'a');
    r.show('u2', 'b');
    r.hide('u1');
    expect(r.has('u1')).toBe(false);
    vi.advanceTimersByTime(12000);
    expect(r.has('u2')).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('forget everything when closed and take no value afterwards', () => {
    const r = new RevealedValues(12000);
    r.show('u1', 'a');
    r.close();
    r.show('u2', 'late');
    expect(r.has('u1')).toBe(false);
    expect(r.has('u2')).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});
