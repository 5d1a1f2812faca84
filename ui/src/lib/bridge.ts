// The object the shell puts on the page before any of its scripts run (window.__VELKAR__).

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface NativeBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  dialog: {
    open(options: OpenDialogOptions): Promise<unknown>;
    save(options: SaveDialogOptions): Promise<unknown>;
    ask(message: string): Promise<boolean>;
  };
}

declare global {
  interface Window {
    __VELKAR__?: NativeBridge;
  }
}

const MISSING = "native buyruq kanali yo'q (sahifa Velkar oynasida ochilmagan)";

/** The shell's bridge; a page opened outside the program's window gets a rejected promise, not a crash. */
export function nativeBridge(): Promise<NativeBridge> {
  const bridge = window.__VELKAR__;
  return bridge ? Promise.resolve(bridge) : Promise.reject(MISSING);
}
