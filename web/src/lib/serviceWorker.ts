// Service workers and caches: the desktop window clears them, other browsers register the
// offline worker when the page is a secure context. Every failure is ignored.

function clearWorkersAndCaches(): void {
  navigator.serviceWorker
    .getRegistrations()
    .then((registrations) => Promise.all(registrations.map((registration) => registration.unregister())))
    .catch(() => undefined)
    .then(() => {
      if (!("caches" in window)) return undefined;
      return caches.keys().then((keys) => Promise.all(keys.map((key) => caches.delete(key))));
    })
    .catch(() => undefined);
}

function registerOfflineWorker(): void {
  if (!window.isSecureContext) return;
  navigator.serviceWorker.register("/sw.js").catch(() => undefined);
}

export function setupServiceWorkers(desktopShell: boolean): void {
  if (!("serviceWorker" in navigator)) return;
  const run = desktopShell ? clearWorkersAndCaches : registerOfflineWorker;
  if (document.readyState === "complete") run();
  else window.addEventListener("load", run, { once: true });
}
