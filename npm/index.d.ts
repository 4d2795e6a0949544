// The types of velmora-flash-tools; each function's words are in index.js.

/** Bytes of a file, named after the value they are given as; or with a name of their own. */
export type Input = Uint8Array | ArrayBuffer | ArrayBufferView | { name: string; bytes: Uint8Array | ArrayBuffer };
/** A number, or text as the command line takes it ("0x10000000"). */
export type NumberValue = number | bigint | string;
export type ImageFormat = "bin" | "ihex" | "hex" | "srec";
export type InputFormat = "auto" | "raw" | "elf" | "ihex" | "srec";
/** A document as the command line's --json prints it. */
export type Document = Record<string, any>;

export class VelmoraError extends Error {
  /** The value it concerns, as the command line's option without dashes: "addr1", "output"; "" for none. */
  field: string;
  kind: "usage" | "malformed" | "no_data" | "too_large" | "read" | "memory" | "output";
  constructor(message: string, field?: string, kind?: string);
}

export interface ImageOptions {
  /** The output's name: its extension tells the format (.hex, .srec, ...) unless `format` is given. */
  output?: string;
  format?: ImageFormat;
  base?: NumberValue;
  inputFormat?: InputFormat;
}

export interface BuildValues extends ImageOptions {
  boot: Input;
  app1: Input;
  state1: NumberValue;
  addr1?: NumberValue;
  app2?: Input;
  state2?: NumberValue;
  addr2?: NumberValue;
}

export interface WrapOptions extends ImageOptions {
  params?: string | NumberValue[];
  noSwap?: boolean;
}

export interface SetOptions extends ImageOptions {
  state1?: NumberValue;
  state2?: NumberValue;
  force?: boolean;
}

export function build(values: BuildValues): Promise<Uint8Array>;
export function wrap(input: Input, options?: WrapOptions): Promise<Uint8Array>;
export function setStates(image: Input, options?: SetOptions): Promise<Uint8Array>;
export function info(files: Input | Input[], options?: { inputFormat?: InputFormat }): Promise<Document>;
export function diff(a: Input, b: Input, options?: { all?: boolean }): Promise<Document>;
export function map(
  image: Input,
  image2?: Input,
  options?: { output?: string; format?: "svg" | "html"; inputFormat?: InputFormat },
): Promise<Uint8Array>;
export function unpack(
  image: Input,
  options?: { dir?: string; force?: boolean },
): Promise<{ document: Document; parts: Record<string, Uint8Array> }>;
export function verify(
  released: Input,
  values: (Omit<BuildValues, "output"> | ({ input: Input } & Omit<WrapOptions, "output">)) & { inputFormat?: InputFormat },
): Promise<Document>;
