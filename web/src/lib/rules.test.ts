import { describe, expect, it } from "vitest";
import { actionLabel, triggerLabel } from "./grid";
import { formatAssetBytes } from "./files";
import { getButtonVisualStyle, getLayoutVisualStyle, isVideoMediaUrl, resolveMediaUrl, toWebSocketUrl } from "./media";
import {
  clampDimension,
  cutText,
  isValidVariableName,
  normalizeStepDelayMs,
  normalizeVariableName,
  parseArgs,
  parseJsonOrNull,
  toColorInputValue,
  toSafeDomId,
  trimWhiteSpace,
} from "./text";
import { buildConnectUrl, isValidToken, normalizeToken } from "./token";
import { normalizeGridButton, normalizeGridLayout } from "./grid";
import type { GridAction } from "./types";

describe("token rules", () => {
  it.each([
    ["ab-c 12x", "ABC12X", true],
    ["  q w e r t y u i", "QWERTY", true],
    // Pasted forms: normalised first, then cut, so nothing of the token is lost.
    ["Q9W 3E5", "Q9W3E5", true],
    ["q9w-3e5", "Q9W3E5", true],
    [" Q9W3E5", "Q9W3E5", true],
    ["abc12", "ABC12", false],
    ["ä!@#", "", false],
    ["", "", false],
  ])("normalizeToken(%j) = %j, valid %s", (input, expected, valid) => {
    expect(normalizeToken(input)).toBe(expected);
    expect(isValidToken(normalizeToken(input))).toBe(valid);
  });

  it.each([
    ["http://127.0.0.1:3875", "ABC123", "http://127.0.0.1:3875/?token=ABC123"],
    ["http://192.168.1.20:3875/?token=OLD111&x=1", "NEW222", "http://192.168.1.20:3875/?token=NEW222&x=1"],
    ["https://host/app?x=1#frag", "ABC123", "https://host/app?x=1&token=ABC123#frag"],
  ])("buildConnectUrl(%j, %j)", (url, token, expected) => {
    expect(buildConnectUrl(url, token)).toBe(expected);
  });
});

describe("variable names", () => {
  it.each([
    ["my var-name", "MYVARNAME", true],
    ["1st_value", "1ST_VALUE", false],
    ["_lead", "_LEAD", false],
    ["x".repeat(70), "X".repeat(64), true],
    ["", "", false],
  ])("normalizeVariableName(%j) = %j, valid %s", (input, expected, valid) => {
    expect(normalizeVariableName(input)).toBe(expected);
    expect(isValidVariableName(normalizeVariableName(input))).toBe(valid);
  });
});

describe("cutText", () => {
  const high = "\ud83d"; // the two halves of 😀
  const low = "\ude00";
  it.each([
    ["ASCII", "hello", 3, "hel"],
    ["ASCII shorter than the limit", "hi", 3, "hi"],
    ["a limit of 0", "hello", 0, ""],
    ["BMP characters, one each", "äö€ü", 3, "äö€"],
    ["a pair counts one character", "ab😀c", 3, "ab😀"],
    ["a pair at the end of a text that fits", "ab😀", 3, "ab😀"],
    ["pairs are never split", "😀😀😀", 2, "😀😀"],
    ["a pair within a limit of 1", "😀x", 1, "😀"],
    ["20 astral characters within 32", "😀".repeat(20), 32, "😀".repeat(20)],
    ["40 astral characters cut to 32", "😀".repeat(40), 32, "😀".repeat(32)],
    ["a lone high surrogate counts one", `ab${high}c`, 3, `ab${high}`],
    ["a lone low surrogate counts one", `ab${low}c`, 3, `ab${low}`],
    ["a lone surrogate before a pair", `${low}😀x`, 2, `${low}😀`],
  ])("%s", (_name, text, limit, expected) => {
    expect(cutText(text, limit)).toBe(expected);
  });
});

describe("trimWhiteSpace", () => {
  // Every character the program counts as white space, and none more.
  const white = "\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000";
  it.each([
    ["each White_Space character at both ends", `${white}Stage Deck${white}`, "Stage Deck"],
    ["U+0085 alone is blank", "\u0085", ""],
    ["white space inside stays", "a\u0085 b", "a\u0085 b"],
    ["U+FEFF is no white space", "\ufeffStage\ufeff", "\ufeffStage\ufeff"],
    ["U+200B is no white space", "\u200bStage", "\u200bStage"],
    ["U+180E is no white space", "\u180eStage", "\u180eStage"],
  ])("%s", (_name, text, expected) => {
    expect(trimWhiteSpace(text)).toBe(expected);
  });
});

describe("numbers and text", () => {
  it.each([
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [5 * 1024 ** 3, "5120.0 MB"],
  ])("formatAssetBytes(%d) = %s", (bytes, text) => {
    expect(formatAssetBytes(bytes)).toBe(text);
  });

  it.each([
    [12.9, 0, 60000, 0, 12],
    [-5, 0, 60000, 0, 0],
    [90000, 0, 60000, 0, 60000],
    [Number.NaN, 10, 72, 16, 16],
    [Infinity, 10, 72, 16, 16],
    ["12", 10, 72, 16, 16],
  ])("clampDimension(%s, %d, %d, %d) = %d", (value, min, max, fallback, expected) => {
    expect(clampDimension(value, min, max, fallback)).toBe(expected);
  });

  it("normalizeStepDelayMs clamps to a minute", () => {
    expect([normalizeStepDelayMs(90000), normalizeStepDelayMs(-1), normalizeStepDelayMs(12.9)]).toEqual([60000, 0, 12]);
  });

  it.each([
    ["  #abc ", "#abc"],
    ["#A1B2C3", "#A1B2C3"],
    ["red", "#1a3450"],
    ["#abcd", "#1a3450"],
    ["", "#1a3450"],
  ])("toColorInputValue(%j) = %j", (input, expected) => {
    expect(toColorInputValue(input)).toBe(expected);
  });

  it.each([
    ["  My Layout #1 ", "my-layout--1"],
    ["a_b-c", "a_b-c"],
    ["   ", "id"],
  ])("toSafeDomId(%j) = %j", (input, expected) => {
    expect(toSafeDomId(input)).toBe(expected);
  });

  it("parseArgs drops empty pieces and parseJsonOrNull gives null for bad text", () => {
    expect(parseArgs(" -a, ,b ,, c")).toEqual(["-a", "b", "c"]);
    expect(parseJsonOrNull("{")).toBeNull();
    expect(parseJsonOrNull('{"a":1}')).toEqual({ a: 1 });
  });
});

describe("URLs and media", () => {
  it.each([
    ["/media/a.png", "http://host:3875/", "http://host:3875/media/a.png"],
    ["media/a.png", "http://host:3875/", "http://host:3875/media/a.png"],
    ["media/a.png", "http://host:3875", "http://host:3875/media/a.png"],
    ["   ", "http://host", ""],
    [" data:image/png;base64,AAA ", "http://host", "data:image/png;base64,AAA"],
    ["HTTPS://cdn.example/x.png", "http://host", "HTTPS://cdn.example/x.png"],
    [" /media/a.png ", "  ", "/media/a.png"],
  ])("resolveMediaUrl(%j, %j) = %j", (url, base, expected) => {
    expect(resolveMediaUrl(url, base)).toBe(expected);
  });

  it.each([
    ["/media/clip.MP4", true],
    ["data:video/webm;base64,AAAA", true],
    ["http://host/a.mov?x=1", true],
    ["/media/a.png", false],
    ["", false],
  ])("isVideoMediaUrl(%j) = %s", (url, video) => {
    expect(isVideoMediaUrl(url)).toBe(video);
  });

  it.each([
    ["https://host:3875", "wss://host:3875/ws"],
    ["http://127.0.0.1:3875", "ws://127.0.0.1:3875/ws"],
    ["HTTP://host", "ws://host/ws"],
  ])("toWebSocketUrl(%j) = %j", (base, url) => {
    expect(toWebSocketUrl(base)).toBe(url);
  });
});

describe("visual styles", () => {
  const button = (style: Record<string, unknown>) => normalizeGridButton({ label: "x", style }, 0);

  it.each([
    [{ titleHorizontalAlign: "left", titleVerticalAlign: "top" }, "left", "flex-start"],
    [{ titleHorizontalAlign: "right", titleVerticalAlign: "bottom" }, "right", "flex-end"],
    [{ titleHorizontalAlign: "middle", titleVerticalAlign: "nowhere" }, "center", "center"],
  ])("aligns the title for %j", (style, textAlign, justifyContent) => {
    expect(getButtonVisualStyle(button(style), "")).toMatchObject({ textAlign, justifyContent, fontSize: "16px" });
  });

  it("puts an image over the colour, and nothing for a video", () => {
    const styled = button({ backgroundColor: " #123456 ", titleFontSize: 100 });
    expect(getButtonVisualStyle(styled, "http://h/media/a.png")).toMatchObject({
      backgroundColor: "#123456",
      backgroundImage: 'url("http://h/media/a.png")',
      backgroundSize: "cover",
      backgroundPosition: "center",
      fontSize: "72px",
    });
    const video = getButtonVisualStyle(button({}), "http://h/media/a.mp4");
    expect(video.backgroundImage).toBeUndefined();
    expect(video.backgroundColor).toBeUndefined();
  });

  it("styles the deck from the layout", () => {
    const layout = normalizeGridLayout({ columns: 1, rows: 1, style: { backgroundColor: "#000" }, buttons: [] });
    expect(getLayoutVisualStyle(layout, "")).toMatchObject({ backgroundColor: "#000" });
    expect(getLayoutVisualStyle(layout, "/media/bg.webm").backgroundImage).toBe("none");
  });
});

describe("labels", () => {
  it.each<[GridAction, string]>([
    [{ type: "none" }, "No action"],
    [{ type: "brightness_adjust", delta: 10 }, "Brightness +10"],
    [{ type: "brightness_adjust", delta: -5 }, "Brightness -5"],
    [{ type: "brightness_adjust", delta: 0 }, "Brightness 0"],
    [{ type: "brightness_set", value: 40 }, "Brightness 40%"],
    [{ type: "open_url", url: "" }, "Open URL"],
    [{ type: "launch_app", command: "", args: [] }, "Launch app"],
    [{ type: "set_variable", name: "", value: "" }, "Set Variable"],
    [{ type: "run_script", scriptId: "" }, "Run Script"],
    [{ type: "multi_action", steps: [{ delayMs: 0, action: { type: "none" } }] }, "Multi Action (1)"],
    [{ type: "multi_action_switch", onSteps: [], offSteps: [], initialStateOn: false }, "Multi Action Switch"],
  ])("actionLabel(%j) = %s", (action, label) => {
    expect(actionLabel(action)).toBe(label);
  });

  it("names the triggers", () => {
    expect(["tap", "double_tap", "hold", "press", "release"].map((t) => triggerLabel(t as never))).toEqual([
      "Tap",
      "Double Tap",
      "Hold",
      "Press",
      "Release",
    ]);
  });
});
