import type { EntryView } from '../lib/types';

let counter = 0;

/** A record view with the vault's defaults; `over` sets the members a case is about. */
export function view(over: Partial<EntryView> = {}): EntryView {
  counter += 1;
  const hex = counter.toString(16).padStart(12, '0');
  return {
    uuid: `00000000-0000-4000-8000-${hex}`,
    id: `rec-${counter}`,
    name: `Record ${counter}`,
    type: 'other',
    provider: '-',
    projects: [],
    service: '',
    status: 'active',
    createdAt: null,
    expiresAt: null,
    locations: [],
    fingerprint: null,
    kdbxRef: null,
    rotation: [],
    backedUp: null,
    notes: null,
    hasValue: false,
    hasAttachment: false,
    attachmentName: null,
    ...over,
  };
}
