// Background work waits for the user to leave keys and pointer alone: a long task must not land
// between two keystrokes.

/** How long keys, pointer and wheel must have been left alone. */
export const INPUT_QUIET_MS = 1500;

let lastInput = -Infinity;
const noteInput = () => {
  lastInput = performance.now();
};
let listening = false;

export function listenForInput(): void {
  if (listening || typeof window === "undefined") return;
  listening = true;
  for (const type of ["keydown", "pointerdown", "wheel"]) window.addEventListener(type, noteInput, { capture: true, passive: true });
}

/** Time since keys, pointer or wheel were last used (listening from the first call). */
export function sinceInput(): number {
  listenForInput();
  return performance.now() - lastInput;
}

/** Runs `step` after `ms`, and later still while the user is at the keys or the pointer; the
 *  answer cancels it. */
export function afterQuiet(ms: number, step: () => void): () => void {
  listenForInput();
  let timer: ReturnType<typeof setTimeout>;
  const arm = (wait: number) => {
    timer = setTimeout(() => {
      const left = lastInput + INPUT_QUIET_MS - performance.now();
      // Never more than the quiet time (a clock that started again, as under test timers).
      if (left > 0 && left <= INPUT_QUIET_MS) arm(left);
      else step();
    }, wait);
  };
  arm(ms);
  return () => clearTimeout(timer);
}
