// The onboarding page in Chromium over the built bundle: the agents step in its states and its
// 5 s poll, the cards step's writes and the failed-write line, Skip and Start, a start whose
// settings cannot be read, and the header's language menu.
import { describe, expect, it } from "vitest";
import type { Json } from "../src/bridge/protocol";
import { browserSession, ShimPage, waitFor, type Call } from "./harness";

const session = browserSession();
const skip = session.skip;

type JsonObject = { [key: string]: Json };
const agent = (present: boolean, connected: boolean, taken_by_other = false) => ({ present, connected, taken_by_other });

class Native {
  state: JsonObject = { claude: agent(false, false), codex: agent(false, false), done: false };
  stored: JsonObject = { app_language: "english", lang_enabled: false, domain_enabled: false, news_enabled: false };
  answers: { [cmd: string]: (call: Call) => Json | Error | Promise<Json | Error> } = {};

  answer = (call: Call): Json | Error | Promise<Json | Error> => {
    const own = this.answers[call.cmd];
    if (own) return own(call);
    if (call.cmd === "get_onboarding_state") return this.state;
    if (call.cmd === "get_settings") return { ...this.stored };
    if (call.cmd === "set_setting" && typeof call.args["key"] === "string")
      this.stored[call.args["key"]] = call.args["value"] ?? null;
    return null;
  };
}

const open = (native: Native, clock = false) => session.open("onboarding", native.answer, clock);
const text = (p: ShimPage, id: string) => p.page.getByTestId(id).first().textContent();
const mark = (p: ShimPage, id: string) => p.page.getAttribute(`[data-testid="${id}"]`, "data-mark");
const drawn = (p: ShimPage) => p.page.locator('[data-testid=onboarding][data-drawn="true"]').waitFor();

describe.skipIf(skip)("onboarding page", () => {
  it("no agent: both rows off with their install commands and the manual steps; a connection shows within 5 s", async () => {
    const native = new Native();
    const p = await open(native, true);
    await drawn(p);
    expect(await text(p, "agents-heading")).toBe("No agent found yet");
    expect(await mark(p, "agent-claude")).toBe("off");
    expect(await text(p, "agent-claude-hint")).toBe("npm i -g @anthropic-ai/claude-code");
    expect(await text(p, "agent-codex-hint")).toBe("npm i -g @openai/codex");
    expect(await p.page.getByTestId("manual").count()).toBe(1);
    expect(await p.page.getByTestId("what-we-did").count()).toBe(0);
    await p.screenshot("onboarding-agents-none-dark");

    native.state = { ...native.state, claude: agent(true, true) };
    const polls = p.commands("get_onboarding_state").length;
    await p.page.clock.runFor(5000);
    await waitFor(() => p.commands("get_onboarding_state").length === polls + 1);
    await p.page.locator('[data-testid=agent-claude][data-mark="ok"]').waitFor();
    expect(await text(p, "agents-heading")).toBe("You're all set");
    // The settings are there, so the poll leaves them alone.
    expect(p.commands("get_settings").length).toBe(1);
    await p.close();
  });

  it("Claude Code connected and Codex's notify line taken: the what-we-did box and the warn mark", async () => {
    const native = new Native();
    native.state = { claude: agent(true, true), codex: agent(true, false, true), done: false };
    const p = await open(native);
    await drawn(p);
    expect(await mark(p, "agent-claude")).toBe("ok");
    expect(await text(p, "agent-claude-hint")).toBe("Connected");
    expect(await mark(p, "agent-codex")).toBe("warn");
    expect(await text(p, "agent-codex-hint")).toBe("Another tool uses its notify hook");
    expect(await p.page.getByTestId("what-we-did").count()).toBe(1);
    expect(await p.page.getByTestId("manual").count()).toBe(0);
    await p.screenshot("onboarding-agents-connected-dark");
    await p.page.evaluate(() => document.documentElement.classList.add("light"));
    await p.screenshot("onboarding-agents-connected-light");
    await p.close();
  });

  it("steps forward, writes the cards' settings, names a refused write, and Start finishes", async () => {
    const native = new Native();
    delete native.stored["learning_language"];
    native.answers["set_setting"] = ({ args }) => (args["key"] === "news_categories" ? new Error("database is locked") : null);
    const p = await open(native);
    await drawn(p);
    await p.page.getByTestId("continue").click();
    await p.page.getByTestId("step-cards").waitFor();
    expect(await p.page.locator('[data-testid=progress] [data-on="true"]').count()).toBe(2);

    await p.page.getByTestId("kind-vocab-switch").click();
    expect(await p.page.getByTestId("learning-language").inputValue()).toBe("spanish");
    expect(await p.page.getByTestId("learning-level").inputValue()).toBe("intermediate");
    await p.page.getByTestId("kind-concept-switch").click();
    await p.page.getByTestId("domain-security").click();
    await p.page.getByTestId("domain-ai_ml").click();
    await p.page.getByTestId("level-ai_ml").selectOption("advanced");
    await p.page.getByTestId("kind-news-switch").click();
    await p.page.getByTestId("news-tech").click();
    await p.page.getByTestId("failed-write").waitFor();
    expect(await text(p, "failed-write")).toBe("Could not save news_categories: database is locked");
    // The chip keeps the choice, and a later success leaves the line.
    expect(await text(p, "news-tech")).toBe("✓ Tech");
    await p.page.getByTestId("news-tech").click();
    await p.page.getByTestId("kind-news-switch").click();
    expect(await text(p, "failed-write")).toBe("Could not save news_categories: database is locked");
    const sent = p.commands("set_setting").map((c) => [c.args["key"], c.args["value"]]);
    expect(sent).toEqual([
      ["lang_enabled", true],
      ["domain_enabled", true],
      ["domain_topics", ["security"]],
      ["domain_topics", ["security", "ai_ml"]],
      ["domain_levels", { ai_ml: "advanced" }],
      ["news_enabled", true],
      ["news_categories", ["tech"]],
      ["news_categories", []],
      ["news_enabled", false],
    ]);
    await p.screenshot("onboarding-cards-dark");

    await p.page.getByTestId("continue").click();
    await p.page.getByTestId("step-ready").waitFor();
    expect(await p.page.getByTestId("skip").count()).toBe(0);
    expect(await text(p, "sample-card")).toContain("Domain · AI & ML");
    await p.screenshot("onboarding-ready-dark");
    await p.page.evaluate(() => document.documentElement.classList.add("light"));
    await p.screenshot("onboarding-ready-light");
    await p.page.getByTestId("start").click();
    await waitFor(() => p.commands("finish_onboarding").length === 1);
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it("Skip finishes; a refused finish shows on the failed-write line and the page stays", async () => {
    const native = new Native();
    native.answers["finish_onboarding"] = () => new Error("disk I/O error");
    const p = await open(native);
    await drawn(p);
    await p.page.getByTestId("skip").click();
    await p.page.getByTestId("failed-write").waitFor();
    expect(await text(p, "failed-write")).toBe("Could not save onboarding_done: disk I/O error");
    expect(await p.page.getAttribute("[data-testid=onboarding]", "data-step")).toBe("0");
    await p.close();
  });

  it("settings unreadable at start: the frame with Skip is drawn, and the poll fetches them again", async () => {
    const native = new Native();
    native.answers["get_settings"] = () => new Error("database is locked");
    let stateFails = true;
    native.answers["get_onboarding_state"] = () => (stateFails ? new Error("busy") : native.state);
    const p = await open(native, true);
    // Neither known: nothing to draw yet.
    expect(await p.page.getAttribute("[data-testid=onboarding]", "data-drawn")).toBe("false");
    stateFails = false;
    await p.page.clock.runFor(5000);
    await drawn(p);
    expect(await p.page.getByTestId("skip").isEnabled()).toBe(true);
    expect(await p.page.getByTestId("continue").isDisabled()).toBe(true);
    await waitFor(() => p.commands("get_settings").length === 2);

    delete native.answers["get_settings"];
    await p.page.clock.runFor(5000);
    await p.page.locator('[data-testid=continue]:not([disabled])').waitFor();
    const loads = p.commands("get_settings").length;
    await p.page.clock.runFor(5000);
    await waitFor(() => p.commands("get_onboarding_state").length >= 4);
    expect(p.commands("get_settings").length).toBe(loads);
    await p.close();
  });

  it("the header's language menu switches every text at once, before the write is answered", async () => {
    const native = new Native();
    let release: () => void = () => undefined;
    native.answers["set_setting"] = async () => {
      await new Promise<void>((r) => (release = r));
      return null;
    };
    const p = await open(native);
    await drawn(p);
    expect(await text(p, "skip")).toBe("Skip");
    await p.page.getByTestId("header-language").selectOption("korean");
    expect(await text(p, "skip")).not.toBe("Skip");
    expect(await text(p, "continue")).not.toBe("Continue");
    expect(await text(p, "agents-heading")).not.toBe("No agent found yet");
    expect(p.commands("set_setting")[0]?.args).toEqual({ key: "app_language", value: "korean" });
    release();
    await p.close();
  });
});
