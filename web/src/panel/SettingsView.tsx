// The Settings tab: "loading" until the settings map is there, then its four sections.
import type { Translate } from "../i18n/translator";
import type { AboutStore } from "./about_store";
import { AboutSection } from "./AboutSection";
import { AccessSection } from "./AccessSection";
import { CardsSection } from "./CardsSection";
import { GeneralSection } from "./GeneralSection";
import type { RemoteStore } from "./remote_store";
import type { PanelStore, PanelView } from "./store";

export interface Props {
  view: PanelView;
  store: PanelStore;
  about: AboutStore;
  remote: RemoteStore;
  tr: Translate;
}

export function SettingsView({ view, store, about, remote, tr }: Props) {
  const { settings } = view;
  if (!settings)
    return (
      <div data-testid="settings-loading" class="p-4 text-[13px] text-[var(--text-dim)]">
        {tr("loading")}
      </div>
    );
  return (
    <div data-testid="settings-view" class="p-4">
      <GeneralSection settings={settings} displays={view.displays} store={store} tr={tr} />
      <CardsSection settings={settings} store={store} tr={tr} />
      <AccessSection view={view} settings={settings} store={store} remote={remote} tr={tr} />
      <AboutSection store={about} tr={tr} openContact={() => store.native.openContact()} />
    </div>
  );
}
