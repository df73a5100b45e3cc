// What the panel needs from the native side: the bridge's wrappers in the page, fakes in tests.
import * as commands from "../bridge/commands";
import type {
  DisplayInfo,
  HealthStatus,
  HookStatus,
  Json,
  SavedLink,
  Settings,
  Stats,
  UpdateCheck,
} from "../bridge/protocol";

export interface PanelNative {
  getSettings(): Promise<Settings>;
  setSetting(key: string, value: Json): Promise<void>;
  setLaunchAtLogin(enabled: boolean): Promise<void>;
  getDisplays(): Promise<DisplayInfo[]>;
  getHookStatus(): Promise<HookStatus>;
  setSourceHooks(source: string, enabled: boolean): Promise<void>;
  getHealth(): Promise<HealthStatus>;
  getDiagnostics(): Promise<string>;
  getRemoteSetup(): Promise<string>;
  getStats(range: string): Promise<Stats>;
  getSavedLinks(): Promise<SavedLink[]>;
  deleteSavedLink(id: string): Promise<void>;
  getAppVersion(): Promise<string>;
  checkForUpdates(): Promise<UpdateCheck>;
  installUpdate(): Promise<void>;
  openContact(): Promise<void>;
}

export const bridgeNative: PanelNative = {
  getSettings: commands.getSettings,
  setSetting: commands.setSetting,
  setLaunchAtLogin: commands.setLaunchAtLogin,
  getDisplays: commands.getDisplays,
  getHookStatus: commands.getHookStatus,
  setSourceHooks: commands.setSourceHooks,
  getHealth: commands.getHealth,
  getDiagnostics: commands.getDiagnostics,
  getRemoteSetup: commands.getRemoteSetup,
  getStats: commands.getStats,
  getSavedLinks: commands.getSavedLinks,
  deleteSavedLink: commands.deleteSavedLink,
  getAppVersion: commands.getAppVersion,
  checkForUpdates: commands.checkForUpdates,
  installUpdate: commands.installUpdate,
  openContact: commands.openContact,
};
