// One wrapper per native command, with its arguments and the type of its answer. A command's error
// rejects the wrapper's promise with an Error holding the native text.
import { invoke } from "./native";
import {
  isObject,
  readServedCard,
  readSettings,
  type CardAction,
  type DisplayInfo,
  type HealthStatus,
  type HookStatus,
  type Json,
  type OnboardingState,
  type SavedLink,
  type ServedCard,
  type Settings,
  type Stats,
  type UpdateCheck,
} from "./protocol";

// A record answer: an object is taken as the command's declared record, anything else is an error.
async function record<T>(cmd: string, args?: { [key: string]: Json }): Promise<T> {
  const value = await invoke(cmd, args);
  if (!isObject(value)) throw new Error(`unexpected answer to ${cmd}`);
  return value as unknown as T;
}

async function list<T>(cmd: string): Promise<T[]> {
  const value = await invoke(cmd);
  if (!Array.isArray(value)) throw new Error(`unexpected answer to ${cmd}`);
  return value.filter(isObject) as unknown as T[];
}

async function textAnswer(cmd: string): Promise<string> {
  const value = await invoke(cmd);
  if (typeof value !== "string") throw new Error(`unexpected answer to ${cmd}`);
  return value;
}

async function nothing(cmd: string, args?: { [key: string]: Json }): Promise<void> {
  await invoke(cmd, args);
}

// Overlay.
export async function getCurrentCard(): Promise<ServedCard | null> {
  return readServedCard(await invoke("get_current_card"));
}
export async function cardAction(cardId: string, action: CardAction): Promise<ServedCard | null> {
  return readServedCard(await invoke("card_action", { cardId, action }));
}
// `cardId` names the card the page shows (null for none), so a close that races a newly shown
// card does not dismiss it.
export function dismissOverlay(mode: string, cardId: string | null, minutes?: number) {
  const args: { [key: string]: Json } = { mode, cardId };
  if (minutes !== undefined) args["minutes"] = minutes;
  return nothing("dismiss_overlay", args);
}
export const resizeOverlay = (height: number) => nothing("resize_overlay", { height });
export const overlayPainted = () => nothing("overlay_painted");
export const focusSession = (sessionId: string) => nothing("focus_session", { sessionId });
export const openExternal = (url: string) => nothing("open_external", { url });

// Settings.
export async function getSettings(): Promise<Settings> {
  return readSettings(await invoke("get_settings"));
}
export const setSetting = (key: string, value: Json) => nothing("set_setting", { key, value });
export const setLaunchAtLogin = (enabled: boolean) => nothing("set_launch_at_login", { enabled });

// Panel.
export const getStats = (range = "week") => record<Stats>("get_stats", { range });
export const getSavedLinks = () => list<SavedLink>("get_saved_links");
export const deleteSavedLink = (id: string) => nothing("delete_saved_link", { id });
export const getDisplays = () => list<DisplayInfo>("get_displays");
export const getHookStatus = () => record<HookStatus>("get_hook_status");
export const setSourceHooks = (source: string, enabled: boolean) =>
  nothing("set_source_hooks", { source, enabled });
export const getHealth = () => record<HealthStatus>("get_health");
export const getDiagnostics = () => textAnswer("get_diagnostics");
export const getRemoteSetup = () => textAnswer("get_remote_setup");
export const getAppVersion = () => textAnswer("get_app_version");
export const checkForUpdates = () => record<UpdateCheck>("check_for_updates");
export const installUpdate = () => nothing("install_update");
export const openContact = () => nothing("open_contact");

// Onboarding.
export const getOnboardingState = () => record<OnboardingState>("get_onboarding_state");
export const finishOnboarding = () => nothing("finish_onboarding");
