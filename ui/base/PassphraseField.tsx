// A passphrase field with "show" beside it: typed blind by default, readable on request to check
// a long line before sealing with it.
import { useState, type InputHTMLAttributes, type Ref } from "react";

export function PassphraseField({
  ref,
  className = "passphrase-field",
  ...input
}: Omit<InputHTMLAttributes<HTMLInputElement>, "type"> & { ref?: Ref<HTMLInputElement> }) {
  const [shown, setShown] = useState(false);
  const testId = (input as Record<string, unknown>)["data-testid"];
  const name = typeof input.placeholder === "string" && input.placeholder ? input.placeholder : "passphrase";
  return (
    <span className="passphrase-wrap">
      <input ref={ref} className={className} type={shown ? "text" : "password"} aria-label={name} {...input} />
      <button
        type="button"
        className="passphrase-reveal"
        aria-pressed={shown}
        aria-label={shown ? `hide ${name}` : `show ${name}`}
        onClick={() => setShown((s) => !s)}
        data-testid={typeof testId === "string" ? `${testId}-reveal` : undefined}
      >
        {shown ? "hide" : "show"}
      </button>
    </span>
  );
}
