// The entry editor's state and flows: pick an attachment, then add or update the record.
import { kdbxAddEntry, kdbxUpdateEntry, readFileBase64 } from './commands';
import {
  NAME_REQUIRED,
  attachmentLabel,
  buildInput,
  emptyLocationRow,
  initialFields,
  type FormFields,
  type PickedAttachment,
} from './entry-form';
import { openFileDialog } from './native';
import type { EntryInput, EntryView } from './types';

export class EditorModel {
  /** Taken once: later changes of the dashboard's record do not reach an open form. */
  readonly entry: EntryView | null;
  readonly isEdit: boolean;
  fields: FormFields = $state() as FormFields;
  pickedAttachment: PickedAttachment | null = $state(null);
  saving = $state(false);
  formError = $state('');

  readonly #onSaved: () => void;

  constructor(entry: EntryView | null, onSaved: () => void) {
    this.entry = entry ? structuredClone(entry) : null;
    this.isEdit = entry !== null;
    this.fields = initialFields(this.entry);
    this.#onSaved = onSaved;
  }

  get attachmentLabel(): string {
    return attachmentLabel(this.entry, this.pickedAttachment);
  }

  get showValueInput(): boolean {
    return !this.isEdit || this.fields.changeValue;
  }

  get showValueHint(): boolean {
    return this.isEdit && this.entry!.hasValue;
  }

  addLocationRow = () => {
    this.fields.locationRows.push(emptyLocationRow());
  };

  removeLocationRow = (index: number) => {
    this.fields.locationRows.splice(index, 1);
  };

  buildInput(): EntryInput {
    return buildInput($state.snapshot(this.fields) as FormFields, this.entry, $state.snapshot(this.pickedAttachment));
  }

  pickAttachment = async () => {
    this.formError = '';
    let path: unknown;
    try {
      path = await openFileDialog({ multiple: false, directory: false });
    } catch {
      return;
    }
    if (typeof path !== 'string') return;
    try {
      const [name, base64] = await readFileBase64(path);
      this.pickedAttachment = { name, base64 };
    } catch (e) {
      this.formError = String(e);
    }
  };

  saveEntry = async () => {
    if (this.fields.name.trim() === '') {
      this.formError = NAME_REQUIRED;
      return;
    }
    this.saving = true;
    this.formError = '';
    try {
      const input = this.buildInput();
      if (this.entry) await kdbxUpdateEntry(this.entry.uuid, input);
      else await kdbxAddEntry(input);
      this.fields.valueText = '';
      this.#onSaved();
    } catch (e) {
      this.formError = String(e);
    } finally {
      this.saving = false;
    }
  };
}
