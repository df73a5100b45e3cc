// The shapes that cross the bridge: JSON values, the records the commands answer and the payloads
// of the events, with readers that check an unknown value before the pages use it.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export type CardType = "vocab" | "concept" | "news";

export interface ServedCard {
  id: string;
  type: CardType;
  deck_id: string;
  front: string;
  back: string;
  source_url: string | null;
  category: string | null;
}

export type Settings = { [key: string]: Json };

export interface SavedLink {
  id: string;
  title: string | null;
  card_type: string | null;
  back: string | null;
  url: string;
  saved_at: string;
}

export interface DisplayInfo {
  id: string;
  name: string;
  is_primary: boolean;
}

export interface HookStatus {
  claude: boolean;
  codex: boolean;
}

export interface HealthStatus {
  daemon_error: string | null;
  generation_error: string | null;
  hook_error: string | null;
  // The last update rolled back at start: "{version} rolled back to {replaced}: {why}".
  update_error: string | null;
  no_sessions_yet: boolean;
}

export interface AgentState {
  present: boolean;
  connected: boolean;
  taken_by_other: boolean;
}

export interface OnboardingState {
  claude: AgentState;
  codex: AgentState;
  done: boolean;
}

export interface UpdateCheck {
  current: string;
  latest: string | null;
  update_available: boolean;
  checked: boolean;
  download_url: string | null;
}

export interface HistBucket {
  label: string;
  count: number;
}

export interface DeckStats {
  deck_id: string;
  deck_name: string;
  completed: number;
  skipped: number;
  done_pct: number;
}

export interface DayMinutes {
  label: string;
  minutes: number;
}

export interface Stats {
  cards_today: number;
  reclaimed_today_min: number;
  completion_rate: number;
  completed_total: number;
  skipped_total: number;
  starvation_rate: number;
  starvation_slo_ok: boolean;
  starvation_events: number;
  serve_attempts: number;
  starved_waits: number;
  no_card_waits: number;
  waits_in_window: number;
  median_wait_ms: number | null;
  wait_histogram: HistBucket[];
  per_deck: DeckStats[];
  reclaimed_week: DayMinutes[];
  reclaimed_week_total_min: number;
  streak_days: number;
  streak_alive_today: boolean;
  today_completed: number;
  daily_goal: number;
  lifetime_completed: number;
  lifetime_reclaimed_min: number;
}

export type CardAction = "flip" | "complete" | "next" | "save_later";

// Event payloads.
export interface OverlayShow {
  card: ServedCard | null;
}
export interface WaitEnded {
  session_id: string;
  project: string | null;
}
export interface AgentBlocked {
  session_id: string;
  project: string | null;
  message: string | null;
}
export interface PanelView {
  view: string;
}

// Readers: a value from the native side is checked before it is trusted with a type.
type JsonObject = { [key: string]: Json };

export function isObject(value: Json | undefined): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: Json | undefined): string | null {
  return typeof value === "string" ? value : null;
}

const cardTypes: readonly string[] = ["vocab", "concept", "news"];

export function readServedCard(value: Json | undefined): ServedCard | null {
  if (!isObject(value)) return null;
  const { id, type, deck_id, front, back } = value;
  if (typeof id !== "string" || typeof type !== "string" || !cardTypes.includes(type)) return null;
  return {
    id,
    type: type as CardType,
    deck_id: text(deck_id) ?? "",
    front: text(front) ?? "",
    back: text(back) ?? "",
    source_url: text(value["source_url"]),
    category: text(value["category"]),
  };
}

export function readSettings(value: Json): Settings {
  return isObject(value) ? value : {};
}

export function readOverlayShow(value: Json): OverlayShow {
  return { card: isObject(value) ? readServedCard(value["card"]) : null };
}

export function readWaitEnded(value: Json): WaitEnded {
  const o = isObject(value) ? value : {};
  return { session_id: text(o["session_id"]) ?? "", project: text(o["project"]) };
}

export function readAgentBlocked(value: Json): AgentBlocked {
  const o = isObject(value) ? value : {};
  return {
    session_id: text(o["session_id"]) ?? "",
    project: text(o["project"]),
    message: text(o["message"]),
  };
}

export function readPanelView(value: Json): PanelView {
  return { view: (isObject(value) ? text(value["view"]) : null) ?? "" };
}
