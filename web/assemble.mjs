// Puts the workbench page together into one file:
//   node assemble.mjs --core kessrond-core.js --source web/ [--sample sample.png] --out kessrond-workbench.html
// The page's HTML gets its CSS, its scripts, the library (the module inside
// kessrond-core.js) and the sample picture (base64) in place of its markers.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
if (!args.core || !args.source || !args.out) {
  console.error("usage: node assemble.mjs --core CORE.js --source DIR [--sample PNG] --out PAGE.html");
  process.exit(2);
}
const read = (name) => readFileSync(join(args.source, name), "utf8");
// Text inside a <script> element ends at the first "</script": written as
// "<\/script" it means the same in JavaScript.
const script = (text) => text.replace(/<\/(script)/gi, "<\\/$1");
const parts = {
  CSS: read("workbench.css"),
  CORE: script(readFileSync(args.core, "utf8")),
  WORKER: script(read("worker.js")),
  SAMPLE: args.sample ? readFileSync(args.sample).toString("base64") : "",
  LINES: script(read("lines.js")),
  MAIN: script(read("workbench.js")),
};
let page = read("workbench.html");
for (const [name, text] of Object.entries(parts)) {
  const marker = `/*@${name}@*/`;
  if (!page.includes(marker)) throw new Error(`workbench.html has no ${marker}`);
  page = page.replace(marker, () => text);
}
writeFileSync(args.out, page);
