// A short publisher name for a news source address ("https://www.bbc.co.uk/x" → "BBC").

const SECOND_LEVEL = new Set(["co", "com", "org", "net", "go", "ac"]);

function shown(label: string): string {
  return label.length <= 3 ? label.toUpperCase() : label.charAt(0).toUpperCase() + label.slice(1);
}

export function publisherLabel(url: string | null | undefined): string | null {
  if (!url) return null;
  let host: string;
  try {
    host = new URL(url).hostname;
  } catch {
    return url;
  }
  const labels = host.replace(/^www\./, "").split(".");
  let candidate = labels.length === 1 ? labels[0] : labels[labels.length - 2];
  if (labels.length >= 3 && candidate && candidate.length <= 3 && SECOND_LEVEL.has(candidate))
    candidate = labels[labels.length - 3];
  return candidate ? shown(candidate) : null;
}
