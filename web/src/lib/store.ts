// A page's state held outside the components: one immutable view, replaced by `set`, and the
// listeners that redraw when it changes.
import { useEffect, useState } from "preact/hooks";

export class Store<T extends object> {
  private current: T;
  private readonly listeners = new Set<() => void>();

  constructor(initial: T) {
    this.current = initial;
  }

  get state(): T {
    return this.current;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  protected set(change: Partial<T>): void {
    this.current = { ...this.current, ...change };
    for (const fn of this.listeners) fn();
  }
}

// The store's view in a component, redrawn on every change.
export function useStore<T extends object>(store: Store<T>): T {
  const [view, setView] = useState(store.state);
  useEffect(() => {
    setView(store.state);
    return store.subscribe(() => setView(store.state));
  }, [store]);
  return view;
}
