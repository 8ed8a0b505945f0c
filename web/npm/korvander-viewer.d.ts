// <korvander-viewer>'s types, for a site written in TypeScript. korvander-viewer.js is a classic
// script: loading it (a script element, or `import 'korvander-viewer'` in a bundle) defines the
// element and gives nothing else, no global and no export. So the class is a type only, reached
// through the DOM:
//
//   import type { KorvanderViewer } from 'korvander-viewer';
//   const viewer = document.querySelector('korvander-viewer');  // KorvanderViewer | null
//   viewer?.addEventListener('error', (event) => console.log(event.detail.reason));
//
// Its attributes are read with getAttribute and set with setAttribute (or in the HTML): the
// element keeps no property for them.

/** What the element's `error` event says went wrong. */
export type KorvanderErrorKind = 'fetch' | 'refused' | 'modules' | 'policy';

export interface KorvanderProgressDetail {
  /** What it is doing, in words: "fetching ship.3ds", "loading the viewer", "converting ship.3ds: ...". */
  step: string;
  /** How far that step is, 0 to 1, or null where it is not known. */
  fraction: number | null;
}

export interface KorvanderLoadDetail {
  /** The model's name, null for the built-in sample. */
  model: string | null;
  /** The picture's name, null for the built-in one. */
  picture: string | null;
}

export interface KorvanderErrorDetail {
  /** Why, in the user's words: the same text the element shows in its box. */
  reason: string;
  kind: KorvanderErrorKind;
}

export interface KorvanderConsoleDetail {
  /** The viewer's console text, as the native viewer prints it. */
  text: string;
}

export interface KorvanderRecordingDetail {
  /** Whether a stopped run's GIF can be made now (recordingGif). */
  ready: boolean;
}

export interface KorvanderMessageDetail {
  /** What taking a file did, or why it was refused. */
  text: string;
  refused: boolean;
}

/** What take() and takeUrl() give once the files are shown or refused. */
export interface KorvanderTakeResult {
  text: string;
  refused: boolean;
}

/** A file to take: a File, or a Blob named with its path in a dropped folder. */
export type KorvanderFile = File | { name: string; file: Blob };

/** The attributes, as a framework's typed HTML may want them; every one is optional. */
export interface KorvanderViewerAttributes {
  /** A model's address relative to the document (.3ds, OBJ, PLY, STL, glTF/GLB, OFF, or a .kvx taken as it is). */
  model?: string;
  /** A picture's address relative to the document (PNG, JPEG, .scx). */
  picture?: string;
  /** "fit" (the default) or a whole number of CSS pixels a frame pixel. */
  scale?: string;
  /** Absent: turning until stopped; "run": the viewer's 1000-frame run; "explore": turned by hand. */
  mode?: 'run' | 'explore';
  /** With mode="run", go on past frame 1000. */
  loop?: boolean | '';
  /** "eager" (the default), or "lazy": nothing fetched until it nears the viewport. */
  loading?: 'eager' | 'lazy';
  /** An image shown until the first frame, and when a model fails. */
  poster?: string;
  /** The frame's accessible name. */
  alt?: string;
  /** The play / pause and stop buttons over the frame. */
  controls?: boolean | '';
  /** A folder of the page's own origin holding the module files. */
  modules?: string;
}

/** What the element's frames last reported. */
export interface KorvanderReport {
  running: boolean;
  /** Whether a frame has been presented. */
  presented: boolean;
  console: string | null;
  recordingReady: boolean;
  /** Counts the runs stopped with a recording. */
  recordingNumber: number;
  recordingName: string;
  /** Whether the paced run steps. */
  looping: boolean;
}

/** Where the frame shown stands. */
export interface KorvanderInspection {
  /** The frames presented so far. */
  presents: number;
  /** x | y << 10 | z << 20, with 1 << 30 while explore mode is paused; -1 before the first frame. */
  angles: number;
  frameNumber: number;
  modelName: string;
  recordingFrames: number;
  recordingNumber: number;
  running: boolean;
  /** The native importer's time limit, which the element's conversions keep. */
  timeLimitMs: number;
  pixels?: Uint8ClampedArray;
}

/** The viewer's module instance (createKorvander): its memory and its exported calls. */
export interface KorvanderModule {
  HEAPU8: Uint8Array;
  UTF8ToString(pointer: number): string;
  stringToUTF8(text: string, pointer: number, room: number): void;
  lengthBytesUTF8(text: string): number;
  [call: `_${string}`]: (...numbers: number[]) => number;
}

/** The element's events, each a CustomEvent with its detail. */
export interface KorvanderViewerEventMap extends Omit<HTMLElementEventMap, 'progress' | 'load' | 'error'> {
  progress: CustomEvent<KorvanderProgressDetail>;
  load: CustomEvent<KorvanderLoadDetail>;
  error: CustomEvent<KorvanderErrorDetail>;
  console: CustomEvent<KorvanderConsoleDetail>;
  recording: CustomEvent<KorvanderRecordingDetail>;
  message: CustomEvent<KorvanderMessageDetail>;
  ready: CustomEvent<null>;
}

declare class KorvanderViewer extends HTMLElement {
  /** The viewer's module instance where it runs on the page's main thread (a browser without OffscreenCanvas); null until it is made, and where it runs in the element's worker. */
  readonly module: KorvanderModule | null;
  /** What the frames last reported. */
  readonly report: KorvanderReport;
  /** Kept once the first run has started; refused when the element cannot start. */
  readonly ready: Promise<void>;
  /** The element's own canvas; where a worker draws on it, it gives no context: read it with framePixels. */
  readonly canvas: HTMLCanvasElement;
  /** Whether the site's pause (pause(), the play / pause button) holds it. */
  readonly paused: boolean;

  /** Starts the run again. */
  run(): void;
  /** The site's pause: the run waits where it is. */
  pause(): void;
  /** Goes on where pause() left it; a run that has stopped starts again. */
  resume(): void;
  /** Files given together: the first model, the others for its references, and a picture (a .kvx or .scx as it is); kept once taken or refused, the first frame of them shown at the next frame step. */
  take(files: File | FileList | ReadonlyArray<KorvanderFile>): Promise<KorvanderTakeResult>;
  /** A model or a picture at an address relative to the document, taken as a dropped file. */
  takeUrl(address: string): Promise<KorvanderTakeResult>;
  /** The stopped run's GIF, each pixel as scale x scale (default 1); throws with the reason when no run has stopped. */
  recordingGif(scale?: number): Promise<Uint8Array>;
  /** A keydown or keyup for the viewer (Esc stops the run; in explore mode the arrows and Space). */
  key(event: KeyboardEvent): void;
  /** The paced run stopped (for scripted runs). */
  stop(): void;
  /** One frame step without pacing; a promise of true while the viewer goes on, kept once the frame is on the canvas. */
  step(): Promise<boolean>;
  /** Where the frame shown stands, asked of the module where it runs; with `rows`, its first rows as the canvas holds them. */
  inspect(rows?: number): Promise<KorvanderInspection>;
  /** The module's bytes: the object image and picture shown, the frame's first `rows` rows as palette indexes, or the kept run's frames. */
  moduleBytes(which: 'objectImage' | 'picture' | 'indexes' | 'kept', rows?: number): Promise<Uint8Array>;
  /** The paced run resumed. */
  loop(): void;
  /** The first `rows` rows (default 256) of the frame as the canvas holds them, RGBA. */
  framePixels(rows?: number): Promise<Uint8ClampedArray>;
  /** The CSS side of the largest frame of whole device pixels that fits `room` CSS pixels. */
  sideFitting(room: number): number;

  addEventListener<K extends keyof KorvanderViewerEventMap>(type: K,
    listener: (this: KorvanderViewer, event: KorvanderViewerEventMap[K]) => unknown,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject,
    options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof KorvanderViewerEventMap>(type: K,
    listener: (this: KorvanderViewer, event: KorvanderViewerEventMap[K]) => unknown,
    options?: boolean | EventListenerOptions): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject,
    options?: boolean | EventListenerOptions): void;
}

export type { KorvanderViewer };

declare global {
  interface HTMLElementTagNameMap {
    'korvander-viewer': KorvanderViewer;
  }
}
