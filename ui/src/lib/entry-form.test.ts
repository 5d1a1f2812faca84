import { describe, expect, it } from 'vitest';
import { view } from '../test/fixtures';
import { attachmentLabel, buildInput, initialFields, type FormFields } from './entry-form';

const newForm = (over: Partial<FormFields> = {}): FormFields => ({ ...initialFields(null), name: 'New', ...over });

describe('initial fields', () => {
  it('of a new record', () => {
    expect(initialFields(null)).toEqual({
      name: '',
      type: 'other',
      provider: '',
      projects: '',
      service: '',
      status: 'active',
      created: '',
      expires: '',
      fingerprint: '',
      kdbxRef: '',
      notes: '',
      backedUpChoice: 'unset',
      locationRows: [{ where: '', note: '' }],
      valueText: '',
      changeValue: false,
    });
  });

  it('of a stored record, the vault default provider as an empty field', () => {
    const entry = view({
      name: 'GH',
      type: 'odd_type',
      provider: '-',
      projects: ['a', 'b'],
      createdAt: '2026-01-02',
      expiresAt: '2027-01-01',
      backedUp: false,
      locations: [{ where: 'S3' }, { where: 'disk', note: 'old' }],
      notes: 'n',
    });
    const f = initialFields(entry);
    expect(f).toMatchObject({
      name: 'GH',
      type: 'odd_type',
      provider: '',
      projects: 'a, b',
      created: '2026-01-02',
      expires: '2027-01-01',
      backedUpChoice: 'no',
      notes: 'n',
      locationRows: [
        { where: 'S3', note: '' },
        { where: 'disk', note: 'old' },
      ],
    });
    expect(initialFields(view({ backedUp: true })).backedUpChoice).toBe('yes');
    expect(initialFields(view({ provider: 'github' })).provider).toBe('github');
  });
});

describe('buildInput', () => {
  it('sends a minimal new record with defaults filled and optional members left out', () => {
    expect(buildInput(newForm({ name: '  New  ' }), null, null)).toStrictEqual({
      name: 'New',
      type: 'other',
      provider: '-',
      projects: [],
      service: '',
      status: 'active',
      locations: [],
      rotation: [],
    });
  });

  it('trims texts, splits projects and keeps their order and repeats', () => {
    const input = buildInput(
      newForm({
        provider: ' github ',
        projects: ' a, ,b ,, a,',
        service: '  ci  ',
        created: ' 2026-08-09 ',
        expires: '2027-01-01',
        fingerprint: ' SHA1 AB ',
        kdbxRef: ' Keystores/x ',
        notes: '  line  ',
        backedUpChoice: 'yes',
      }),
      null,
      null,
    );
    expect(input).toMatchObject({
      provider: 'github',
      projects: ['a', 'b', 'a'],
      service: 'ci',
      createdAt: '2026-08-09',
      expiresAt: '2027-01-01',
      fingerprint: 'SHA1 AB',
      kdbxRef: 'Keystores/x',
      notes: 'line',
      backedUp: true,
    });
    expect(buildInput(newForm({ backedUpChoice: 'no' }), null, null).backedUp).toBe(false);
    expect(buildInput(newForm({ created: '   ', notes: ' ' }), null, null)).not.toHaveProperty('createdAt');
  });

  it('drops location rows without a place and notes that are blank', () => {
    const input = buildInput(
      newForm({
        locationRows: [
          { where: '  ', note: 'orphan note' },
          { where: ' S3 ', note: '  ' },
          { where: 'disk', note: ' old ' },
        ],
      }),
      null,
      null,
    );
    expect(input.locations).toStrictEqual([{ where: 'S3' }, { where: 'disk', note: 'old' }]);
  });

  it.each([
    ['new record, empty value: none', null, { valueText: '' }, undefined],
    ['new record, spaces are a value', null, { valueText: '  ' }, '  '],
    ['edit without the checkbox keeps the stored value', 'edit', { valueText: 'typed', changeValue: false }, undefined],
    ['edit, checkbox and empty field keeps it', 'edit', { valueText: '', changeValue: true }, undefined],
    ['edit, checkbox and text replaces it', 'edit', { valueText: ' s3cr3t ', changeValue: true }, ' s3cr3t '],
  ] as const)('value: %s', (_label, mode, over, expected) => {
    const entry = mode === 'edit' ? view({ hasValue: true }) : null;
    const input = buildInput({ ...initialFields(entry), name: 'X', ...over }, entry, null);
    expect(input.value).toBe(expected);
    expect('value' in input).toBe(expected !== undefined);
  });

  it('carries the edited record id and its whole rotation history', () => {
    const rotation = [
      { date: '2025-01-01', reason: 'leak' },
      { date: '2025-06-01', reason: 'yearly' },
    ];
    const entry = view({ id: 'gh-ci-1a2b3c4d', rotation, type: 'weird', status: 'retired' });
    const input = buildInput(initialFields(entry), entry, null);
    expect(input.id).toBe('gh-ci-1a2b3c4d');
    expect(input.rotation).toStrictEqual(rotation);
    // Types and statuses outside the lists stay as they were.
    expect(input.type).toBe('weird');
    expect(input.status).toBe('retired');
    expect(buildInput(newForm(), null, null)).not.toHaveProperty('id');
  });

  it('sends a picked attachment only', () => {
    const picked = { name: 'up.jks', base64: 'AAE=' };
    expect(buildInput(newForm(), null, picked)).toMatchObject({ attachmentName: 'up.jks', attachmentBase64: 'AAE=' });
    expect(buildInput(newForm(), view({ hasAttachment: true }), null)).not.toHaveProperty('attachmentBase64');
  });
});

describe('attachment label', () => {
  it.each([
    [null, { name: 'b.bin', base64: '' }, 'yangi: b.bin'],
    [view({ hasAttachment: true, attachmentName: 'a.jks' }), null, 'joriy: a.jks'],
    [view({ hasAttachment: true, attachmentName: null }), null, 'joriy: biriktirma bor'],
    [view({ hasAttachment: false, attachmentName: 'stale' }), null, "yo'q"],
    [null, null, "yo'q"],
  ])('%#', (entry, picked, label) => {
    expect(attachmentLabel(entry, picked)).toBe(label);
  });
});
