// Gesture recogniser of the remote grid: turns pointer events on buttons into the triggers
// "tap", "double_tap", "hold" and "release". One recogniser serves the whole grid.
import { DOUBLE_TAP_WINDOW_MS, HOLD_DELAY_MS } from "../lib/constants";

export type GestureTrigger = "tap" | "double_tap" | "hold" | "release";
export type FlashKind = "tap" | "double_tap";
export interface Flash {
  index: number;
  kind: FlashKind;
}

export const TAP_FLASH_MS = 120;
export const DOUBLE_TAP_FLASH_MS = 180;
export const VIBRATE_POINTER_DOWN: number = 6;
export const VIBRATE_HOLD: number[] = [10, 22, 16];
export const VIBRATE_DOUBLE_TAP: number[] = [8, 30, 8];
export const VIBRATE_TAP: number = 10;

export interface GestureHost {
  send(index: number, trigger: GestureTrigger): void;
  vibrate(pattern: number | number[]): void;
  setHeld(index: number | null): void;
  setFlash(flash: Flash | null): void;
  blur(index: number): void;
  now(): number;
}

export interface GestureRecognizer {
  pointerDown(index: number, pointerId: number): void;
  pointerUp(index: number, pointerId: number): void;
  pointerCancel(index: number, pointerId: number): void;
  dispose(): void;
}

type Timer = ReturnType<typeof setTimeout>;

export function createGestureRecognizer(host: GestureHost): GestureRecognizer {
  let active: number | null = null;
  let holdFired = false;
  let holdTimer: Timer | null = null;
  let pending: { index: number; at: number; timeout: Timer | null } = { index: -1, at: 0, timeout: null };
  let held: number | null = null;
  let flash: Flash | null = null;
  let flashTimer: Timer | null = null;
  // Buttons whose hold went out and whose release is still owed, by the pointer that held them.
  // A second finger takes over the active button, so the first finger's release is found here.
  const holdsAwaitingRelease = new Map<number, number>();
  let activePointer: number | null = null;

  const setHeld = (index: number | null) => {
    held = index;
    host.setHeld(index);
  };
  const unhold = (index: number) => {
    if (held === index) setHeld(null);
  };
  const cancelHoldTimer = () => {
    if (holdTimer !== null) clearTimeout(holdTimer);
    holdTimer = null;
  };
  const cancelPendingTap = () => {
    if (pending.timeout !== null) clearTimeout(pending.timeout);
    pending = { index: -1, at: 0, timeout: null };
  };
  const sendTap = (index: number) => {
    showFlash(index, "tap");
    host.vibrate(VIBRATE_TAP);
    host.send(index, "tap");
  };
  // A tap that can no longer become a double tap goes out at once: the user made that press.
  const flushPendingTap = () => {
    const { index } = pending;
    if (index < 0) return;
    cancelPendingTap();
    sendTap(index);
  };
  const showFlash = (index: number, kind: FlashKind) => {
    if (flashTimer !== null) clearTimeout(flashTimer);
    flash = { index, kind };
    host.setFlash(flash);
    flashTimer = setTimeout(
      () => {
        flashTimer = null;
        if (flash && flash.index === index) {
          flash = null;
          host.setFlash(null);
        }
      },
      kind === "tap" ? TAP_FLASH_MS : DOUBLE_TAP_FLASH_MS,
    );
  };
  const forgetHoldsOf = (index: number) => {
    for (const [pointer, button] of holdsAwaitingRelease) if (button === index) holdsAwaitingRelease.delete(pointer);
  };
  // Release owed to a button that is no longer the active one but whose hold was sent.
  const releaseOwedHold = (index: number, pointerId: number) => {
    if (holdsAwaitingRelease.get(pointerId) !== index) return;
    holdsAwaitingRelease.delete(pointerId);
    unhold(index);
    host.blur(index);
    host.send(index, "release");
  };

  // Ends the press of the active button; any other button only gets a release it is owed.
  const endActivePress = (index: number, pointerId: number): boolean => {
    if (active !== index) {
      releaseOwedHold(index, pointerId);
      return false;
    }
    active = null;
    activePointer = null;
    cancelHoldTimer();
    unhold(index);
    forgetHoldsOf(index);
    return true;
  };

  return {
    pointerDown(index, pointerId) {
      host.vibrate(VIBRATE_POINTER_DOWN);
      active = index;
      activePointer = pointerId;
      holdFired = false;
      cancelHoldTimer();
      holdTimer = setTimeout(() => {
        holdTimer = null;
        if (active !== index) return;
        holdFired = true;
        if (activePointer !== null) holdsAwaitingRelease.set(activePointer, index);
        flushPendingTap();
        setHeld(index);
        host.vibrate(VIBRATE_HOLD);
        host.send(index, "hold");
      }, HOLD_DELAY_MS);
    },

    // Only a second release on the same button within the window turns a pending tap into a
    // double tap; any other end of a press sends the pending tap first.
    pointerUp(index, pointerId) {
      if (!endActivePress(index, pointerId)) return;
      const now = host.now();
      const doubleTap = !holdFired && pending.index === index && now - pending.at <= DOUBLE_TAP_WINDOW_MS;
      if (doubleTap) cancelPendingTap();
      else flushPendingTap();
      host.blur(index);
      host.send(index, "release");
      if (holdFired) {
        holdFired = false;
        return;
      }
      if (doubleTap) {
        showFlash(index, "double_tap");
        host.vibrate(VIBRATE_DOUBLE_TAP);
        host.send(index, "double_tap");
        return;
      }
      pending = {
        index,
        at: now,
        timeout: setTimeout(() => {
          pending = { index: -1, at: 0, timeout: null };
          sendTap(index);
        }, DOUBLE_TAP_WINDOW_MS),
      };
    },

    pointerCancel(index, pointerId) {
      if (!endActivePress(index, pointerId)) return;
      holdFired = false;
      flushPendingTap();
      host.blur(index);
      host.send(index, "release");
    },

    dispose() {
      cancelHoldTimer();
      cancelPendingTap();
      if (flashTimer !== null) clearTimeout(flashTimer);
      flashTimer = null;
    },
  };
}
