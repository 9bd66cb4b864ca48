// Files leaving through the web view's downloads. The host asks the user
// where each one goes and reports what became of it: the toast says where it
// went, with a button that has the host open its folder; a download the user
// cancelled is not spoken of.
import { showToast } from './dialogs.js';
import { errorText } from './storage.js';

const REPORT_MS = 8000;

// Saves `body` (text or a Blob) as a file through the web view's download.
export function download(body, type, name) {
  const url = URL.createObjectURL(body instanceof Blob ? body : new Blob([body], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The host's report of the next download: {ok, path, folder}, or
// {ok: false, cancelled: true}, or {ok: false, error}.
let downloadReported = null;
export function nextDownloadReport() {
  return new Promise((resolve) => { downloadReported = resolve; });
}

// The host opens only a folder it reported a download saved in.
function openFolder(folder) {
  window.__HOST__.openFolder(folder)
    .catch((e) => showToast('Open folder failed: ' + errorText(e), null, null, { ms: REPORT_MS }));
}

export function onDownload(report) {
  if (report.ok) {
    showToast('Exported to ' + report.path, 'Open folder', () => openFolder(report.folder), { ms: REPORT_MS });
  } else if (!report.cancelled) {
    showToast('Export failed: ' + report.error, null, null, { ms: REPORT_MS });
  }
  const settle = downloadReported;
  downloadReported = null;
  if (settle) settle(report);
}
