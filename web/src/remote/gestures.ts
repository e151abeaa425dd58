// Gesture recogniser of the remote grid: turns pointer events on buttons into the triggers
// "tap", "double_tap", "hold" and "release". One recogniser serves the whole grid. Every
// message of a press carries the layout shown when its pointer went down (null when the
// server named none), so a layout switch before a tap or release goes out changes nothing.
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

export type ShownLayout = string | null;

export interface GestureHost {
  send(index: number, trigger: GestureTrigger, layoutId: ShownLayout): void;
  vibrate(pattern: number | number[]): void;
  setHeld(index: number | null): void;
  setFlash(flash: Flash | null): void;
  blur(index: number): void;
  now(): number;
}

export interface GestureRecognizer {
  pointerDown(index: number, pointerId: number, layoutId?: ShownLayout): void;
  pointerUp(index: number, pointerId: number): void;
  pointerCancel(index: number, pointerId: number): void;
  // A pointer that ended anywhere on the page, after its button (if any) had its event.
  pointerEnded(pointerId: number): void;
  dispose(): void;
}

type Timer = ReturnType<typeof setTimeout>;

export function createGestureRecognizer(host: GestureHost): GestureRecognizer {
  let active: number | null = null;
  let activeLayout: ShownLayout = null;
  let holdFired = false;
  let holdTimer: Timer | null = null;
  let pending: { index: number; at: number; timeout: Timer | null; layoutId: ShownLayout } = {
    index: -1,
    at: 0,
    timeout: null,
    layoutId: null,
  };
  let held: number | null = null;
  let flash: Flash | null = null;
  let flashTimer: Timer | null = null;
  // Buttons whose hold went out and whose release is still owed, by the pointer that held them.
  // A second finger takes over the active button, so the first finger's release is found here.
  const holdsAwaitingRelease = new Map<number, { index: number; layoutId: ShownLayout }>();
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
    pending = { index: -1, at: 0, timeout: null, layoutId: null };
  };
  const sendTap = (index: number, layoutId: ShownLayout) => {
    showFlash(index, "tap");
    host.vibrate(VIBRATE_TAP);
    host.send(index, "tap", layoutId);
  };
  // A tap that can no longer become a double tap goes out at once: the user made that press.
  const flushPendingTap = () => {
    const { index, layoutId } = pending;
    if (index < 0) return;
    cancelPendingTap();
    sendTap(index, layoutId);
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
    for (const [pointer, held] of holdsAwaitingRelease) if (held.index === index) holdsAwaitingRelease.delete(pointer);
  };
  // Release owed to a button that is no longer the active one but whose hold was sent.
  const releaseOwedHold = (index: number, pointerId: number) => {
    const owed = holdsAwaitingRelease.get(pointerId);
    if (owed?.index !== index) return;
    holdsAwaitingRelease.delete(pointerId);
    unhold(index);
    host.blur(index);
    host.send(index, "release", owed.layoutId);
  };

  // Ends the press of the active button and gives the layout it began on; any other button
  // only gets a release it is owed (undefined).
  const endActivePress = (index: number, pointerId: number): { layoutId: ShownLayout } | undefined => {
    if (active !== index) {
      releaseOwedHold(index, pointerId);
      return undefined;
    }
    const layoutId = activeLayout;
    active = null;
    activeLayout = null;
    activePointer = null;
    cancelHoldTimer();
    unhold(index);
    forgetHoldsOf(index);
    return { layoutId };
  };

  const cancelPress = (index: number, pointerId: number) => {
    const ended = endActivePress(index, pointerId);
    if (!ended) return;
    holdFired = false;
    flushPendingTap();
    host.blur(index);
    host.send(index, "release", ended.layoutId);
  };

  return {
    pointerDown(index, pointerId, layoutId = null) {
      host.vibrate(VIBRATE_POINTER_DOWN);
      active = index;
      activeLayout = layoutId;
      activePointer = pointerId;
      holdFired = false;
      cancelHoldTimer();
      holdTimer = setTimeout(() => {
        holdTimer = null;
        if (active !== index) return;
        holdFired = true;
        if (activePointer !== null) holdsAwaitingRelease.set(activePointer, { index, layoutId });
        flushPendingTap();
        setHeld(index);
        host.vibrate(VIBRATE_HOLD);
        host.send(index, "hold", layoutId);
      }, HOLD_DELAY_MS);
    },

    // Only a second release on the same button of the same layout within the window turns a
    // pending tap into a double tap; any other end of a press sends the pending tap first.
    pointerUp(index, pointerId) {
      const ended = endActivePress(index, pointerId);
      if (!ended) return;
      const { layoutId } = ended;
      const now = host.now();
      const doubleTap =
        !holdFired &&
        pending.index === index &&
        pending.layoutId === layoutId &&
        now - pending.at <= DOUBLE_TAP_WINDOW_MS;
      if (doubleTap) cancelPendingTap();
      else flushPendingTap();
      host.blur(index);
      host.send(index, "release", layoutId);
      if (holdFired) {
        holdFired = false;
        return;
      }
      if (doubleTap) {
        showFlash(index, "double_tap");
        host.vibrate(VIBRATE_DOUBLE_TAP);
        host.send(index, "double_tap", layoutId);
        return;
      }
      pending = {
        index,
        at: now,
        layoutId,
        timeout: setTimeout(() => {
          pending = { index: -1, at: 0, timeout: null, layoutId: null };
          sendTap(index, layoutId);
        }, DOUBLE_TAP_WINDOW_MS),
      };
    },

    pointerCancel(index, pointerId) {
      cancelPress(index, pointerId);
    },

    // A press whose pointer ended away from its button, which a new layout took out of the page
    // under the finger, ends as cancelled: "release" only, a release owed to a hold included.
    pointerEnded(pointerId) {
      if (active !== null && activePointer === pointerId) cancelPress(active, pointerId);
      else {
        const owed = holdsAwaitingRelease.get(pointerId);
        if (owed) releaseOwedHold(owed.index, pointerId);
      }
    },

    dispose() {
      cancelHoldTimer();
      cancelPendingTap();
      if (flashTimer !== null) clearTimeout(flashTimer);
      flashTimer = null;
    },
  };
}
