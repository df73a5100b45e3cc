// Checks the built pages: every document has the language, title and description, loads the one
// shared stylesheet and only scripts from files of the bundle (the security policy blocks inline
// script, so an inline one would be a page that silently does nothing), and no handler attribute.
// Usage: node scripts/check-bundle.mjs BUNDLE_DIR
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

const dir = process.argv[2];
const pages = ["overlay.html", "panel.html", "onboarding.html"];
const problems = [];
const stylesheets = new Set();

for (const page of pages) {
  const path = join(dir, page);
  if (!existsSync(path)) {
    problems.push(`${page}: missing`);
    continue;
  }
  const html = readFileSync(path, "utf8");
  const fail = (why) => problems.push(`${page}: ${why}`);
  if (!/<html lang="en">/.test(html)) fail('no <html lang="en">');
  if (!html.includes("<title>Zoplin</title>")) fail("title is not Zoplin");
  if (!html.includes('<meta name="description" content="Reclaim AI wait time with one micro-learning card." />'))
    fail("no description");
  for (const [, attrs, body] of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    if (!/\bsrc=/.test(attrs) || body.trim() !== "") fail(`inline script: <script${attrs}>`);
  }
  if (/\son[a-z]+\s*=/i.test(html)) fail("an on… handler attribute");
  if (/javascript:/i.test(html)) fail("a javascript: address");
  const sheets = [...html.matchAll(/<link rel="stylesheet"[^>]*href="([^"]+)"/g)].map((m) => m[1]);
  if (sheets.length !== 1) fail(`${sheets.length} stylesheets, not one`);
  sheets.forEach((s) => stylesheets.add(s));
  for (const [, ref] of html.matchAll(/(?:src|href)="([^"]+)"/g)) {
    const file = ref.replace(/^\.?\//, "");
    if (!existsSync(join(dir, file))) fail(`refers to a missing file: ${ref}`);
  }
}
if (stylesheets.size > 1) problems.push(`the pages load different stylesheets: ${[...stylesheets]}`);
if (!existsSync(join(dir, "icon.png"))) problems.push("icon.png: missing");

if (problems.length > 0) {
  for (const p of problems) console.error(`check-bundle: ${p}`);
  process.exit(1);
}
console.log(`check-bundle: ${pages.length} pages fine`);
