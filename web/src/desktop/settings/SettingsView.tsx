// Settings: the application's version and runtime, the manual update check, launch at login
// and the action log's storage.
import { Download, HardDrive, Info, Power, RefreshCw, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import type { SettingsViewProps } from "./settingsRecord";
import { Button, NoticeLines, ViewHeader } from "../ui/controls";
import "./settings.css";

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <p className="settings-fact">
      <span className="settings-fact-label">{label}: </span>
      <span className="settings-fact-value tabular">{children}</span>
    </p>
  );
}

function CardHeading({ id, icon, children }: { id: string; icon: ReactNode; children: ReactNode }) {
  return (
    <h2 id={id} className="card-title settings-card-title">
      {icon}
      {children}
    </h2>
  );
}

export function SettingsView({ props }: { props: SettingsViewProps }) {
  const totalEntries = props.actionLogStats?.totalCount ?? 0;
  const storageBytes = props.actionLogStats?.storageBytes ?? 0;
  return (
    <div className="view">
      <ViewHeader title="Settings" description="Desktop runtime information and system startup preferences." />

      <div className="settings-grid">
        <section className="card settings-card settings-card-wide" aria-labelledby="settings-application-heading">
          <CardHeading id="settings-application-heading" icon={<Info aria-hidden="true" />}>
            Application
          </CardHeading>
          <div className="settings-facts">
            <Fact label="Current version">{props.appVersion}</Fact>
            <Fact label="Runtime port">{props.serverInfo ? props.serverInfo.port : "--"}</Fact>
            <Fact label="Last synced">{props.lastSyncedAt}</Fact>
          </div>
          <div className="toolbar">
            <Button icon={<RefreshCw aria-hidden="true" />} disabled={props.loading} onClick={() => void props.refreshStatus(true)}>
              Refresh Now
            </Button>
            <Button
              icon={<Download aria-hidden="true" />}
              disabled={props.isCheckingForUpdate}
              busy={props.isCheckingForUpdate}
              busyText="Checking Updates..."
              onClick={() => void props.checkForUpdatesManually()}
            >
              Check for Updates
            </Button>
          </div>
          <NoticeLines notice={props.updateNotice} error={props.updateError} />
        </section>

        <section className="card settings-card" aria-labelledby="settings-startup-heading">
          <CardHeading id="settings-startup-heading" icon={<Power aria-hidden="true" />}>
            Launch on System Start
          </CardHeading>
          <p className="card-text">
            {props.running ? "Runtime is online and accepting websocket clients." : "Runtime is currently unavailable."}
          </p>
          <p className="card-text" id="settings-startup-hint">
            Startup launch is opt-in and can be changed any time.
          </p>
          <label className="checkbox-row settings-toggle" htmlFor="settings-autostart">
            <input
              id="settings-autostart"
              type="checkbox"
              checked={props.autostartEnabled}
              disabled={props.isUpdatingStartup}
              aria-describedby="settings-startup-heading settings-startup-hint"
              onChange={(event) => void props.toggleAutostart(event.target.checked)}
            />
            <span>{props.autostartEnabled ? "Enabled" : "Disabled"}</span>
          </label>
        </section>

        <section className="card settings-card" aria-labelledby="settings-logs-heading">
          <CardHeading id="settings-logs-heading" icon={<HardDrive aria-hidden="true" />}>
            Log Storage
          </CardHeading>
          <div className="settings-facts">
            <Fact label="Total entries">{totalEntries}</Fact>
            <Fact label="Storage used">{props.formatAssetBytes(storageBytes)}</Fact>
          </div>
          <div className="toolbar">
            <Button
              variant="danger"
              icon={<Trash2 aria-hidden="true" />}
              disabled={props.isClearingActionLogs || totalEntries === 0}
              busy={props.isClearingActionLogs}
              busyText="Clearing..."
              onClick={() => void props.clearActionLogs()}
            >
              Clear Logs
            </Button>
          </div>
          <NoticeLines notice={props.logsNotice} error={props.logsError} />
        </section>
      </div>
    </div>
  );
}
