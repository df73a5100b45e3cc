// Copying a text to the clipboard from a user's click: the asynchronous clipboard first, then the
// document's copy command on a hidden text area. The page never reads the clipboard.

export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return copyWithTextArea(text);
  }
}

function copyWithTextArea(text: string): boolean {
  try {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    area.style.top = "0";
    area.style.left = "0";
    document.body.appendChild(area);
    try {
      area.select();
      // The fallback where the asynchronous clipboard is refused; nothing newer does this.
      // eslint-disable-next-line @typescript-eslint/no-deprecated
      return document.execCommand("copy");
    } finally {
      area.remove();
    }
  } catch {
    return false;
  }
}
