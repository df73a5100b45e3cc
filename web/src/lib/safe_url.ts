// Addresses from cards (feed text) made safe to open or copy: http and https only.

// Control characters anywhere in the text are dropped before the address is parsed.
const CONTROL = /[\u0000-\u001f\u007f]/g;

export function safeExternalUrl(text: string | null | undefined): string {
  if (!text) return "";
  try {
    const url = new URL(text.replace(CONTROL, ""));
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : "";
  } catch {
    return "";
  }
}
