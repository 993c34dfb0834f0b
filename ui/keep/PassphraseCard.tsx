// Settings: change the passphrase (one small file rewritten) and, apart from it, re-seal every
// record under a fresh key.
import { KeyRound, RefreshCw } from "lucide-react";
import { useState } from "react";
import { StrengthMeter } from "./StrengthMeter";
import { errorKind, errorText } from "../base/backend";
import { sealRefusal } from "./strength";
import { keep } from "./keepBackend";
import { ProgressBar, useTaskProgress } from "./useTaskProgress";
import { Dialog } from "../base/Dialog";
import "./keep.css";
import { PassphraseField } from "../base/PassphraseField";

export function PassphraseCard() {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [again, setAgain] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [done, setDone] = useState("");

  const change = async () => {
    if (busy || !current || !next || !again) return;
    const refusal = sealRefusal(next, again);
    if (refusal) {
      setError(refusal);
      return;
    }
    setBusy(true);
    setError("");
    setDone("");
    try {
      await keep.changePassphrase(current, next);
      setCurrent("");
      setNext("");
      setAgain("");
      setDone("passphrase changed. the old one no longer opens the vault.");
    } catch (err) {
      setError(errorKind(err) === "wrong_passphrase"
        ? "that is not the current passphrase."
        : errorText(err, "the passphrase could not be changed."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="card keep-card" data-testid="passphrase-card">
      <div className="card-title">Passphrase</div>
      <form className="keep-form" onSubmit={(e) => { e.preventDefault(); void change(); }}>
        <PassphraseField  placeholder="current passphrase" autoComplete="current-password"
          value={current} onChange={(e) => setCurrent(e.target.value)} data-testid="passphrase-current" />
        <PassphraseField  placeholder="new passphrase" autoComplete="new-password"
          value={next} onChange={(e) => setNext(e.target.value)} data-testid="passphrase-next" />
        {next !== "" && <StrengthMeter passphrase={next} />}
        <PassphraseField  placeholder="new passphrase, again" autoComplete="new-password"
          value={again} onChange={(e) => setAgain(e.target.value)} data-testid="passphrase-again" />
        <p className="gate-error" role="alert" data-testid="passphrase-error">{error}</p>
        {done && <p className="terra keep-note" data-testid="passphrase-done">{done}</p>}
        <button type="submit" className="btn btn-primary" disabled={busy || !current || !next || !again}
          data-testid="passphrase-change">
          <KeyRound size={13} /> {busy ? "changing" : "change passphrase"}
        </button>
      </form>
      <ResealRow />
    </div>
  );
}

function ResealRow() {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState("");
  const progress = useTaskProgress(busy);

  const run = async () => {
    setBusy(true);
    setResult("");
    try {
      await keep.reseal();
      setResult("every record is sealed under a fresh key.");
    } catch (err) {
      setResult(errorText(err, "the re-seal failed."));
    } finally {
      setBusy(false);
      setConfirming(false);
    }
  };

  return (
    <div className="keep-form">
      <p className="italic ink-mute keep-note">
        Fear the old passphrase leaked? Change it, then seal every record again under a key no one has seen.
      </p>
      <button className="btn" onClick={() => setConfirming(true)} data-testid="reseal-open">
        <RefreshCw size={13} /> re-seal everything under a fresh key
      </button>
      {result && <p className="keep-note" data-testid="reseal-result">{result}</p>}
      {confirming && (
        <Dialog role="alertdialog" label="Re-seal everything?" onCancel={busy ? undefined : () => setConfirming(false)} cardTestId="reseal-dialog">
          <h2 className="heading">Re-seal <i>everything?</i></h2>
          <p className="reading-text">
            Every entry, reflection and list is sealed again under a fresh key. Nothing else can be done while it
            runs; if it is interrupted, the next unlock finishes it. The backups follow: older backups hold the old key and
            are replaced by one new backup.
          </p>
          {busy && <ProgressBar progress={progress?.task === "reseal" ? progress : null} label="re-sealing" />}
          <div className="dialog-actions">
            <button className="btn btn-primary" disabled={busy} onClick={() => void run()} data-testid="reseal-confirm">
              {busy ? "re-sealing" : "re-seal now"}
            </button>
            <button className="btn btn-ghost" disabled={busy} onClick={() => setConfirming(false)}>cancel</button>
          </div>
        </Dialog>
      )}
    </div>
  );
}
