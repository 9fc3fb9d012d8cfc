// Project files outside the desktop application: saving becomes a download and opening uses the page's own file
// picker. Browsers report no cancel on some systems, so a picker that gave no file shortly after the window got
// its focus back counts as cancelled.
export const PICKER_ACCEPT = ".ksrn,.json,application/json";
export const PICKER_GRACE_MS = 800;

export interface PickedFile {
  name: string;
  text(): Promise<string>;
}

export interface PickerEnv {
  // Shows the picker; calls back with the chosen file, or null when the input reports a cancel.
  open(accept: string, onPick: (file: PickedFile | null) => void): void;
  // Calls back once, the next time the window regains focus.
  onFocusBack(cb: () => void): void;
  setTimer(cb: () => void, ms: number): void;
}

export function pickFile(env: PickerEnv): Promise<PickedFile | null> {
  return new Promise((resolve) => {
    let done = false;
    const finish = (f: PickedFile | null) => {
      if (done) return;
      done = true;
      resolve(f);
    };
    env.open(PICKER_ACCEPT, finish);
    env.onFocusBack(() => env.setTimer(() => finish(null), PICKER_GRACE_MS));
  });
}

// The hidden file input of the page.
export const domPickerEnv: PickerEnv = {
  open(accept, onPick) {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.style.display = "none";
    input.addEventListener("change", () => {
      onPick(input.files?.[0] ?? null);
      input.remove();
    });
    input.addEventListener("cancel", () => {
      onPick(null);
      input.remove();
    });
    document.body.appendChild(input);
    input.click();
  },
  onFocusBack: (cb) => window.addEventListener("focus", cb, { once: true }),
  setTimer: (cb, ms) => void setTimeout(cb, ms),
};

export const DOWNLOAD_RELEASE_MS = 2000;

// Offers a text as a downloaded file; the file's address is released once the browser has taken it.
export function downloadText(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_RELEASE_MS);
}
