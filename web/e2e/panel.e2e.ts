// The panel page in Chromium over the built bundle: each tab from a shim, the optimistic write and
// its rollback, reloads on focus and panel:view, the refused hook install, the health view's
// states, the remote set-up, About's update states, and the statistics and saved links.
import { describe, expect, it } from "vitest";
import { browserSession, ShimPage, waitFor } from "./harness";
import { PanelNative, STATS, type JsonObject } from "./panel_native";

const session = browserSession();
const skip = session.skip;

async function open(native: PanelNative) {
  const p = await session.open("panel", native.answer);
  await p.page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: session.origin() });
  return p;
}
const text = (p: ShimPage, id: string) => p.page.getByTestId(id).first().textContent();
const on = (p: ShimPage, id: string) => p.page.getAttribute(`[data-testid="${id}"]`, "data-on");
const writes = (p: ShimPage) => p.commands("set_setting").map((c) => [c.args["key"], c.args["value"]]);
const clipboard = (p: ShimPage) => p.page.evaluate(() => navigator.clipboard.readText());

describe.skipIf(skip)("panel page: settings", () => {
  it("draws the stored settings with their fallbacks, writing nothing on its own", async () => {
    const native = new PanelNative({
      enabled_sources: "claude_code", trigger_delay_sec: "soon", overlay_display: "main",
      overlay_position: "top_left", app_language: "klingon", domain_enabled: true,
      domain_topics: ["security"], news_enabled: false, lang_enabled: true, learning_language: "french",
      learning_level: "advanced",
    });
    const p = await open(native);
    await p.page.getByTestId("settings-view").waitFor();
    expect(await p.page.getByTestId("trigger-slider").inputValue()).toBe("0");
    expect(await text(p, "trigger-value")).toBe("0s");
    expect(await p.page.getByTestId("display-menu").inputValue()).toBe("2");
    expect(await p.page.getByTestId("position-menu").inputValue()).toBe("top_left");
    expect(await p.page.getByTestId("applang-menu").inputValue()).toBe("english");
    expect(await on(p, "source-claude_code")).toBe("true");
    expect(await on(p, "source-codex")).toBe("false");
    expect(await on(p, "autoupdate-switch")).toBe("true");
    expect(await text(p, "domain-security")).toBe("✓ Security");
    expect(await p.page.getByTestId("level-security").inputValue()).toBe("intermediate");
    expect(await p.page.getByTestId("news-ai_dev").count()).toBe(0);
    expect(await p.page.getByTestId("learning-level-advanced").getAttribute("data-chosen")).toBe("true");
    expect(await text(p, "hook-status-claude")).toBe("✓ Connected");
    expect(await text(p, "tab-settings")).toBe("Settings");
    expect(await p.page.getByTestId("tab-settings").getAttribute("data-selected")).toBe("true");
    expect(writes(p)).toEqual([]);
    await p.screenshot("panel-settings-dark", true);

    // Codex on: the non-list sources read as Claude Code alone, then Codex is appended.
    await p.page.getByTestId("source-codex").click();
    await waitFor(() => p.commands("set_source_hooks").length === 1);
    expect(writes(p)).toEqual([["enabled_sources", ["claude_code", "codex"]]]);
    expect(p.commands("set_source_hooks")[0]?.args).toEqual({ source: "codex", enabled: true });
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it("shows a change at once, writes it, and springs back to the stored value when refused", async () => {
    const native = new PanelNative({ theme: "dark", domain_enabled: true, domain_topics: ["product"] });
    let release: () => void = () => undefined;
    native.answers["set_setting"] = async ({ args }) => {
      await new Promise<void>((r) => (release = r));
      if (args["key"] === "domain_topics") return new Error("database is locked");
      native.stored[typeof args["key"] === "string" ? args["key"] : ""] = args["value"] ?? null;
      return null;
    };
    const p = await open(native);
    await p.page.getByTestId("theme-light").click();
    // Light before the native side has answered.
    expect(await p.page.evaluate(() => document.documentElement.classList.contains("light"))).toBe(true);
    release();
    await waitFor(() => native.stored["theme"] === "light");
    await p.screenshot("panel-settings-light", true);

    const loadsBefore = p.commands("get_settings").length;
    await p.page.getByTestId("domain-security").click();
    expect(await text(p, "domain-security")).toBe("✓ Security");
    expect(p.commands("set_setting").at(-1)?.args).toEqual({ key: "domain_topics", value: ["product", "security"] });
    release();
    await waitFor(() => p.commands("get_settings").length > loadsBefore);
    await p.page.locator('[data-testid="domain-security"][data-chosen="false"]').waitFor();
    expect(await text(p, "domain-product")).toBe("✓ Product Management");
    await p.close();
  });

  it("shows stored topics it does not offer as removable chips and writes only offered ones", async () => {
    const native = new PanelNative({
      domain_enabled: true, news_enabled: true, domain_topics: ["not_a_domain", "security"],
      domain_levels: { not_a_domain: "advanced", security: "expert", product: "beginner" },
      news_categories: ["sports", "tech"],
    });
    const p = await open(native);
    await p.page.getByTestId("settings-view").waitFor();
    expect(await text(p, "domain-unoffered-not_a_domain")).toBe("not_a_domain ✕");
    expect(await text(p, "news-unoffered-sports")).toBe("sports ✕");
    expect(await p.page.getByTestId("level-not_a_domain").count()).toBe(0);
    expect(await p.page.getByText("domain.not_a_domain").count()).toBe(0);
    expect(await text(p, "domain-security")).toBe("✓ Security");

    await p.page.getByTestId("domain-product").click();
    await p.page.getByTestId("level-security").selectOption("advanced");
    await p.page.getByTestId("news-unoffered-sports").click();
    await waitFor(() => writes(p).length === 3);
    expect(writes(p)).toEqual([
      ["domain_topics", ["security", "product"]],
      ["domain_levels", { product: "beginner", security: "advanced" }],
      ["news_categories", ["tech"]],
    ]);
    await p.page.getByTestId("domain-unoffered-not_a_domain").waitFor({ state: "detached" });
    expect(p.problems).toEqual([]);
    await p.close();
  });

  it("reloads the settings when the window gains focus, and panel:view selects its tab", async () => {
    const native = new PanelNative({ trigger_delay_sec: 2 });
    const p = await open(native);
    await p.page.getByTestId("settings-view").waitFor();
    native.stored["trigger_delay_sec"] = 11;
    await p.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await p.page.locator('[data-testid="trigger-value"]:text-is("11s")').waitFor();

    await p.emit("panel:view", { view: "saved" });
    await p.page.getByTestId("saved-empty").waitFor();
    expect(await p.page.getByTestId("tab-saved").getAttribute("data-selected")).toBe("true");
    await p.emit("panel:view", { view: "history" });
    await p.page.getByTestId("settings-view").waitFor();
    for (const tab of ["settings", "stats", "saved"])
      expect(await p.page.getByTestId(`tab-${tab}`).getAttribute("data-selected")).toBe("false");
    await p.close();
  });

  it("a refused hook install shows the reason under its row and puts the switch back", async () => {
    const native = new PanelNative({ enabled_sources: ["claude_code"] });
    native.answers["set_source_hooks"] = () => new Error("~/.claude/settings.json: not valid JSON");
    let status = { claude: true, codex: false };
    native.answers["get_hook_status"] = () => status;
    const p = await open(native);
    await p.page.getByTestId("source-claude_code").click();
    await p.page.getByTestId("hook-error-claude").waitFor();
    expect(await text(p, "hook-error-claude")).toBe("~/.claude/settings.json: not valid JSON");
    expect(await on(p, "source-claude_code")).toBe("true");
    expect(native.stored["enabled_sources"]).toEqual(["claude_code"]);
    expect(writes(p)).toEqual([["enabled_sources", []], ["enabled_sources", ["claude_code"]]]);

    // A later change that works clears the reason, and the status is read again.
    native.answers["set_source_hooks"] = () => null;
    status = { claude: false, codex: false };
    await p.page.getByTestId("source-claude_code").click();
    await p.page.locator('[data-testid="hook-status-claude"]:has-text("Not connected")').waitFor();
    expect(await p.page.getByTestId("hook-error-claude").count()).toBe(0);
    expect(await on(p, "source-claude_code")).toBe("false");
    await p.close();
  });
});

describe.skipIf(skip)("panel page: health, remote set-up and About", () => {
  const healthy = { daemon_error: null, generation_error: null, hook_error: null, update_error: null, no_sessions_yet: false };

  it.each([
    ["x509: certificate signed by UnknownIssuer", "health-gen-hint", "Your network is inspecting HTTPS"],
    ["dial tcp: i/o timeout", "health-gen-hint", "could not reach"],
    ["{\"error\":\"quota exceeded\"}", "health-gen-raw", "{\"error\":\"quota exceeded\"}"],
  ])("a generation error %j shows its hint and raw text", async (error, id, expected) => {
    const native = new PanelNative();
    native.answers["get_health"] = () => ({ ...healthy, generation_error: error });
    const p = await open(native);
    await p.page.getByTestId("health-gen").waitFor();
    expect(await text(p, id)).toContain(expected);
    expect(await text(p, "health-gen-raw")).toBe(error);
    if (id === "health-gen-raw") expect(await p.page.getByTestId("health-gen-hint").count()).toBe(0);
    await p.close();
  });

  it("daemon, hook and no-session lines, diagnostics copied or the failure named; health unreadable or fine shows nothing", async () => {
    const native = new PanelNative();
    native.answers["get_health"] = () => ({
      ...healthy,
      daemon_error: "bind: address in use",
      hook_error: "EACCES",
      update_error: "1.5.0 rolled back to 1.4.2: it did not come up in its first 2 starts",
      no_sessions_yet: true,
    });
    native.answers["get_diagnostics"] = () => "Zoplin 1.4.2\nhooks installed: true";
    const p = await open(native);
    await p.page.getByTestId("health").waitFor();
    expect(await text(p, "health-daemon")).toMatch(/^⚠ Zoplin cannot listen for your agents/);
    expect(await text(p, "health-hook")).toBe("Could not update the agent config: EACCES");
    expect(await text(p, "health-nosessions")).toMatch(/^Hooks are installed but no session/);
    expect(await text(p, "health-update")).toBe(
      "⚠ An update did not start and was undone: 1.5.0 rolled back to 1.4.2: it did not come up in its first 2 starts",
    );
    await p.page.getByTestId("health-copy").click();
    await p.page.locator('[data-testid="health-copy"]:text-is("Diagnostics copied ✓")').waitFor();
    expect(await clipboard(p)).toBe("Zoplin 1.4.2\nhooks installed: true");
    await p.page.locator('[data-testid="health-copy"]:text-is("Copy diagnostics")').waitFor({ timeout: 3000 });
    await p.screenshot("panel-health");

    // A report that cannot be read copies nothing and says so on the button for a moment.
    native.answers["get_diagnostics"] = () => new Error("database is locked");
    await p.page.getByTestId("health-copy").click();
    await p.page.locator('[data-testid="health-copy"]:text-is("Couldn\'t copy — try again")').waitFor();
    expect(await clipboard(p)).toBe("Zoplin 1.4.2\nhooks installed: true");
    await p.page.locator('[data-testid="health-copy"]:text-is("Copy diagnostics")').waitFor({ timeout: 3000 });

    native.answers["get_health"] = () => new Error("locked");
    native.answers["get_hook_status"] = () => new Error("locked");
    await p.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await p.page.getByTestId("health").waitFor({ state: "detached" });
    expect(await p.page.getByTestId("hook-status-claude").count()).toBe(0);
    native.answers["get_health"] = () => healthy;
    await p.page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await waitFor(() => p.commands("get_health").length >= 3);
    expect(await p.page.getByTestId("health").count()).toBe(0);
    await p.close();
  });

  it("remote set-up: fetched once on the first opening, copied; a failure leaves Copy disabled", async () => {
    const native = new PanelNative();
    native.answers["get_remote_setup"] = () => "# Zoplin remote setup\nmkdir -p ~/.zoplin\n";
    const p = await open(native);
    await p.page.getByTestId("remote-toggle").click();
    await p.page.locator('[data-testid="remote-text"]:has-text("mkdir -p")').waitFor();
    await p.page.getByTestId("remote-copy").click();
    await p.page.locator('[data-testid="remote-copy"]:text-is("Copied ✓")').waitFor();
    expect(await clipboard(p)).toBe("# Zoplin remote setup\nmkdir -p ~/.zoplin\n");
    await p.page.getByTestId("remote-toggle").click();
    expect(await p.page.getByTestId("remote-text").count()).toBe(0);
    await p.page.getByTestId("remote-toggle").click();
    expect(p.commands("get_remote_setup").length).toBe(1);
    await p.close();

    const failing = new PanelNative();
    failing.answers["get_remote_setup"] = () => new Error("daemon token not ready");
    const q = await open(failing);
    await q.page.getByTestId("remote-toggle").click();
    await q.page.locator('[data-testid="remote-text"]:text-is("")').waitFor();
    expect(await q.page.getByTestId("remote-copy").isDisabled()).toBe(true);
    await q.close();
  });

  it("About: version, up to date, check failed, an update found, its install failing", async () => {
    const native = new PanelNative();
    const checks: JsonObject[] = [
      { current: "1.4.2", latest: "1.4.2", update_available: false, checked: true, download_url: null },
      { current: "1.4.2", latest: null, update_available: false, checked: false, download_url: null },
      { current: "1.4.2", latest: "1.5.0", update_available: true, checked: true, download_url: "https://x/z.deb" },
    ];
    native.answers["check_for_updates"] = () => checks.shift() ?? new Error("offline");
    native.answers["install_update"] = () => new Error("signature mismatch");
    const p = await open(native);
    await p.page.locator('[data-testid="about-version"]:text-is("v1.4.2")').waitFor();
    const status = () => text(p, "about-status");
    await p.page.getByTestId("about-check").click();
    await p.page.getByTestId("about-status").waitFor();
    expect(await status()).toBe("You're up to date");
    await p.page.getByTestId("about-check").click();
    await p.page.locator('[data-testid="about-status"]:text-is("Couldn’t check — try again later"), [data-testid="about-status"]:text-is("Couldn\'t check — try again later")').waitFor();
    await p.page.getByTestId("about-check").click();
    await p.page.getByTestId("about-install").waitFor();
    expect(await status()).toBe("Update available: 1.5.0");
    expect(await text(p, "about-install")).toBe("Install & restart");
    await p.page.getByTestId("about-install").click();
    await p.page.locator('[data-testid="about-install"]:not([disabled])').waitFor();
    expect(await status()).toMatch(/update/i);
    expect(await status()).not.toBe("Update available: 1.5.0");
    await p.page.getByTestId("about-write").click();
    await waitFor(() => p.commands("open_contact").length === 1);
    expect(p.commands("get_app_version").length).toBe(1);
    await p.close();
  });
});

describe.skipIf(skip)("panel page: statistics and saved links", () => {
  it("draws the week's figures in the interface language", async () => {
    const native = new PanelNative({ app_language: "german", theme: "light" });
    const p = await open(native);
    await p.emit("panel:view", { view: "stats" });
    await p.page.getByTestId("stats-view").waitFor();
    expect(p.commands("get_stats").at(-1)?.args).toEqual({ range: "week" });
    expect(await text(p, "tile-streak")).toContain("🔥 3");
    expect(await text(p, "tile-lifetime")).toContain("⏱ 2h 5m");
    expect(await text(p, "goal-ring")).toBe("4/10");
    expect(await p.page.getByTestId("badge-reached").allTextContents()).toEqual(["🏅 50", "🏅 100"]);
    expect(await p.page.getByTestId("badge-ahead").allTextContents()).toEqual(["· 250", "· 500", "· 1.000", "· 2.500", "· 5.000"]);
    expect(await p.page.getByTestId("next-bar").getAttribute("data-pct")).toBe("48");
    expect(await text(p, "tile-starvation")).toContain("1,2% ⚠");
    expect(await text(p, "wait-dist-sub")).toContain("2m 5s");
    expect(await p.page.getByTestId("theme-row").allTextContents()).toEqual([expect.stringContaining("4"), expect.stringContaining("2")]);
    const heights = await p.page.locator("[data-testid=wait-chart] [data-testid=bar]").evaluateAll((bars) =>
      bars.map((b) => Math.round(b.getBoundingClientRect().height)));
    expect(heights).toEqual([28, 55, 3, 110, 83, 55]);
    await p.screenshot("panel-stats-light", true);
    await p.close();
  });

  it("shows the loading text while get_stats fails, and all badges with no bar past 5000", async () => {
    const native = new PanelNative();
    native.answers["get_stats"] = () => new Error("locked");
    const p = await open(native);
    await p.page.getByTestId("tab-stats").click();
    await p.page.getByTestId("stats-loading").waitFor();
    expect(await text(p, "stats-loading")).toBe("Loading stats…");
    native.answers["get_stats"] = () => ({ ...STATS, lifetime_completed: 5000, waits_in_window: 0, median_wait_ms: null, per_deck: [], today_completed: 12 });
    await p.page.getByTestId("tab-saved").click();
    await p.page.getByTestId("tab-stats").click();
    await p.page.getByTestId("stats-view").waitFor();
    expect(await p.page.getByTestId("badge-reached").count()).toBe(7);
    expect(await p.page.getByTestId("to-next").count()).toBe(0);
    expect(await p.page.getByTestId("next-bar").count()).toBe(0);
    expect(await text(p, "goal-ring")).toBe("✓");
    expect(await text(p, "wait-dist")).toContain("No waits recorded yet.");
    expect(await text(p, "wait-dist-sub")).toContain("median —");
    expect(await text(p, "by-theme")).toContain("No cards finished this week yet.");
    await p.screenshot("panel-stats-dark", true);
    await p.close();
  });

  it("saved links: drawn by kind, copied, removed at once", async () => {
    const native = new PanelNative();
    native.answers["get_saved_links"] = () => [
      { id: "n1", title: "Chips act passes", card_type: null, back: "ignored", url: "https://news.example.com/a\n", saved_at: "2026-03-05T10:00:00Z" },
      { id: "v1", title: "comer", card_type: "vocab", back: "to eat\nComo pan.", url: "", saved_at: "2026-03-04T10:00:00Z" },
    ];
    const p = await open(native);
    await p.page.getByTestId("tab-saved").click();
    await p.page.getByTestId("saved-link").first().waitFor();
    const news = p.page.locator("[data-link-id=n1]");
    expect(await news.textContent()).toContain("Daily News");
    expect(await news.getByTestId("saved-back").count()).toBe(0);
    expect(await news.textContent()).toContain("Mar 5, 2026");
    await news.getByTestId("saved-copy").click();
    await news.locator('[data-testid="saved-copy"]:has-text("Copied ✓")').waitFor();
    expect(await clipboard(p)).toBe("https://news.example.com/a");
    const vocab = p.page.locator("[data-link-id=v1]");
    expect(await vocab.getByTestId("saved-url").count()).toBe(0);
    await vocab.getByTestId("saved-copy").click();
    await vocab.locator('[data-testid="saved-copy"]:has-text("Copied ✓")').waitFor();
    expect(await clipboard(p)).toBe("comer\n\nto eat\nComo pan.");
    await p.screenshot("panel-saved-dark", true);

    native.answers["delete_saved_link"] = () => new Error("gone");
    await news.getByTestId("saved-remove").click();
    expect(await p.page.getByTestId("saved-link").count()).toBe(1);
    expect(p.commands("delete_saved_link")[0]?.args).toEqual({ id: "n1" });
    await p.close();
  });
});
