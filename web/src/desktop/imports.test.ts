// The editor's import rule by folder, read from the sources' import lines. Three levels:
//   composition/  joins the features (the model, its hook, the records' inputs)
//   features      home/ assets/ scripts/ variables/ logs/ settings/ layouts/ layouts/smart/
//   shared/ ui/   what features share: the environment, links, types, helpers; stateless controls
// A feature imports shared/, ui/, web/src/lib/ and its own files. One exception: layouts/ and
// layouts/smart/ form the Layouts view (the view draws the auto-switching subview and its
// record is part of the view's record), so they import each other. The composition imports the
// features and what they share. Nothing imports the composition but the frame (DesktopApp.tsx
// and its parts beside it) and the composition's own files; nothing outside web/src/desktop
// imports into it but the entry, which imports DesktopApp.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const root = dirname(fileURLToPath(import.meta.url));
const webSrc = resolve(root, "..");
const FEATURES = new Set(["home", "assets", "scripts", "variables", "logs", "settings", "layouts", "layouts/smart"]);
const SHARED_FOLDERS = new Set(["shared", "ui"]);
// Features that form one feature and so import each other.
const ONE_FEATURE = [["layouts", "layouts/smart"]];

// "entry" (the rest of web/src), "lib" (web/src/lib and the shell bridge's names), "frame", "composition", "shared", or
// the feature's folder. `path` is relative to web/src, with "/" between names.
function levelOf(path: string): string {
  if (path.startsWith("lib/") || path === "shell-bridge.json") return "lib";
  if (!path.startsWith("desktop/")) return "entry";
  const inside = path.slice("desktop/".length).split("/");
  if (inside.length === 1) return "frame";
  if (inside[0] === "composition") return "composition";
  if (SHARED_FOLDERS.has(inside[0])) return "shared";
  const feature = inside.length > 2 && FEATURES.has(`${inside[0]}/${inside[1]}`) ? `${inside[0]}/${inside[1]}` : inside[0];
  if (!FEATURES.has(feature)) throw new Error(`${path} lies in no known folder of web/src/desktop`);
  return feature;
}

function importAllowed(from: string, to: string): boolean {
  const source = levelOf(from);
  const target = levelOf(to);
  if (source === target || target === "lib") return true;
  if (source === "entry") return to === "desktop/DesktopApp.tsx" || !to.startsWith("desktop/");
  if (target === "shared") return source !== "lib";
  if (source === "frame") return target !== "entry";
  if (source === "composition") return FEATURES.has(target);
  if (FEATURES.has(source)) return ONE_FEATURE.some((pair) => pair.includes(source) && pair.includes(target));
  return false;
}

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

// The relative specifiers of a file's import and export-from statements and dynamic imports.
function specifiers(text: string): string[] {
  const statements = /^(?:import|export)\s+[\w$*{},\s]*?\s*from\s*["']([^"']+)["']|^import\s*["']([^"']+)["']|\bimport\(\s*["']([^"']+)["']\s*\)/gm;
  return [...text.matchAll(statements)].map((match) => match[1] ?? match[2] ?? match[3]).filter((spec) => spec.startsWith("."));
}

const inWebSrc = (path: string) => relative(webSrc, path).split(sep).join("/");

describe("the import rule", () => {
  it.each([
    ["a feature imports shared/, ui/, lib/ and its own files", "desktop/assets/AssetsView.tsx", ["desktop/shared/types.ts", "desktop/ui/controls.tsx", "lib/types.ts", "desktop/assets/assetRules.ts"], true],
    ["a feature imports no other feature", "desktop/layouts/layoutGroup.ts", ["desktop/assets/assetsGroup.ts", "desktop/home/serverGroup.ts"], false],
    ["layouts/ and layouts/smart/ import each other", "desktop/layouts/smart/smartRecord.ts", ["desktop/layouts/layoutRecord.ts"], true],
    ["layouts/smart/ imports no other feature", "desktop/layouts/smart/smartGroup.ts", ["desktop/variables/variablesGroup.ts"], false],
    ["a feature does not import the composition", "desktop/layouts/layoutRecord.ts", ["desktop/composition/records.ts", "desktop/composition/desktopModel.ts"], false],
    ["a feature's test does not import the composition", "desktop/layouts/layoutGroup.test.ts", ["desktop/composition/desktopModel.ts"], false],
    ["the composition imports the features and what they share", "desktop/composition/desktopModel.ts", ["desktop/home/serverGroup.ts", "desktop/layouts/smart/smartGroup.ts", "desktop/shared/env.ts"], true],
    ["the composition imports not the frame", "desktop/composition/useDesktopModel.ts", ["desktop/DesktopApp.tsx", "desktop/Sidebar.tsx"], false],
    ["what features share imports no feature", "desktop/shared/links.ts", ["desktop/layouts/layoutGroup.ts"], false],
    ["what features share imports not the composition", "desktop/shared/testEnv.ts", ["desktop/composition/desktopModel.ts"], false],
    ["the frame imports the composition, the features and what they share", "desktop/DesktopApp.tsx", ["desktop/composition/useDesktopModel.ts", "desktop/home/HomeView.tsx", "desktop/Sidebar.tsx", "desktop/ui/controls.tsx"], true],
    ["the entry imports DesktopApp alone of the editor", "main.tsx", ["desktop/DesktopApp.tsx", "lib/shell.ts"], true],
    ["the entry imports nothing else of the editor", "main.tsx", ["desktop/composition/desktopModel.ts", "desktop/shared/env.ts"], false],
  ])("%s", (_, from, targets, allowed) => {
    for (const to of targets) expect(importAllowed(from, to), `${from} -> ${to}`).toBe(allowed);
  });

  it("holds for every import of web/src", () => {
    const files = sources(webSrc);
    const known = new Set(files.map(inWebSrc));
    let count = 0;
    const broken: string[] = [];
    for (const file of files) {
      const from = inWebSrc(file);
      for (const spec of specifiers(readFileSync(file, "utf8"))) {
        const target = inWebSrc(resolve(dirname(file), spec));
        if (target.startsWith("..")) continue;
        const to = [target, `${target}.ts`, `${target}.tsx`].find((path) => known.has(path)) ?? target;
        const touchesEditor = from.startsWith("desktop/") || to.startsWith("desktop/");
        if (!touchesEditor) continue;
        count++;
        if (!importAllowed(from, to)) broken.push(`${from} -> ${to}`);
      }
    }
    expect(count).toBeGreaterThan(200);
    expect(broken).toEqual([]);
  });
});
