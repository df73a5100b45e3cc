// The panel page: the tab bar and the selected view. It refreshes at start, when the window gains
// focus, when the document's visibility changes and on panel:view, which first selects its view.
import { useEffect, useMemo } from "preact/hooks";
import * as events from "../bridge/events";
import { makeTranslator } from "../i18n/translator";
import { useDocumentLanguage } from "../lib/document_language";
import { ignore } from "../lib/ignore";
import { languageOf } from "../lib/settings_values";
import { useStore } from "../lib/store";
import { AboutStore } from "./about_store";
import { ListsStore } from "./lists_store";
import { RemoteStore } from "./remote_store";
import { SavedView } from "./SavedView";
import { SettingsView } from "./SettingsView";
import { StatsView } from "./StatsView";
import type { PanelStore } from "./store";
import { TabBar } from "./TabBar";

export interface Props {
  store: PanelStore;
}

export function PanelPage({ store }: Props) {
  const view = useStore(store);
  const about = useMemo(() => new AboutStore(store.native), [store]);
  const remote = useMemo(() => new RemoteStore(store.native), [store]);
  const lists = useMemo(() => new ListsStore(store.native), [store]);

  useEffect(() => {
    void store.refresh();
    const refresh = () => void store.refresh();
    window.addEventListener("focus", refresh);
    document.addEventListener("visibilitychange", refresh);
    const subscription = events.onPanelView((p) => store.onPanelView(p.view));
    void subscription.then(() => events.ready().catch(ignore));
    return () => {
      window.removeEventListener("focus", refresh);
      document.removeEventListener("visibilitychange", refresh);
      void subscription.then((off) => off());
    };
  }, [store]);

  const language = languageOf(view.settings ?? {});
  useDocumentLanguage(language);
  const tr = makeTranslator(language);
  let body;
  if (view.view === "stats") body = <StatsView store={lists} tr={tr} language={language} />;
  else if (view.view === "saved") body = <SavedView store={lists} tr={tr} language={language} />;
  else body = <SettingsView view={view} store={store} about={about} remote={remote} tr={tr} />;
  return (
    <div data-testid="panel" data-view={view.view} class="min-h-screen">
      <TabBar view={view.view} tr={tr} onSelect={(v) => store.select(v)} />
      {/* A new key draws the view anew, so Stats and Saved fetch again when reopened. */}
      <div key={view.view}>{body}</div>
    </div>
  );
}
