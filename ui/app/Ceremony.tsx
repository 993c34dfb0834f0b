// First launch: four steps from welcome to a sealed vault and one true sentence.
import { useEffect, useRef, useState } from "react";
import { BrandImage } from "./BrandImage";
import { errorText } from "../base/backend";
import { sealRefusal } from "../keep/strength";
import { StrengthMeter } from "../keep/StrengthMeter";
import { PassphraseField } from "../base/PassphraseField";

interface CeremonyProps {
  /** Creates the vault; resolves to null on success or the failure text. */
  onSeal: (passphrase: string) => Promise<string | null>;
  /** Ends the ceremony with the first entry's text ("" for none). */
  onFinish: (text: string) => Promise<void>;
  /**
   * Takes the vault another device synced into a folder instead of making one. Resolves to the
   * line to show ("" for none) when the ceremony goes on; on success the gate takes over.
   */
  onUseFolder?: () => Promise<string>;
  /** "restore from a backup…" for a new machine: resolves as onUseFolder does. */
  onRestore?: () => Promise<string>;
}

// A second device joins a journal that already exists: no new vault, no new passphrase.
function UseFolder({
  onUse,
  label = "my journal is on another device: use its synced folder…",
  testId = "ceremony-use-folder",
}: {
  onUse: () => Promise<string>;
  label?: string;
  testId?: string;
}) {
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState("");
  return (
    <>
      <button
        className="link-button"
        disabled={busy}
        onClick={() => {
          setBusy(true);
          setLine("");
          void onUse().then((text) => {
            setBusy(false);
            setLine(text);
          });
        }}
        data-testid={testId}
      >
        {label}
      </button>
      <p className="gate-error" role="alert" data-testid={testId === "ceremony-use-folder" ? "ceremony-folder-message" : `${testId}-message`}>
        {line}
      </p>
    </>
  );
}

function useFocus<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => ref.current?.focus(), []);
  return ref;
}

function SealStep({ onSeal, onSealed }: { onSeal: CeremonyProps["onSeal"]; onSealed: () => void }) {
  const [first, setFirst] = useState("");
  const [second, setSecond] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const firstRef = useFocus<HTMLInputElement>();

  const seal = async () => {
    if (busy || first === "" || second === "") return;
    const refusal = sealRefusal(first, second);
    if (refusal) {
      setError(refusal);
      return;
    }
    setBusy(true);
    setError("");
    let failure: string | null;
    try {
      failure = await onSeal(first);
    } catch (err) {
      failure = errorText(err, "vault could not be initialized.");
    }
    setBusy(false);
    if (failure === null) onSealed();
    else setError(failure || "vault could not be initialized.");
  };

  return (
    <form
      className="lock-inner ceremony-step"
      data-testid="ceremony-step-3"
      onSubmit={(e) => {
        e.preventDefault();
        void seal();
      }}
    >
      <BrandImage width={140} />
      <p className="ceremony-lede">Choose a passphrase you can remember without writing down.</p>
      <p className="ceremony-text">
        A line from a song, a phrase you say in your head when you're alone, something specific to you.
      </p>
      <PassphraseField
        ref={firstRef}
        placeholder="passphrase"
        autoComplete="new-password"
        value={first}
        onChange={(e) => setFirst(e.target.value)}
        data-testid="ceremony-pass1"
      />
      {first !== "" && <StrengthMeter passphrase={first} />}
      <PassphraseField
        placeholder="passphrase, again"
        autoComplete="new-password"
        value={second}
        onChange={(e) => setSecond(e.target.value)}
        data-testid="ceremony-pass2"
      />
      <p className="gate-error" role="alert" data-testid="ceremony-error">
        {error}
      </p>
      <button
        type="submit"
        className="btn btn-primary"
        disabled={busy || first === "" || second === ""}
        data-testid="ceremony-seal"
      >
        {busy ? "sealing" : "seal the vault"}
      </button>
    </form>
  );
}

function TrueThingStep({ onFinish }: { onFinish: CeremonyProps["onFinish"] }) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const areaRef = useFocus<HTMLTextAreaElement>();

  const finish = async (value: string) => {
    if (busy) return;
    setBusy(true);
    try {
      await onFinish(value);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="lock-inner ceremony-step" data-testid="ceremony-step-4">
      <BrandImage width={120} />
      <p className="ceremony-true">Tell me one true thing.</p>
      <textarea
        ref={areaRef}
        className="ceremony-area"
        rows={6}
        placeholder="…"
        value={text}
        onChange={(e) => setText(e.target.value)}
        data-testid="ceremony-text"
      />
      <button
        className="btn btn-primary"
        disabled={busy || text.trim() === ""}
        onClick={() => void finish(text)}
        data-testid="ceremony-enter"
      >
        {busy ? "saving" : "enter the vault"}
      </button>
      <button
        className="link-button"
        disabled={busy}
        onClick={() => {
          setText("");
          void finish("");
        }}
        data-testid="ceremony-later"
      >
        i'll write later
      </button>
    </div>
  );
}

export function Ceremony({ onSeal, onFinish, onUseFolder, onRestore }: CeremonyProps) {
  const [step, setStep] = useState(1);
  return (
    <div className="lock-page" data-testid="ceremony">
      {step === 1 && (
        <div className="lock-inner ceremony-step" data-testid="ceremony-step-1">
          <BrandImage width={280} />
          <p className="ceremony-lede">A private mirror for what you don't say out loud.</p>
          <p className="ceremony-text">Encrypted on this device. Your words, your key.</p>
          <button className="btn btn-primary" onClick={() => setStep(2)} data-testid="ceremony-begin">
            begin
          </button>
          {onUseFolder && <UseFolder onUse={onUseFolder} />}
          {onRestore && <UseFolder onUse={onRestore} label="restore from a backup…" testId="ceremony-restore" />}
        </div>
      )}
      {step === 2 && (
        <div className="lock-inner ceremony-step" data-testid="ceremony-step-2">
          <BrandImage width={140} />
          <p className="ceremony-lede">This is a private space for what you don't say out loud.</p>
          <p className="ceremony-text">
            Your words are encrypted on this device with a passphrase only you know. Anthropic doesn't
            see them. The internet doesn't see them. We don't see them.
          </p>
          <p className="ceremony-text terra">Lose the passphrase and they're gone. That's the trade.</p>
          <button className="btn btn-primary" onClick={() => setStep(3)} data-testid="ceremony-understand">
            i understand
          </button>
        </div>
      )}
      {step === 3 && <SealStep onSeal={onSeal} onSealed={() => setStep(4)} />}
      {step === 4 && <TrueThingStep onFinish={onFinish} />}
    </div>
  );
}
