// The pages' only way to the native side: invoke sends a command and resolves with its answer or
// rejects with its error text; listen registers a handler for an event; ready tells the native
// side that events may come.
const native = window.webkit.messageHandlers.zoplin;
const handlers = new Map();

export async function invoke(cmd, args = {}) {
  const envelope = JSON.parse(await native.postMessage({ cmd, args }));
  if (envelope.ok) return envelope.value;
  throw new Error(envelope.error);
}

export function listen(event, handler) {
  if (!handlers.has(event)) handlers.set(event, new Set());
  handlers.get(event).add(handler);
  return Promise.resolve(() => handlers.get(event).delete(handler));
}

// Called by the native side for each event.
window.__emit = (event, payload) => {
  for (const handler of handlers.get(event) ?? []) {
    try {
      handler({ event, payload });
    } catch (e) {
      console.error(e);
    }
  }
  return true;
};

export function ready() {
  return native.postMessage({ ready: true });
}
