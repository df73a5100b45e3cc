// The overlay page in Chromium over the built bundle: modes and layout, card gestures by mouse and
// keyboard, strips with their timers, and hostile text drawn as text.
import { describe, expect, it } from "vitest";
import type { Json } from "../src/bridge/protocol";
import { browserSession, ShimPage, waitFor, type Answer } from "./harness";

const session = browserSession();
const skip = session.skip;

const card = (id: string, over: { [key: string]: Json } = {}): { [key: string]: Json } => ({
  id, type: "concept", deck_id: "gen_domain_security", front: `Front ${id}`, back: `Back ${id}`,
  source_url: null, category: null, ...over,
});

// A native side with settings and a queue of cards for "next".
function native(settings: { [key: string]: Json } = {}, nextCards: Json[] = []): Answer {
  return ({ cmd, args }) => {
    if (cmd === "get_settings") return settings;
    if (cmd === "get_current_card") return null;
    if (cmd === "card_action" && args["action"] === "next") return nextCards.shift() ?? null;
    return null;
  };
}

const open = (answer: Answer, clock = false) => {
  return session.open("overlay", answer, clock);
};
const mode = (p: ShimPage) => p.page.getAttribute("[data-testid=overlay]", "data-mode");

describe.skipIf(skip)("overlay page", () => {
  it("draws a shown card, reports its height, and the flip/next path sends its commands", async () => {
    const p = await open(native({}, [card("b", { type: "vocab", front: "comer", back: "to eat\nComo pan.\nI eat bread." })]));
    await p.emit("overlay:show", { card: card("a"), session_id: "s", wait_id: "w" });
    const el = p.page.getByTestId("card");
    await el.waitFor();
    expect(await p.page.getByTestId("card-chip").textContent()).toBe("Domain · Security");
    expect(await p.page.getByTestId("card-hint").textContent()).toBe("Tap to reveal");
    const box = await p.page.getByTestId("overlay").boundingBox();
    expect(box?.width).toBeLessThanOrEqual(320);
    await waitFor(() => p.commands("resize_overlay").length > 0);
    const reported = p.commands("resize_overlay").at(-1)?.args["height"];
    expect(reported).toBe(Math.ceil(box?.height ?? 0));
    await p.screenshot("overlay-card-front");

    await el.click();
    expect(await p.page.getByTestId("card-back").textContent()).toBe("Back a");
    expect(await p.page.getByTestId("card-hint").textContent()).toBe("Tap for next");
    await p.screenshot("overlay-card-back");
    await el.click();
    await p.page.locator("[data-card-id=b]").waitFor();
    expect(p.commands("card_action").map((c) => c.args["action"])).toEqual(["flip", "complete", "next"]);
    await p.page.getByTestId("card").click();
    expect(await p.page.getByTestId("card-meaning").textContent()).toBe("to eat");
    expect(await p.page.getByTestId("card-example-box").textContent()).toContain("I eat bread.");
    await p.screenshot("overlay-vocab-back");

    // Back to the first card: reviewing, previous inert, and nothing sent.
    const before = p.calls.length;
    await p.page.getByTestId("card-prev").click();
    expect(await p.page.getByTestId("card-reviewing").textContent()).toBe("Reviewing previous");
    expect(await p.page.getByTestId("card-prev").isDisabled()).toBe(true);
    expect(p.calls.slice(before).filter((c) => c.cmd === "card_action")).toEqual([]);

    await p.page.getByTestId("card-close").click();
    expect(p.commands("dismiss_overlay").at(-1)?.args).toEqual({ mode: "this_wait", cardId: "b" });
    expect(await mode(p)).toBe("hidden");
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it("a click on the greyed previous button of the first card records nothing and leaves the card as it is", async () => {
    const p = await open(native({}, [card("b")]));
    await p.emit("overlay:show", { card: card("a") });
    const prev = p.page.getByTestId("card-prev");
    expect(await prev.isDisabled()).toBe(true);
    // Where a person clicks: on the greyed glyph, unflipped and then flipped.
    for (const flipped of ["false", "true"]) {
      if (flipped === "true") await p.page.getByTestId("card").click();
      const before = p.calls.length;
      const box = await prev.boundingBox();
      if (!box) throw new Error("no previous button");
      await p.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await p.page.waitForTimeout(150);
      expect(await p.page.getAttribute("[data-testid=card]", "data-flipped"), flipped).toBe(flipped);
      expect(await p.page.getAttribute("[data-testid=card]", "data-card-id")).toBe("a");
      expect(p.calls.slice(before).filter((c) => c.cmd === "card_action"), flipped).toEqual([]);
    }
    await p.close();
  });

  it("wraps long words, terms and links inside the card in both themes, hyphenated in the card's language", async () => {
    const word = "Geschwindigkeitsbegrenzung";
    const term = "AbstractSingletonProxyFactoryBeanDefinitionRegistryPostProcessor";
    const link = "https://example.com/a/very/long/path/without/any/break/" + "x".repeat(80);
    const cases = [
      { name: "vocab-front", theme: "dark", over: { type: "vocab", front: word, back: `speed limit\nDie ${word} gilt.` } },
      { name: "vocab-back", theme: "light", flip: true, over: { type: "vocab", front: word, back: `${word}\n${word}${word}\n${term}` } },
      { name: "concept", theme: "light", over: { front: `${term} explained`, back: term } },
      { name: "news", theme: "dark", flip: true, over: { type: "news", front: link, back: `Read ${link}`, source_url: link, category: "tech" } },
    ];
    for (const c of cases) {
      const p = await open(native({ app_language: "german", theme: c.theme }));
      await p.emit("overlay:show", { card: card(c.name, c.over) });
      await p.page.getByTestId("card").waitFor();
      if (c.flip) await p.page.getByTestId("card").click();
      expect(await p.page.getAttribute("[data-testid=card]", "lang")).toBe("de-DE");
      const overflow = await p.page.evaluate(() => {
        const cardEl = document.querySelector("[data-testid=card]");
        if (!cardEl) return ["no card"];
        const edge = cardEl.getBoundingClientRect();
        const out: string[] = [];
        for (const el of [cardEl, ...cardEl.querySelectorAll("*")]) {
          const r = el.getBoundingClientRect();
          if (r.right > edge.right + 0.5 || r.left < edge.left - 0.5) out.push(`${el.tagName} ${String(r.left)}..${String(r.right)}`);
          if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible")
            out.push(`${el.tagName} scrolls ${String(el.scrollWidth)} > ${String(el.clientWidth)}`);
        }
        return out;
      });
      expect(overflow, c.name).toEqual([]);
      await p.screenshot(`overlay-long-${c.name}-${c.theme}`);
      await p.close();
    }
  });

  it("the refill line stands on the card's own surface in both themes; card and strips cast no shadow", async () => {
    for (const theme of ["dark", "light"]) {
      const p = await open(native({ theme }));
      await p.emit("overlay:show", { card: card("a") });
      await p.emit("wait:ended", { session_id: "s1", project: "web" });
      await p.page.getByTestId("card-next").click();
      await p.page.getByTestId("card-refilling").waitFor();
      const looks = await p.page.evaluate(() => {
        const style = (id: string) => {
          const el = document.querySelector(`[data-testid=${id}]`);
          return el ? getComputedStyle(el) : null;
        };
        return {
          refill: style("card-refilling")?.backgroundColor,
          card: style("card")?.backgroundColor,
          shadows: ["card", "ready-strip"].map((id) => style(id)?.boxShadow),
        };
      });
      expect(looks.refill, theme).toBe(looks.card);
      expect(looks.shadows, theme).toEqual(["none", "none"]);
      await p.screenshot(`overlay-refilling-${theme}`);
      await p.close();
    }
  });

  it("works from the keyboard: Enter flips, Space on Next asks for the next card", async () => {
    const p = await open(native({}, [card("b")]));
    await p.emit("overlay:show", { card: card("a") });
    await p.page.getByTestId("card").focus();
    await p.page.keyboard.press("Enter");
    expect(await p.page.getAttribute("[data-testid=card]", "data-flipped")).toBe("true");
    await p.page.getByTestId("card-next").focus();
    await p.page.keyboard.press("Space");
    await p.page.locator("[data-card-id=b]").waitFor();
    expect(p.commands("card_action").map((c) => c.args["action"])).toEqual(["flip", "complete", "next"]);
    await p.close();
  });

  it("a double click on Next consumes one card, not two", async () => {
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    const p = await open(async ({ cmd, args }) => {
      if (cmd === "card_action" && args["action"] === "next") {
        await held;
        return card(`n${String(p.commands("card_action").length)}`);
      }
      return cmd === "get_settings" ? {} : null;
    });
    await p.emit("overlay:show", { card: card("a") });
    await p.page.getByTestId("card-next").dblclick();
    release();
    await p.page.locator("[data-card-id^=n]").waitFor();
    expect(p.commands("card_action").map((c) => c.args["action"])).toEqual(["next"]);
    await p.close();
  });

  it("strips: one per session, gone 5 s after the last wait:ended, then the page closes itself", async () => {
    const p = await open(native({ app_language: "korean" }), true);
    // From here the page's time moves only with runFor.
    await p.page.clock.pauseAt(Date.now() + 1000);
    await p.emit("wait:ended", { session_id: "s1", project: "api" });
    await p.emit("agent:blocked", { session_id: "s2", project: null, message: "Claude needs your permission to use Bash" });
    await p.emit("agent:blocked", { session_id: "s3", project: null, message: "Claude is waiting for your input" });
    await p.page.getByTestId("ready-strip").waitFor();
    expect(await mode(p)).toBe("arrival");
    expect(await p.page.getByTestId("ready-line").textContent()).toBe("✅ api 완료");
    expect(await p.page.getByTestId("blocked-reason").textContent()).toBe("Allow Bash?");
    expect(await p.page.getByTestId("blocked-item").count()).toBe(1);
    await p.screenshot("overlay-strips");

    await p.page.getByTestId("blocked-go").click();
    expect(p.commands("focus_session").map((c) => c.args["sessionId"])).toEqual(["s2"]);
    await p.page.clock.runFor(4000);
    await p.emit("wait:ended", { session_id: "s1", project: "api" });
    await p.page.clock.runFor(4999);
    expect(await p.page.getByTestId("ready-strip").count()).toBe(1);
    await p.page.clock.runFor(1);
    expect(await p.page.getByTestId("ready-strip").count()).toBe(0);
    expect(p.commands("dismiss_overlay")).toEqual([]);
    await p.page.clock.runFor(220);
    await waitFor(() => p.commands("dismiss_overlay").length === 1);
    expect(p.commands("dismiss_overlay")[0]?.args).toEqual({ mode: "this_wait", cardId: null });
    expect(await mode(p)).toBe("hidden");
    await p.close();
  });

  it("a long name is cut in its strip while the line's own word stays; Korean breaks lines at spaces", async () => {
    const p = await open(native({ app_language: "english" }));
    await p.emit("wait:ended", { session_id: "s1", project: "a-project-whose-name-is-far-too-long-for-any-strip" });
    await p.page.getByTestId("ready-strip").waitFor();
    const drawn = await p.page.evaluate(() => {
      const name = document.querySelector("[data-testid=ready-name]");
      const line = document.querySelector("[data-testid=ready-line]");
      const go = document.querySelector("[data-testid=ready-go]");
      const word = line?.lastElementChild;
      if (!name || !line || !go || !word) return null;
      return {
        cut: name.scrollWidth > name.clientWidth,
        word: word.textContent,
        wordEnd: word.getBoundingClientRect().right,
        lineEnd: line.getBoundingClientRect().right,
        goStart: go.getBoundingClientRect().left,
      };
    });
    expect(drawn?.cut).toBe(true);
    expect(drawn?.word).toBe(" ready");
    expect(drawn?.wordEnd).toBeLessThanOrEqual((drawn?.lineEnd ?? 0) + 0.5);
    expect(drawn?.wordEnd).toBeLessThanOrEqual(drawn?.goStart ?? 0);
    await p.screenshot("overlay-strip-long-name");
    await p.close();

    const sentence = "Zoplin이 에이전트의 시작과 종료를 알 수 있도록 설정 파일에 훅을 추가했습니다. 기존 훅은 그대로 두었고 백업을 저장했습니다.";
    const k = await open(native({ app_language: "korean" }));
    await k.emit("overlay:show", { card: card("ko", { front: sentence }) });
    await k.page.getByTestId("card-front").waitFor();
    // Each word's boxes: a word drawn on two lines has two tops.
    const split = await k.page.evaluate(() => {
      const front = document.querySelector("[data-testid=card-front]");
      const text = front?.firstChild;
      if (!text || text.nodeType !== Node.TEXT_NODE) return ["no text"];
      const content = text.textContent ?? "";
      const out: string[] = [];
      const lines = new Set<number>();
      for (let start = 0; start < content.length; ) {
        const end = content.indexOf(" ", start) < 0 ? content.length : content.indexOf(" ", start);
        const range = document.createRange();
        range.setStart(text, start);
        range.setEnd(text, end);
        const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        if (tops.size > 1) out.push(content.slice(start, end));
        tops.forEach((t) => lines.add(t));
        start = end + 1;
      }
      if (lines.size < 2) out.push("the sentence fits one line: nothing tested");
      return out;
    });
    expect(split).toEqual([]);
    expect(await k.page.evaluate(() => document.documentElement.lang)).toBe("ko-KR");
    await k.screenshot("overlay-korean-card");
    await k.close();
  });

  it("puts the strips above the card in bottom corners and below it in top corners", async () => {
    for (const [position, above] of [["bottom_right", true], ["top_left", false]] as const) {
      const p = await open(native({ overlay_position: position, theme: "light" }));
      await p.emit("overlay:show", { card: card("a") });
      await p.emit("wait:ended", { session_id: "s1", project: "web" });
      await p.page.getByTestId("ready-strip").waitFor();
      const strip = await p.page.getByTestId("ready-strip").boundingBox();
      const cardBox = await p.page.getByTestId("card").boundingBox();
      expect((strip?.y ?? 0) < (cardBox?.y ?? 0), position).toBe(above);
      expect(await p.page.evaluate(() => document.documentElement.className)).toContain("light");
      await p.screenshot(`overlay-${position}-light`);
      await p.close();
    }
  });

  it("draws hostile card text, names and messages as text: no element, no handler, no link", async () => {
    const hostile = '<img src=x onerror="window.__pwned=1"><a href="javascript:window.__pwned=2">x</a>';
    const p = await open(native());
    await p.emit("overlay:show", {
      card: card("h", { type: "news", front: hostile, back: hostile, source_url: "javascript:window.__pwned=3", category: "<b>x</b>" }),
    });
    await p.emit("wait:ended", { session_id: "s1", project: hostile });
    await p.emit("agent:blocked", { session_id: "s2", project: hostile, message: hostile });
    await p.page.getByTestId("card").waitFor();
    expect(await p.page.getByTestId("card-front").textContent()).toBe(hostile);
    await p.page.getByTestId("card").click();
    expect(await p.page.getByTestId("card-back").textContent()).toBe(hostile);
    const found = await p.page.evaluate(() => ({
      pwned: (window as unknown as { __pwned?: number }).__pwned ?? null,
      made: document.querySelectorAll("#root img, #root a, #root b, #root [onerror], #root [href]").length,
      source: document.querySelector("[data-testid=news-source]") !== null,
    }));
    expect(found).toEqual({ pwned: null, made: 0, source: false });
    expect(await p.page.getByTestId("card-chip").textContent()).toBe("Daily News · news.<b>x</b>");
    await p.screenshot("overlay-hostile");
    expect(p.commands("open_external")).toEqual([]);
    await p.close();
  });

  it("a news card's source: publisher, Open with the checked address, Copy confirms", async () => {
    const p = await open(native());
    await p.page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await p.emit("overlay:show", {
      card: card("n", { type: "news", category: "tech", source_url: "https://www.bbc.co.uk/news/\nx" }),
    });
    await p.page.getByTestId("card").click();
    expect(await p.page.getByTestId("news-publisher").textContent()).toBe("BBC");
    await p.page.getByTestId("news-open").click();
    await waitFor(() => p.commands("open_external").length === 1);
    expect(p.commands("open_external")[0]?.args).toEqual({ url: "https://www.bbc.co.uk/news/x" });
    await p.page.getByTestId("news-copy").click();
    await p.page.getByText("Copied ✓").waitFor();
    expect(await p.page.evaluate(() => navigator.clipboard.readText())).toBe("https://www.bbc.co.uk/news/x");
    // The clicks stayed on their buttons: the card is still flipped.
    expect(await p.page.getAttribute("[data-testid=card]", "data-flipped")).toBe("true");
    await p.close();
  });
});
