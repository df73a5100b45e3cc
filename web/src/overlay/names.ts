// How the overlay names a session and a blocked agent's reason.

// "dev" for the development preview or a missing id; a long id shortened to six characters.
export function shortSessionName(id: string | null | undefined): string {
  if (!id || id === "dev-preview") return "dev";
  return id.length > 8 ? id.slice(0, 6) : id;
}

// "Allow Bash?" for a permission request; otherwise the message without a leading "Claude Code".
// Empty when there is nothing to say (the strip then shows the waiting text).
export function blockedReason(message: string): string {
  const permission = /permission to (?:use|run)\s+(.+)$/i.exec(message);
  if (permission) return `Allow ${permission[1] ?? ""}?`;
  return message.replace(/^Claude(\sCode)?\s+/i, "");
}

// Messages that only say the agent waits for the next prompt: no blocked item for those.
export const isPlainWait = (message: string) => /waiting for (your )?input/i.test(message);
