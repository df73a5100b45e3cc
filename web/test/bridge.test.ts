// The protocol module against a fake message handler: answers and rejections, the arguments each
// wrapper sends, events through window.__emit with unsubscribe, and payloads checked when read.
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { Json } from "../src/bridge/protocol";

type Sent = { [key: string]: Json };
const sent: Sent[] = [];
let reply: (message: Sent) => unknown = () => JSON.stringify({ ok: true, value: null });

let commands: typeof import("../src/bridge/commands");
let events: typeof import("../src/bridge/events");
let emit: (event: string, payload: Json) => boolean;

beforeAll(async () => {
  const fakeWindow = {
    webkit: {
      messageHandlers: {
        zoplin: {
          postMessage: (message: Sent) => {
            sent.push(message);
            return Promise.resolve(reply(message));
          },
        },
      },
    },
  } as unknown as Window;
  vi.stubGlobal("window", fakeWindow);
  commands = await import("../src/bridge/commands");
  events = await import("../src/bridge/events");
  const hook = fakeWindow.__emit;
  if (!hook) throw new Error("no __emit");
  emit = hook;
});

describe("commands", () => {
  it("sends each command with exactly its arguments", async () => {
    sent.length = 0;
    await commands.dismissOverlay("this_wait", null);
    await commands.dismissOverlay("dnd", "c1", 30);
    await commands.getStats().catch(() => undefined);
    await commands.cardAction("c1", "next");
    await commands.resizeOverlay(213);
    await commands.overlayPainted();
    expect(sent).toEqual([
      { cmd: "dismiss_overlay", args: { mode: "this_wait", cardId: null } },
      { cmd: "dismiss_overlay", args: { mode: "dnd", cardId: "c1", minutes: 30 } },
      { cmd: "get_stats", args: { range: "week" } },
      { cmd: "card_action", args: { cardId: "c1", action: "next" } },
      { cmd: "resize_overlay", args: { height: 213 } },
      { cmd: "overlay_painted", args: {} },
    ]);
  });

  it("resolves with the answer, rejects with the native error text or a malformed reply", async () => {
    reply = () => JSON.stringify({ ok: true, value: { theme: "light" } });
    expect(await commands.getSettings()).toEqual({ theme: "light" });
    reply = () => JSON.stringify({ ok: false, error: "Command get_settings not found" });
    await expect(commands.getSettings()).rejects.toThrow("Command get_settings not found");
    reply = () => "[1]";
    await expect(commands.getSettings()).rejects.toThrow("invalid reply");
    reply = () => JSON.stringify({ ok: true, value: "not a record" });
    await expect(commands.getHealth()).rejects.toThrow("unexpected answer to get_health");
  });

  it("reads a served card only when it has an id and a known kind", async () => {
    reply = () => JSON.stringify({ ok: true, value: { id: "x", type: "essay", front: "f" } });
    expect(await commands.getCurrentCard()).toBeNull();
    reply = () => JSON.stringify({ ok: true, value: { id: "x", type: "news", front: 3 } });
    expect(await commands.getCurrentCard()).toEqual({
      id: "x", type: "news", deck_id: "", front: "", back: "", source_url: null, category: null,
    });
  });
});

describe("events", () => {
  it("delivers payloads until unsubscribed; a throwing handler does not stop the others", async () => {
    const seen: string[] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await events.onWaitEnded(() => {
      throw new Error("boom");
    });
    const off = await events.onWaitEnded((p) => seen.push(`${p.session_id}/${String(p.project)}`));
    await events.onOverlayHide(() => seen.push("hide"));
    emit("wait:ended", { session_id: "s1", project: null });
    emit("overlay:hide", { mode: "this_wait" });
    emit("wait:ended", "garbage");
    off();
    emit("wait:ended", { session_id: "s2", project: "p" });
    expect(seen).toEqual(["s1/null", "hide", "/null"]);
    expect(errors).toHaveBeenCalledTimes(3);
    errors.mockRestore();
  });

  it("reads the show payload's card and sends the ready message", async () => {
    let card: unknown = "unset";
    await events.onOverlayShow((p) => (card = p.card));
    emit("overlay:show", { card: null, session_id: "s", wait_id: "w" });
    expect(card).toBeNull();
    sent.length = 0;
    reply = () => JSON.stringify({ ok: true, value: null });
    await events.ready();
    expect(sent).toEqual([{ ready: true }]);
  });
});
