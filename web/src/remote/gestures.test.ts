import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createGestureRecognizer, type Flash, type GestureRecognizer } from "./gestures";

// A script step: [time in ms since start, event, button, pointer id].
type Step = [number, "down" | "up" | "cancel", number, number?];

let sent: string[];
let vibrations: (number | number[])[];
let heldLog: (number | null)[];
let flashes: (Flash | null)[];
let blurred: number[];
let recognizer: GestureRecognizer;
let start: number;

beforeEach(() => {
  vi.useFakeTimers();
  start = Date.now();
  sent = [];
  vibrations = [];
  heldLog = [];
  flashes = [];
  blurred = [];
  recognizer = createGestureRecognizer({
    send: (index, trigger, layoutId) =>
      sent.push(`${Date.now() - start}:${trigger}:${index}${layoutId === null ? "" : `@${layoutId}`}`),
    vibrate: (pattern) => vibrations.push(pattern),
    setHeld: (index) => heldLog.push(index),
    setFlash: (flash) => flashes.push(flash),
    blur: (index) => blurred.push(index),
    now: () => Date.now(),
  });
});

afterEach(() => {
  recognizer.dispose();
  vi.useRealTimers();
});

function play(steps: Step[], settle = 1000): void {
  for (const [at, event, index, pointer = 1] of steps) {
    vi.advanceTimersByTime(at - (Date.now() - start));
    if (event === "down") recognizer.pointerDown(index, pointer);
    else if (event === "up") recognizer.pointerUp(index, pointer);
    else recognizer.pointerCancel(index, pointer);
  }
  vi.advanceTimersByTime(settle);
}

describe("what the server receives", () => {
  it.each<[string, Step[], string[]]>([
    ["short press", [[0, "down", 0], [80, "up", 0]], ["80:release:0", "340:tap:0"]],
    [
      "double tap, lifts 200 ms apart",
      [[0, "down", 2], [50, "up", 2], [150, "down", 2], [250, "up", 2]],
      ["50:release:2", "250:release:2", "250:double_tap:2"],
    ],
    [
      "second lift more than 260 ms later is two taps",
      [[0, "down", 1], [50, "up", 1], [200, "down", 1], [320, "up", 1]],
      ["50:release:1", "310:tap:1", "320:release:1", "580:tap:1"],
    ],
    [
      "tap on one button then another within the window: the first tap goes out as the second press ends",
      [[0, "down", 0], [40, "up", 0], [100, "down", 1], [140, "up", 1]],
      ["40:release:0", "140:tap:0", "140:release:1", "400:tap:1"],
    ],
    ["hold", [[0, "down", 3], [900, "up", 3]], ["420:hold:3", "900:release:3"]],
    [
      "a pending tap goes out during a later hold",
      [[0, "down", 0], [30, "up", 0], [60, "down", 1], [600, "up", 1]],
      ["30:release:0", "290:tap:0", "480:hold:1", "600:release:1"],
    ],
    ["cancel sends release only", [[0, "down", 0], [100, "cancel", 0]], ["100:release:0"]],
    [
      "a cancel on another button sends the pending tap at once",
      [[0, "down", 0], [30, "up", 0], [60, "down", 1], [90, "cancel", 1]],
      ["30:release:0", "90:tap:0", "90:release:1"],
    ],
    [
      "a cancelled second press on the same button sends the pending tap at once",
      [[0, "down", 0], [30, "up", 0], [60, "down", 0], [90, "cancel", 0]],
      ["30:release:0", "90:tap:0", "90:release:0"],
    ],
    [
      "a second finger takes over before the hold: the first lift sends nothing",
      [[0, "down", 0, 1], [100, "down", 1, 2], [200, "up", 0, 1], [300, "up", 1, 2]],
      ["300:release:1", "560:tap:1"],
    ],
    [
      "a second finger after the first one's hold: the held button still gets its release",
      [[0, "down", 0, 1], [500, "down", 1, 2], [600, "up", 1, 2], [700, "up", 0, 1]],
      ["420:hold:0", "600:release:1", "700:release:0", "860:tap:1"],
    ],
    [
      "both fingers hold: each button gets its own release",
      [[0, "down", 0, 1], [500, "down", 1, 2], [1000, "cancel", 0, 1], [1100, "up", 1, 2]],
      ["420:hold:0", "920:hold:1", "1000:release:0", "1100:release:1"],
    ],
    ["up on a button that is not active sends nothing", [[0, "up", 4]], []],
  ])("%s", (_name, steps, expected) => {
    play(steps);
    expect(sent).toEqual(expected);
  });

  it("a second lift exactly 260 ms after the first still counts as a double tap", () => {
    recognizer.pointerDown(0, 1);
    vi.advanceTimersByTime(40);
    recognizer.pointerUp(0, 1);
    vi.advanceTimersByTime(200);
    recognizer.pointerDown(0, 1);
    vi.advanceTimersByTime(59);
    vi.setSystemTime(Date.now() + 1); // the clock reaches 260 ms before the tap timer runs
    recognizer.pointerUp(0, 1);
    vi.advanceTimersByTime(1000);
    expect(sent.map((entry) => entry.split(":").slice(1).join(":"))).toEqual(["release:0", "release:0", "double_tap:0"]);
  });

  it("nothing fires after dispose", () => {
    recognizer.pointerDown(0, 1);
    recognizer.pointerUp(0, 1);
    recognizer.pointerDown(1, 2);
    recognizer.dispose();
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual(["0:release:0"]);
  });
});

// The layout shown at pointer down travels with every message of that press, whatever the
// layout shown when the message goes out.
describe("presses bound to the layout they began on", () => {
  it("a tap sent after the layout changed, a hold's release, and a pending tap flushed by a press on another layout", () => {
    recognizer.pointerDown(1, 1, "a");
    vi.advanceTimersByTime(40);
    recognizer.pointerUp(1, 1);
    vi.advanceTimersByTime(100); // the layout switches to "b" meanwhile
    vi.advanceTimersByTime(500);
    recognizer.pointerDown(2, 1, "b");
    vi.advanceTimersByTime(500); // the hold switches to "a"
    recognizer.pointerUp(2, 1);
    recognizer.pointerDown(0, 1, "a");
    vi.advanceTimersByTime(30);
    recognizer.pointerUp(0, 1);
    recognizer.pointerDown(3, 2, "c");
    vi.advanceTimersByTime(30);
    recognizer.pointerCancel(3, 2);
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual([
      "40:release:1@a",
      "300:tap:1@a",
      "1060:hold:2@b",
      "1140:release:2@b",
      "1170:release:0@a",
      "1200:tap:0@a",
      "1200:release:3@c",
    ]);
  });

  it("two lifts on the same index of two layouts are two taps, never a double tap", () => {
    play([[0, "down", 0], [40, "up", 0]], 0);
    recognizer.pointerDown(0, 1, "b");
    vi.advanceTimersByTime(60);
    recognizer.pointerUp(0, 1);
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual(["40:release:0", "100:tap:0", "100:release:0@b", "360:tap:0@b"]);
  });

  it("a pointer that ends away from its button, removed under it by a new layout, sends release only", () => {
    recognizer.pointerDown(3, 1, "a");
    vi.advanceTimersByTime(500);
    recognizer.pointerUp(1, 1); // lands on a button of the new layout
    recognizer.pointerEnded(1);
    recognizer.pointerDown(2, 1, "b");
    vi.advanceTimersByTime(100);
    recognizer.pointerEnded(1);
    recognizer.pointerDown(0, 2, "b"); // an ordinary tap: its end is seen twice
    vi.advanceTimersByTime(50);
    recognizer.pointerUp(0, 2);
    recognizer.pointerEnded(2);
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual(["420:hold:3@a", "500:release:3@a", "600:release:2@b", "650:release:0@b", "910:tap:0@b"]);
  });

  it("a released hold owed to a finger that lost the active button keeps its layout", () => {
    recognizer.pointerDown(0, 1, "a");
    vi.advanceTimersByTime(500);
    recognizer.pointerDown(1, 2, "b");
    vi.advanceTimersByTime(50);
    recognizer.pointerUp(0, 1);
    recognizer.pointerUp(1, 2);
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual(["420:hold:0@a", "550:release:0@a", "550:release:1@b", "810:tap:1@b"]);
  });
});

describe("feedback", () => {
  it("vibrates, draws the held look and flashes as the gestures happen", () => {
    play([[0, "down", 0], [500, "up", 0]]);
    expect(vibrations).toEqual([6, [10, 22, 16]]);
    expect(heldLog).toEqual([0, null]);
    expect(blurred).toEqual([0]);

    vibrations = [];
    flashes = [];
    play([[2000, "down", 1], [2050, "up", 1]], 0);
    vi.advanceTimersByTime(260);
    expect(flashes).toEqual([{ index: 1, kind: "tap" }]);
    vi.advanceTimersByTime(119);
    expect(flashes).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(flashes).toEqual([{ index: 1, kind: "tap" }, null]);
    expect(vibrations).toEqual([6, 10]);

    vibrations = [];
    flashes = [];
    play([[3000, "down", 2], [3010, "up", 2], [3020, "down", 2], [3030, "up", 2]], 179);
    expect(flashes).toEqual([{ index: 2, kind: "double_tap" }]);
    vi.advanceTimersByTime(1);
    expect(flashes).toEqual([{ index: 2, kind: "double_tap" }, null]);
    expect(vibrations).toEqual([6, 6, [8, 30, 8]]);
  });

  it("a newer flash on another button replaces the older one at once", () => {
    play([[0, "down", 0], [10, "up", 0]], 260);
    play([[300, "down", 1], [310, "up", 1], [320, "down", 1], [330, "up", 1]], 0);
    expect(flashes).toEqual([{ index: 0, kind: "tap" }, { index: 1, kind: "double_tap" }]);
    vi.advanceTimersByTime(500);
    expect(flashes.at(-1)).toBeNull();
  });
});
