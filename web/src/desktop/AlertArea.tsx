// Errors of the server, the status refresh and launch at login, under the current view.
import { ErrorLine } from "./ui/controls";
import type { AlertModel } from "./composition/records";

export function AlertArea({ model }: { model: AlertModel }) {
  return (
    <section className="mt-6 flex flex-col gap-2" aria-label="Alerts">
      <ErrorLine text={model.serverError === "" ? "" : `Server error: ${model.serverError}`} />
      <ErrorLine text={model.refreshError} />
      <ErrorLine text={model.startupError} />
    </section>
  );
}
