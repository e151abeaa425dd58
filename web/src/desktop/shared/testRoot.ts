// One React root at a time in a container of the document, for view tests: mountTestRoot makes
// it, unmountTestRoot ends it (from afterEach, or within a test before mounting again).
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

let mounted: { root: Root; container: HTMLElement } | null = null;

export function mountTestRoot(): { root: Root; container: HTMLElement } {
  unmountTestRoot();
  const container = document.createElement("div");
  document.body.append(container);
  mounted = { root: createRoot(container), container };
  return mounted;
}

export function unmountTestRoot() {
  if (!mounted) return;
  const { root, container } = mounted;
  mounted = null;
  act(() => root.unmount());
  container.remove();
}
