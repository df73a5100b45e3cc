// A mark that shows for a moment after a click ("Copied ✓" for 1500 ms), one timer per use.
import { useEffect, useRef, useState } from "preact/hooks";

export const FLASH_MS = 1500;

export function useFlash(): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const flash = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setOn(false);
    }, FLASH_MS);
  };
  return [on, flash];
}
