// The editor's import rule, read from the sources' import lines. A feature folder imports the
// shared helpers (model/'s helpers, ui/, uiStore.ts) and its own files, never another feature
// nor the composition (model/desktopModel.ts, model/useDesktopModel.ts, model/records.ts); its
// tests may also import the composition, to exercise the groups joined. The composition imports
// the features, the shared helpers import only each other, and the frame (DesktopApp.tsx and the
// files beside it) imports everything.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const root = dirname(fileURLToPath(import.meta.url));
const COMPOSITION = new Set(["model/desktopModel.ts", "model/useDesktopModel.ts", "model/records.ts"]);
const SHARED_FOLDERS = new Set(["model", "ui"]);

// "frame", "composition", "shared", or the feature folder's name. `path` is relative to
// web/src/desktop, with "/" between names.
function partOf(path: string): string {
  if (COMPOSITION.has(path.replace(/\.test(\.tsx?)$/, "$1"))) return "composition";
  if (path === "uiStore.ts") return "shared";
  const slash = path.indexOf("/");
  if (slash < 0) return "frame";
  const folder = path.slice(0, slash);
  return SHARED_FOLDERS.has(folder) ? "shared" : folder;
}

function importAllowed(from: string, to: string): boolean {
  const source = partOf(from);
  const target = partOf(to);
  if (target === "shared" || source === "frame" || source === target) return true;
  if (source === "shared") return false;
  if (source === "composition") return target !== "frame";
  return target === "composition" && /\.test\.tsx?$/.test(from);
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

const inDesktop = (path: string) => relative(root, path).split(sep).join("/");

describe("the import rule", () => {
  it.each([
    ["a feature imports the shared helpers, ui/ and its own files", "assets/AssetsView.tsx", ["model/types.ts", "ui/controls.tsx", "uiStore.ts", "assets/assetRules.ts"], true],
    ["a feature imports no other feature", "layouts/layoutGroup.ts", ["assets/assetsGroup.ts"], false],
    ["a feature does not import the composition", "layouts/layoutRecord.ts", ["model/records.ts", "model/desktopModel.ts"], false],
    ["a feature's test may import the composition", "layouts/layoutGroup.test.ts", ["model/desktopModel.ts", "model/records.ts"], true],
    ["a feature's test imports no other feature", "layouts/LayoutView.test.tsx", ["assets/assetsGroup.ts"], false],
    ["the composition imports the features", "model/desktopModel.ts", ["home/serverGroup.ts", "layouts/smart/smartGroup.ts", "model/env.ts"], true],
    ["the shared helpers import no feature", "model/links.ts", ["layouts/layoutGroup.ts"], false],
    ["the shared helpers import not the composition", "model/testEnv.ts", ["model/desktopModel.ts"], false],
    ["nothing but the frame imports the frame", "model/useDesktopModel.ts", ["DesktopApp.tsx", "Sidebar.tsx"], false],
    ["the frame imports everything", "DesktopApp.tsx", ["model/useDesktopModel.ts", "home/HomeView.tsx", "Sidebar.tsx"], true],
  ])("%s", (_, from, targets, allowed) => {
    for (const to of targets) expect(importAllowed(from, to), `${from} -> ${to}`).toBe(allowed);
  });

  it("holds for every import of web/src/desktop", () => {
    const files = sources(root);
    const known = new Set(files.map(inDesktop));
    let count = 0;
    const broken: string[] = [];
    for (const file of files) {
      const from = inDesktop(file);
      for (const spec of specifiers(readFileSync(file, "utf8"))) {
        const target = inDesktop(resolve(dirname(file), spec));
        if (target.startsWith("..")) continue;
        const to = [target, `${target}.ts`, `${target}.tsx`].find((path) => known.has(path)) ?? target;
        count++;
        if (!importAllowed(from, to)) broken.push(`${from} -> ${to}`);
      }
    }
    expect(count).toBeGreaterThan(200);
    expect(broken).toEqual([]);
  });
});
