// A button text that keeps the width of its longest form, so a button does not change size
// when it switches to its busy text. The other forms are drawn invisibly by the style sheet
// and are no part of the button's text or accessible name.
import "./busyLabel.css";

export function BusyLabel({ text, reserve = [] }: { text: string; reserve?: string[] }) {
  const [first = "", second = ""] = reserve;
  return (
    <span className="busy-label" data-reserve-a={first} data-reserve-b={second}>
      <span>{text}</span>
    </span>
  );
}
