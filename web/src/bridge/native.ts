// The page runtime's link to the native side: commands through the WebKit message handler, events
// through the window.__emit hook the native side calls, and the ready message. Only the bridge
// modules import this file.
import type { Json } from "./protocol";

interface MessageHandler {
  postMessage(message: Json): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { zoplin?: MessageHandler } };
    __emit?: (event: string, payload: Json) => boolean;
  }
}

type Handler = (payload: Json) => void;

const handlers = new Map<string, Set<Handler>>();

function handler(): MessageHandler {
  const found = window.webkit?.messageHandlers?.zoplin;
  if (!found) throw new Error("native bridge unavailable");
  return found;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Sends one command; resolves with its answer, rejects with an Error holding the native error text.
export async function invoke(cmd: string, args: { [key: string]: Json } = {}): Promise<Json> {
  const reply = await handler().postMessage({ cmd, args });
  const envelope: unknown = typeof reply === "string" ? JSON.parse(reply) : reply;
  if (!isObject(envelope)) throw new Error("invalid reply");
  if (envelope["ok"] === true) return (envelope["value"] ?? null) as Json;
  throw new Error(typeof envelope["error"] === "string" ? envelope["error"] : "invalid reply");
}

// Registers a handler for an event; the promise gives the function that removes it again.
export function listen(event: string, fn: Handler): Promise<() => void> {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  // One registration per call, even when the same function is passed twice.
  const entry: Handler = (payload) => fn(payload);
  set.add(entry);
  return Promise.resolve(() => {
    handlers.get(event)?.delete(entry);
  });
}

// What the native side calls for each event; a failing handler does not stop the others.
window.__emit = (event, payload) => {
  for (const fn of [...(handlers.get(event) ?? [])]) {
    try {
      fn(payload);
    } catch (e) {
      console.error(e);
    }
  }
  return true;
};

// Tells the native side that the listeners are in place: queued events follow.
export async function ready(): Promise<void> {
  await handler().postMessage({ ready: true });
}
