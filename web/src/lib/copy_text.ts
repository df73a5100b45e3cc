// Copying a text to the clipboard from a user's click: the asynchronous clipboard first, then the
// document's copy command on a hidden text area. The page never reads the clipboard. Both count
// only while the click is being handled (WebKitGTK refuses them once a command's answer has been
// awaited), so a text that must still be fetched is handed over as a promise.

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

const PLAIN = "text/plain";

// Copies a text that is still on its way (a command's answer) from the click that asked for it:
// the clipboard write is started at once with the text as a pending item, which the engine counts
// as the click's; where that is refused, the text is copied the ordinary way once it is there.
// Resolves to false when the text cannot be had or nothing took it.
export async function copyPendingText(pending: Promise<string>): Promise<boolean> {
  const written = writePending(pending);
  let text: string;
  try {
    text = await pending;
  } catch {
    await written;
    return false;
  }
  if (await written) return true;
  return copyText(text);
}

// Must run inside the click: nothing is awaited before the write is asked for.
function writePending(pending: Promise<string>): Promise<boolean> {
  try {
    if (typeof ClipboardItem === "undefined") return Promise.resolve(false);
    const blob = pending.then((text) => new Blob([text], { type: PLAIN }));
    // A report that never came is answered below; the item's own rejection is not news.
    blob.catch(() => undefined);
    // The clipboard's write, of one plain-text item: no markup is made here.
    // eslint-disable-next-line no-restricted-syntax
    return navigator.clipboard.write([new ClipboardItem({ [PLAIN]: blob })]).then(
      () => true,
      () => false,
    );
  } catch {
    return Promise.resolve(false);
  }
}
