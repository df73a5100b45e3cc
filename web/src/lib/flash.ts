// A mark that shows for a moment after a click ("Copied ✓" for 1500 ms), one timer per use.
import { useEffect, useRef, useState } from "preact/hooks";

export const FLASH_MS = 1500;

export function useFlash(): [boolean, () => void] {
  const [mark, show] = useFlashOf<true>();
  return [mark !== null, () => show(true)];
}

// The same for a mark with more than one face ("copied" or "failed"); null while none shows.
export function useFlashOf<T>(): [T | null, (mark: T) => void] {
  const [on, setOn] = useState<T | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const flash = (mark: T) => {
    if (timer.current !== null) clearTimeout(timer.current);
    setOn(mark);
    timer.current = setTimeout(() => {
      timer.current = null;
      setOn(null);
    }, FLASH_MS);
  };
  return [on, flash];
}
