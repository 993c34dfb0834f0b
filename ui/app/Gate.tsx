import { useEffect, useRef, useState } from "react";
import { WarmCharts } from "../insight/charts";
import { BrandImage } from "./BrandImage";
import { errorText } from "../base/backend";
import { PassphraseField } from "../base/PassphraseField";

const NBSP = "\u00a0";
const GATE_MOTTO = `Private ${NBSP}·${NBSP} Encrypted ${NBSP}·${NBSP} Yours`;

/** A second button under the message, for a refusal the user can settle here. */
export interface GateAction {
  label: string;
  /** Resolves to the line to show afterwards. */
  run: () => Promise<string>;
}

/**
 * The vault gate. `onTry` resolves to null on success or the line to show under the button;
 * `notice` is what the open journal left to say when it closed.
 */
export function Gate({
  onTry,
  notice = null,
  action = null,
  onRestore,
}: {
  onTry: (passphrase: string) => Promise<string | null>;
  notice?: string | null;
  action?: GateAction | null;
  /** "restore from a backup…": resolves to the line to show. */
  onRestore?: () => Promise<string>;
}) {
  const [passphrase, setPassphrase] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    field.current?.focus();
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const submit = async () => {
    if (busy || passphrase === "") return;
    setBusy(true);
    setError(null);
    let message: string | null;
    try {
      message = await onTry(passphrase);
    } catch (err) {
      message = errorText(err, "Could not open the vault.");
    }
    if (!mounted.current) return;
    setBusy(false);
    setError(message);
  };

  return (
    <div className="lock-page" data-testid="gate">
      <form
        className="lock-inner"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <BrandImage width={320} />
        <PassphraseField
          ref={field}
          placeholder="passphrase"
          autoComplete="current-password"
          value={passphrase}
          onChange={(e) => setPassphrase(e.target.value)}
          data-testid="gate-passphrase"
        />
        <button
          type="submit"
          className="btn btn-primary"
          disabled={busy || passphrase === ""}
          data-testid="gate-submit"
        >
          {busy ? "opening" : "open the vault"}
        </button>
        <p className="gate-error" role="alert" data-testid="gate-error">
          {error ?? notice ?? ""}
        </p>
        {action && (
          <button
            type="button"
            className="btn btn-ghost"
            disabled={busy}
            data-testid="gate-action"
            onClick={() => {
              setBusy(true);
              void action.run().then((line) => {
                if (!mounted.current) return;
                setBusy(false);
                setError(line);
              });
            }}
          >
            {action.label}
          </button>
        )}
        {onRestore && (
          <button
            type="button"
            className="link-button"
            disabled={busy}
            data-testid="gate-restore"
            onClick={() => {
              setBusy(true);
              void onRestore().then((line) => {
                if (!mounted.current) return;
                setBusy(false);
                setError(line === "" ? null : line);  // "" leaves the notice the restore set
              });
            }}
          >
            restore from a backup…
          </button>
        )}
        <div className="gate-motto">{GATE_MOTTO}</div>
      </form>
      <WarmCharts />
    </div>
  );
}
