// Full-screen grid of the active layout; pointer gestures on its buttons become presses.
import { LogOut } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { deckTrackCount, keyText } from "../lib/grid";
import { getButtonVisualStyle, getLayoutVisualStyle, isVideoMediaUrl, resolveMediaUrl } from "../lib/media";
import type { GridButton } from "../lib/types";
import { createGestureRecognizer, type Flash, type GestureRecognizer } from "./gestures";
import { useLanSocket } from "./LanSocketProvider";

function vibrate(pattern: number | number[]): void {
  if (typeof navigator !== "undefined" && typeof navigator.vibrate === "function") navigator.vibrate(pattern);
}

export function RemoteGrid({ apiBase }: { apiBase: string }) {
  const { gridLayout, gridLayoutId, disconnect, pressGridButton } = useLanSocket();
  const [held, setHeld] = useState<number | null>(null);
  const [flash, setFlash] = useState<Flash | null>(null);
  const buttonRefs = useRef(new Map<number, HTMLButtonElement>());
  const pressRef = useRef(pressGridButton);
  pressRef.current = pressGridButton;
  const recognizerRef = useRef<GestureRecognizer | null>(null);

  useEffect(() => {
    const recognizer = createGestureRecognizer({
      send: (index, trigger, layoutId) => pressRef.current(index, trigger, layoutId),
      vibrate,
      setHeld,
      setFlash,
      blur: (index) => buttonRefs.current.get(index)?.blur(),
      now: () => Date.now(),
    });
    recognizerRef.current = recognizer;
    // Seen after the buttons' own handlers: the end of a pointer whose button a new layout
    // removed from under it reaches no button.
    const ended = (event: globalThis.PointerEvent) => recognizer.pointerEnded(event.pointerId);
    window.addEventListener("pointerup", ended);
    window.addEventListener("pointercancel", ended);
    return () => {
      window.removeEventListener("pointerup", ended);
      window.removeEventListener("pointercancel", ended);
      recognizer.dispose();
      recognizerRef.current = null;
    };
  }, []);

  const columns = deckTrackCount(gridLayout?.columns);
  const rows = deckTrackCount(gridLayout?.rows);
  const deckStyle = gridLayout
    ? getLayoutVisualStyle(gridLayout, resolveMediaUrl(gridLayout.style.backgroundMediaUrl, apiBase))
    : {};

  // The handlers of the rendered buttons carry the id of the layout they show: a press is bound
  // to the layout under the finger when it went down.
  const handlers = (index: number) => ({
    onPointerDown: (event: PointerEvent<HTMLButtonElement>) =>
      recognizerRef.current?.pointerDown(index, event.pointerId, gridLayoutId),
    // A touch pointer is captured by the element it starts on (the label, say), and the browser
    // may apply that capture only after pointer down. Giving it up here lets the pointer leave
    // the button, so a finger that slides off ends the press with pointer leave, as a mouse does.
    onGotPointerCapture: (event: PointerEvent<HTMLButtonElement>) => {
      const captured = event.target as Element;
      if (captured.hasPointerCapture(event.pointerId)) captured.releasePointerCapture(event.pointerId);
    },
    onPointerUp: (event: PointerEvent<HTMLButtonElement>) => recognizerRef.current?.pointerUp(index, event.pointerId),
    onPointerCancel: (event: PointerEvent<HTMLButtonElement>) =>
      recognizerRef.current?.pointerCancel(index, event.pointerId),
    onPointerLeave: (event: PointerEvent<HTMLButtonElement>) =>
      recognizerRef.current?.pointerCancel(index, event.pointerId),
    onContextMenu: (event: { preventDefault(): void }) => event.preventDefault(),
  });

  const renderButton = (button: GridButton, index: number) => {
    const mediaUrl = resolveMediaUrl(button.style.backgroundMediaUrl, apiBase);
    const classes = ["remote-grid-button", "grid-key"];
    if (held === index) classes.push("is-held");
    if (flash?.index === index) classes.push(flash.kind === "tap" ? "is-flash-tap" : "is-flash-double-tap");
    return (
      <button
        key={index}
        type="button"
        data-index={index}
        className={classes.join(" ")}
        style={getButtonVisualStyle(button, mediaUrl)}
        ref={(element) => {
          if (element) buttonRefs.current.set(index, element);
          else buttonRefs.current.delete(index);
        }}
        {...handlers(index)}
      >
        {isVideoMediaUrl(mediaUrl) && (
          <video className="remote-grid-video" src={mediaUrl} muted loop autoPlay playsInline aria-hidden="true" />
        )}
        <span className="grid-key-label">{keyText(button, index)}</span>
      </button>
    );
  };

  return (
    <div className="remote-page">
      <header className="remote-header">
        <span className="remote-title">Vontre</span>
        <button type="button" className="remote-disconnect" onClick={disconnect}>
          <LogOut aria-hidden="true" className="h-4 w-4" />
          Disconnect
        </button>
      </header>
      <div
        className="remote-deck"
        style={{
          ...deckStyle,
          gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          gridTemplateRows: `repeat(${rows}, minmax(0, 1fr))`,
        }}
      >
        {gridLayout?.buttons.map(renderButton)}
      </div>
    </div>
  );
}
