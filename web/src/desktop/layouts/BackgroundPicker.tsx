// A background control for the deck or a key: a swatch of the current colour or media, a small
// menu choosing the browser's colour chooser or the asset picker, and "Clear".
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { isVideoMediaUrl, resolveMediaUrl } from "../../lib/media";
import { Button } from "../ui/controls";
import { colorInputValueOf, EMPTY_BACKGROUND_COLOR } from "./layoutRules";

export interface BackgroundPickerProps {
  id: string;
  label: string;
  color: string;
  media: string;
  disabled: boolean;
  uploading: boolean;
  localServerBase: string;
  onColor(color: string): void;
  onMedia(): void;
  onClear(): void;
}

export function BackgroundPicker(props: BackgroundPickerProps) {
  const { id, label, color, media, disabled, uploading } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const colorRef = useRef<HTMLInputElement>(null);
  const hasMedia = media.trim() !== "";
  const hasColor = color.trim() !== "";
  const shownColor = hasColor ? color : EMPTY_BACKGROUND_COLOR;
  const mediaUrl = hasMedia ? resolveMediaUrl(media, props.localServerBase) : "";

  // A press outside the control closes its menu.
  useEffect(() => {
    if (!menuOpen) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !rootRef.current?.contains(event.target)) setMenuOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [menuOpen]);

  const openColorChooser = () => {
    setMenuOpen(false);
    const input = colorRef.current;
    if (!input) return;
    if (typeof input.showPicker === "function") {
      try {
        input.showPicker();
        return;
      } catch {
        // Not allowed here: fall back to a click on the input.
      }
    }
    input.click();
  };

  const swatchStyle: CSSProperties =
    hasMedia && !isVideoMediaUrl(mediaUrl)
      ? { backgroundImage: `url(${JSON.stringify(mediaUrl)})` }
      : { backgroundColor: hasMedia ? "transparent" : shownColor };

  return (
    <div className="bg-picker" ref={rootRef} role="group" aria-labelledby={`${id}-label`}>
      <span id={`${id}-label`} className="field-label">
        {label}
      </span>
      <div className="bg-picker-row">
        <span className="bg-swatch" style={swatchStyle} aria-hidden="true">
          {hasMedia && isVideoMediaUrl(mediaUrl) && <video src={mediaUrl} muted loop autoPlay playsInline />}
        </span>
        <div className="bg-menu-anchor">
          <Button
            size="sm"
            disabled={disabled}
            aria-expanded={menuOpen}
            aria-controls={`${id}-menu`}
            onClick={() => setMenuOpen((open) => !open)}
          >
            Set Background
          </Button>
          {menuOpen && (
            <div id={`${id}-menu`} className="bg-menu" role="group" aria-label={`${label} source`}>
              <button type="button" className="bg-menu-item" disabled={disabled} onClick={openColorChooser}>
                Color
              </button>
              <button
                type="button"
                className="bg-menu-item"
                disabled={disabled || uploading}
                onClick={() => {
                  props.onMedia();
                  setMenuOpen(false);
                }}
              >
                Media
              </button>
            </div>
          )}
        </div>
        <Button size="sm" disabled={disabled || (!hasColor && !hasMedia)} onClick={props.onClear}>
          Clear
        </Button>
        <input
          ref={colorRef}
          id={`${id}-color`}
          type="color"
          className="bg-color-input"
          tabIndex={-1}
          aria-label={`${label} color`}
          disabled={disabled}
          value={colorInputValueOf(color)}
          onChange={(event) => props.onColor(event.target.value)}
        />
      </div>
      <p className="bg-caption">{hasMedia ? "Media selected" : `Color ${shownColor}`}</p>
    </div>
  );
}
