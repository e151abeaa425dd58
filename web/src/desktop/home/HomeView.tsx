// Home: the server's URLs with their QR codes and copy buttons, and the LAN token.
import { Copy, KeyRound, QrCode } from "lucide-react";
import { useEffect } from "react";
import { normalizeToken } from "../../lib/token";
import type { HomeViewProps } from "./homeRecord";
import { Button, Field, NoticeLines, ViewHeader } from "../ui/controls";
import "./home.css";

const HOME_READY_MARK = "vontre-home-ready";

function UrlRow({ label, url, onQr, onCopy }: { label: string; url: string; onQr(): void; onCopy(): void }) {
  return (
    <div className="url-row">
      <span className="url-row-label">{label}</span>
      <code className="url-row-value break-anywhere">{url}</code>
      <div className="url-row-actions">
        <Button size="sm" icon={<QrCode aria-hidden="true" />} onClick={onQr} aria-label={`Show QR for ${label}`}>
          Show QR
        </Button>
        <Button size="sm" icon={<Copy aria-hidden="true" />} onClick={onCopy} aria-label={`Copy ${label} URL`}>
          Copy
        </Button>
      </div>
    </div>
  );
}

export function HomeView({ props }: { props: HomeViewProps }) {
  const { apiBase, serverInfo } = props;
  const copyValue = serverInfo?.token ?? props.customToken;
  const ready = apiBase !== "" && serverInfo !== null;
  // Marks the first time the view shows the URLs and the token (read by the start-up benchmark).
  useEffect(() => {
    if (ready && performance.getEntriesByName(HOME_READY_MARK).length === 0) performance.mark(HOME_READY_MARK);
  }, [ready]);
  return (
    <div className="view">
      <ViewHeader title="Home" description="Connection URLs, QR sharing, and authentication token controls." />

      <section className="card flex flex-col gap-3" aria-label="Connection URLs">
        {apiBase !== "" && (
          <UrlRow
            label="Local"
            url={apiBase}
            onQr={() => void props.openQr("Local", apiBase)}
            onCopy={() => void props.copyToClipboard("Local URL", apiBase)}
          />
        )}
        {serverInfo?.networkUrl && (
          <UrlRow
            label="LAN"
            url={serverInfo.networkUrl}
            onQr={() => void props.openQr("LAN", serverInfo.networkUrl ?? "")}
            onCopy={() => void props.copyToClipboard("LAN URL", serverInfo.networkUrl ?? "")}
          />
        )}
        <p className="muted tabular m-0">Last synced: {props.lastSyncedAt}</p>
        <NoticeLines notice={props.homeNotice} error={props.homeError} />
      </section>

      <section className="card flex flex-col gap-4" aria-labelledby="home-token-heading">
        <div>
          <h2 id="home-token-heading" className="card-title flex items-center gap-2">
            <KeyRound aria-hidden="true" className="h-4 w-4" />
            Authentication Token
          </h2>
          <p className="card-text">Token format is fixed to 6 characters, uppercase A-Z and digits 0-9.</p>
        </div>
        <div className="flex flex-wrap items-end gap-3">
          <div className="w-56">
            <Field id="home-custom-token" label="Custom token">
              {/* No maxLength, as on the phone: normalised first, then cut to six. */}
              <input
                id="home-custom-token"
                className="input mono token-input"
                value={props.customToken}
                  placeholder="Enter 6-char token"
                autoComplete="off"
                spellCheck={false}
                onChange={(event) => props.setCustomToken(normalizeToken(event.target.value))}
              />
            </Field>
          </div>
          <Button variant="primary" className="min-w-36" disabled={props.tokenActionDisabled} onClick={() => void props.handleTokenAction()}>
            {props.tokenActionLabel}
          </Button>
          <Button
            icon={<Copy aria-hidden="true" />}
            disabled={normalizeToken(copyValue) === ""}
            onClick={() => void props.copyToClipboard("Token", copyValue)}
          >
            Copy Token
          </Button>
        </div>
        {serverInfo && (
          <p className="m-0">
            Active token: <code className="token-code">{serverInfo.token}</code>
          </p>
        )}
        <NoticeLines notice={props.tokenNotice} error={props.tokenError} />
      </section>
    </div>
  );
}
