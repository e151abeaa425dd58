// The QR dialog: the connect URL with the token as a QR code, and the URL itself.
import type { QrModalProps } from "./homeRecord";
import { Modal } from "../ui/Modal";
import { Button, ErrorLine } from "../ui/controls";
import "./home.css";

export function QrModal({ props }: { props: QrModalProps }) {
  const { target } = props;
  if (!target) return null;
  return (
    <Modal
      name={`${target.label} connection QR code`}
      title={`${target.label} Connection QR`}
      description="Scan to open Vontre and connect with token prefilled."
      onClose={props.closeQr}
    >
      <div className="qr-frame">
        {props.isCreatingQr ? (
          <p className="muted m-0">Generating QR code...</p>
        ) : (
          props.qrImageDataUrl !== "" && (
            <img src={props.qrImageDataUrl} width={320} height={320} alt={`${target.label} tokenized connection QR`} />
          )
        )}
      </div>
      <ErrorLine text={props.qrError} />
      <div className="flex flex-col gap-1">
        <span className="field-label">Encoded URL</span>
        <code className="break-anywhere qr-url">{target.connectUrl}</code>
      </div>
      <div className="dialog-actions">
        <Button onClick={props.closeQr}>Close</Button>
      </div>
    </Modal>
  );
}
