// Token page of the remote client, shown whenever it is not connected.
import * as Label from "@radix-ui/react-label";
import { PlugZap } from "lucide-react";
import { useLanSocket } from "./LanSocketProvider";

export function TokenGate({ networkShareUrl }: { networkShareUrl: string }) {
  const { tokenInput, setTokenInput, connect, status, statusMessage, lastError } = useLanSocket();
  const busy = status === "connecting" || status === "authenticating";
  return (
    <main className="token-gate flex min-h-dvh items-center justify-center p-4">
      <section className="w-full max-w-[640px] rounded-2xl border border-white/10 bg-[#f5f8fd] p-6 text-[#162334] shadow-2xl sm:p-8">
        <h1 className="text-2xl font-bold tracking-tight">Connect To Vontre</h1>
        <p className="mt-2 text-sm text-[#3b4a5c]">Enter your 6-character connection token to continue.</p>
        <p className="mt-4 text-sm break-all">
          Server URL: <strong>{networkShareUrl}</strong>
        </p>
        <div className="mt-5 flex flex-col gap-2">
          <Label.Root htmlFor="lan-token-input" className="text-sm font-semibold">
            Connection token
          </Label.Root>
          <div className="flex flex-col gap-3 sm:flex-row">
            {/* No maxLength: the browser would cut a pasted token before its spaces and
                hyphens are removed; setTokenInput keeps the first six characters left. */}
            <input
              id="lan-token-input"
              className="min-w-0 flex-1 rounded-xl border border-[#b9c6d6] bg-white px-4 py-3 font-mono text-xl tracking-[0.3em] uppercase outline-none focus:border-[#2f6fb0] focus:ring-2 focus:ring-[#2f6fb0]/30"
              value={tokenInput}
              placeholder="ABC123"
              autoComplete="off"
              autoCapitalize="characters"
              autoCorrect="off"
              spellCheck={false}
              inputMode="text"
              onChange={(event) => setTokenInput(event.target.value)}
            />
            <button
              type="button"
              className="inline-flex items-center justify-center gap-2 rounded-xl bg-[#1f4f80] px-6 py-3 font-semibold text-white transition hover:bg-[#25609b] disabled:cursor-wait disabled:opacity-60"
              disabled={busy}
              onClick={connect}
            >
              <PlugZap aria-hidden="true" className="h-4 w-4" />
              {busy ? "Connecting..." : "Connect"}
            </button>
          </div>
        </div>
        <p className="mt-3 text-xs text-[#5a6a7d]">Allowed format: exactly 6 characters, A-Z and 0-9.</p>
        <p className="mt-4 text-sm" role="status">
          Status: {statusMessage}
        </p>
        {lastError !== "" && (
          <p className="mt-2 text-sm font-bold text-[#a41239]" role="alert">
            {lastError}
          </p>
        )}
      </section>
    </main>
  );
}
