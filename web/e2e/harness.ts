// The browser tests' harness: the bundle served on loopback with the native side's security
// policy, Debian's Chromium through playwright-core (nothing downloaded), and a bridge shim that
// answers the page's commands from the test and records them.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import type { Json } from "../src/bridge/protocol";

export const CHROMIUM = process.env["ZOPLIN_CHROMIUM"] ?? "/usr/bin/chromium";
export const BUNDLE = process.env["ZOPLIN_PAGES_DIR"] ?? join(import.meta.dirname, "..", "dist");
export const ARTIFACTS = process.env["ZOPLIN_ARTIFACTS"] ?? join(import.meta.dirname, "..", "e2e-artifacts");

// The same policy the zoplin:// scheme sends.
const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
  "connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; " +
  "form-action 'none'; frame-ancestors 'none'";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

export function available(): string | null {
  if (!existsSync(CHROMIUM)) return `no browser at ${CHROMIUM} (scripts/bootstrap installs chromium)`;
  if (!existsSync(join(BUNDLE, "overlay.html"))) return `no bundle in ${BUNDLE}`;
  return null;
}

export function serveBundle(): Promise<{ server: Server; origin: string }> {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
    const file = join(BUNDLE, path);
    if (!file.startsWith(BUNDLE) || !existsSync(file) || path === "/") {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      "content-type": TYPES[extname(file)] ?? "application/octet-stream",
      "content-security-policy": CSP,
    });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as AddressInfo;
      resolve({ server, origin: `http://127.0.0.1:${String(port)}` });
    });
  });
}

export function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// The windows' sizes in the application (the overlay's panel is sized by its content).
const VIEWPORTS: Record<string, { width: number; height: number }> = {
  panel: { width: 560, height: 720 },
  onboarding: { width: 520, height: 660 },
};

export interface Call {
  cmd: string;
  args: { [key: string]: Json };
}
export type Answer = (call: Call) => Json | Error | Promise<Json | Error>;

// A page of the bundle with the shim in place of window.webkit; `answer` decides each reply.
export class ShimPage {
  calls: Call[] = [];
  problems: string[] = [];
  ready = false;

  constructor(
    readonly page: Page,
    public answer: Answer,
  ) {}

  // `clock`: the page's timers run only when the test advances them (page.clock.runFor).
  static async open(browser: Browser, origin: string, name: string, answer: Answer, clock = false) {
    const context = await browser.newContext({ viewport: VIEWPORTS[name] ?? { width: 320, height: 600 } });
    // A wait that does not end fails with its selector, well within the test's own time-out.
    context.setDefaultTimeout(8000);
    const page = await context.newPage();
    if (clock) await page.clock.install();
    const shim = new ShimPage(page, answer);
    page.on("console", (m) => {
      if (m.type() === "error" || m.type() === "warning") shim.problems.push(`${m.type()}: ${m.text()}`);
    });
    page.on("pageerror", (e) => shim.problems.push(`pageerror: ${e.message}`));
    await page.exposeFunction("__zoplinNative", async (message: { [key: string]: Json }) => {
      if (message["ready"] === true) {
        shim.ready = true;
        return JSON.stringify({ ok: true, value: null });
      }
      const cmd = message["cmd"];
      const call: Call = { cmd: typeof cmd === "string" ? cmd : "", args: (message["args"] ?? {}) as Call["args"] };
      shim.calls.push(call);
      const result = await shim.answer(call);
      return JSON.stringify(result instanceof Error ? { ok: false, error: result.message } : { ok: true, value: result });
    });
    await page.addInitScript(() => {
      const w = window as unknown as { __zoplinNative: (m: unknown) => Promise<string> };
      Object.defineProperty(window, "webkit", {
        value: { messageHandlers: { zoplin: { postMessage: (m: unknown) => w.__zoplinNative(m) } } },
      });
    });
    await page.goto(`${origin}/${name}.html`);
    // Each page's root carries its name as its test id.
    await page.waitForFunction((root) => document.querySelector(`[data-testid=${root}]`) !== null, name);
    await waitFor(() => shim.ready);
    return shim;
  }

  emit(event: string, payload: Json) {
    // As the native side does it: the payload travels as JSON text.
    const text = JSON.stringify(payload);
    return this.page.evaluate(({ e, t }) => window.__emit?.(e, JSON.parse(t) as Json), { e: event, t: text });
  }

  commands(name?: string) {
    return this.calls.filter((c) => name === undefined || c.cmd === name);
  }

  async screenshot(name: string, fullPage = false) {
    mkdirSync(ARTIFACTS, { recursive: true });
    await this.page.screenshot({ path: join(ARTIFACTS, `${name}.png`), fullPage });
  }

  close() {
    return this.page.context().close();
  }
}

export async function waitFor(done: () => boolean, ms = 5000) {
  const until = Date.now() + ms;
  while (!done()) {
    if (Date.now() > until) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 10));
  }
}

// One browser and one bundle server for a test file: `skip` says why there are none (then the
// file's tests are skipped); `open` gives a page of the bundle with the shim.
export function browserSession() {
  const skip = available();
  let browser: Browser | undefined;
  let server: Server | undefined;
  let origin = "";
  beforeAll(async () => {
    if (skip) return;
    ({ server, origin } = await serveBundle());
    browser = await launch();
  });
  afterAll(async () => {
    await browser?.close();
    server?.close();
  });
  return {
    skip,
    origin: () => origin,
    open(name: string, answer: Answer, clock = false) {
      if (!browser) throw new Error("no browser");
      return ShimPage.open(browser, origin, name, answer, clock);
    },
  };
}
