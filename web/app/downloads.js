// Files leaving through the web view's downloads, and the host's report of
// where each one went.
import { showNotice } from './status.js';

// Saves `body` (text or a Blob) as a file through the web view's download.
export function download(body, type, name) {
  const url = URL.createObjectURL(body instanceof Blob ? body : new Blob([body], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The host's report of the next download: {ok, path} or {ok: false, error}.
let downloadReported = null;
export function nextDownloadReport() {
  return new Promise((resolve) => { downloadReported = resolve; });
}

export function onDownload(report) {
  showNotice(report.ok ? 'Exported to ' + report.path : 'Export failed: ' + report.error);
  const settle = downloadReported;
  downloadReported = null;
  if (settle) settle(report);
}
