// The live preview of a layout's deck: its grid of keys with the layout's and each key's
// background, as the phones draw them (the phone's key and label classes). A click on a key selects it; a click on the grid
// between the keys clears the selection.
import { getButtonVisualStyle, getLayoutVisualStyle, isVideoMediaUrl, resolveMediaUrl } from "../../lib/media";
import type { CSSProperties } from "react";
import type { GridButton, GridLayout } from "../../lib/types";
import { deckTrackCount, keyText } from "../../lib/grid";

export interface DeckPreviewProps {
  layout: GridLayout;
  selectedIndex: number | null;
  localServerBase: string;
  onSelect(index: number): void;
  onClearSelection(): void;
}

export function DeckPreview({ layout, selectedIndex, localServerBase, onSelect, onClearSelection }: DeckPreviewProps) {
  const columns = deckTrackCount(layout.columns);
  const rows = deckTrackCount(layout.rows);
  const deckMedia = resolveMediaUrl(layout.style.backgroundMediaUrl, localServerBase);
  const gridRows: { button: GridButton; index: number }[][] = [];
  layout.buttons.forEach((button, index) => {
    const row = Math.floor(index / columns);
    (gridRows[row] ??= []).push({ button, index });
  });

  return (
    <div className="deck-frame">
      <div
        role="grid"
        aria-label="Control grid preview"
        className="deck-preview"
        style={{
          ...getLayoutVisualStyle(layout, deckMedia),
          gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          gridTemplateRows: `repeat(${rows}, minmax(72px, 1fr))`,
          // The column count, from which the style sheet bounds a key's height.
          ...({ "--deck-columns": columns } as CSSProperties),
        }}
        onClick={(event) => {
          if (event.target === event.currentTarget) onClearSelection();
        }}
      >
        {gridRows.map((cells, row) => (
          <div role="row" className="deck-row" key={row}>
            {cells.map(({ button, index }) => {
              const mediaUrl = resolveMediaUrl(button.style.backgroundMediaUrl, localServerBase);
              const selected = index === selectedIndex;
              return (
                <div role="gridcell" className="deck-cell" aria-selected={selected} key={index}>
                  <button
                    type="button"
                    data-deck-key={index}
                    className={selected ? "deck-key grid-key is-selected" : "deck-key grid-key"}
                    style={getButtonVisualStyle(button, mediaUrl)}
                    onClick={() => onSelect(index)}
                  >
                    {isVideoMediaUrl(mediaUrl) && (
                      <video className="deck-key-video" src={mediaUrl} muted loop autoPlay playsInline aria-hidden="true" />
                    )}
                    <span className="deck-key-label grid-key-label">{keyText(button, index)}</span>
                  </button>
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
