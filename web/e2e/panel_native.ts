// A native side for the panel page in the browser tests: a stored settings map that set_setting
// changes, and answers for the other commands the test can replace.
import type { Json } from "../src/bridge/protocol";
import type { Answer, Call } from "./harness";

export type JsonObject = { [key: string]: Json };

export const STATS: JsonObject = {
  cards_today: 4, reclaimed_today_min: 7, completion_rate: 0.5, completed_total: 6, skipped_total: 6,
  starvation_rate: 0.0123, starvation_slo_ok: false, starvation_events: 2, serve_attempts: 160,
  starved_waits: 2, no_card_waits: 0, waits_in_window: 12, median_wait_ms: 125400,
  wait_histogram: [
    { label: "<10s", count: 1 }, { label: "10–30s", count: 2 }, { label: "30s–1m", count: 0 },
    { label: "1–2m", count: 4 }, { label: "2–5m", count: 3 }, { label: ">5m", count: 2 },
  ],
  per_deck: [
    { deck_id: "gen_domain_security", deck_name: "Security", completed: 2, skipped: 1, done_pct: 67 },
    { deck_id: "starter_aiml_concepts", deck_name: "AI", completed: 4, skipped: 5, done_pct: 44 },
  ],
  reclaimed_week: ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"].map((label, i) => ({ label, minutes: i < 3 ? i * 4 : 0 })),
  reclaimed_week_total_min: 12, streak_days: 3, streak_alive_today: true, today_completed: 4, daily_goal: 10,
  lifetime_completed: 120, lifetime_reclaimed_min: 125,
};

export class PanelNative {
  stored: JsonObject;
  // Per command, an answer that replaces the default one.
  answers: { [cmd: string]: (call: Call) => Json | Error | Promise<Json | Error> } = {};

  constructor(settings: JsonObject = {}) {
    this.stored = { ...settings };
  }

  answer: Answer = (call) => {
    const own = this.answers[call.cmd];
    if (own) return own(call);
    switch (call.cmd) {
      case "get_settings":
        return { ...this.stored };
      case "set_setting":
        this.stored[typeof call.args["key"] === "string" ? call.args["key"] : ""] = call.args["value"] ?? null;
        return null;
      case "set_launch_at_login":
        this.stored["launch_at_login"] = call.args["enabled"] ?? null;
        return null;
      case "get_displays":
        return [
          { id: "1", name: "Built-in", is_primary: false },
          { id: "2", name: "DELL U2720Q", is_primary: true },
        ];
      case "get_hook_status":
        return { claude: true, codex: false };
      case "get_health":
        return { daemon_error: null, generation_error: null, hook_error: null, update_error: null, no_sessions_yet: false };
      case "get_app_version":
        return "1.4.2";
      case "get_stats":
        return STATS;
      case "get_saved_links":
        return [];
      default:
        return null;
    }
  };
}
