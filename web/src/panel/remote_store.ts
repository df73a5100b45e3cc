// The remote set-up block: open or closed, and the set-up text fetched on the first opening.
import { Store } from "../lib/store";
import type { PanelNative } from "./native";

export interface RemoteView {
  open: boolean;
  // Null until the text arrives; a failed fetch gives the empty text.
  text: string | null;
}

export class RemoteStore extends Store<RemoteView> {
  private asked = false;

  constructor(private readonly native: PanelNative) {
    super({ open: false, text: null });
  }

  toggle(): void {
    this.set({ open: !this.state.open });
    if (!this.state.open || this.asked) return;
    this.asked = true;
    this.native.getRemoteSetup().then(
      (text) => this.set({ text }),
      () => this.set({ text: "" }),
    );
  }
}
