// The Stats and Saved tabs' data, fetched each time their view is drawn anew; an answer for an
// earlier drawing is dropped.
import type { SavedLink, Stats } from "../bridge/protocol";
import { ignore } from "../lib/ignore";
import { Store } from "../lib/store";
import type { PanelNative } from "./native";

export interface ListsView {
  stats: Stats | null;
  saved: readonly SavedLink[] | null;
}

export class ListsStore extends Store<ListsView> {
  private statsLoad = 0;
  private savedLoad = 0;

  constructor(private readonly native: PanelNative) {
    super({ stats: null, saved: null });
  }

  async loadStats(): Promise<void> {
    const load = ++this.statsLoad;
    this.set({ stats: null });
    const stats = await this.native.getStats("week").catch(() => null);
    if (load === this.statsLoad) this.set({ stats });
  }

  async loadSaved(): Promise<void> {
    const load = ++this.savedLoad;
    this.set({ saved: null });
    const saved = await this.native.getSavedLinks().catch(() => []);
    if (load === this.savedLoad) this.set({ saved });
  }

  // Gone from the list at once; the deletion's error is not shown.
  remove(id: string): void {
    this.set({ saved: (this.state.saved ?? []).filter((l) => l.id !== id) });
    this.native.deleteSavedLink(id).catch(ignore);
  }
}
