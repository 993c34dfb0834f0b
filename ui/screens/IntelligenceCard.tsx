// How readings reach the model: the free proxy with its allowance, the user's own key, a model
// server on this machine, or nowhere (Local Only).
import { Check } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { backend, defaultStatus, errorText } from "../base/backend";
import { READINGS_OFF_NOTE } from "../base/readingRoute";
import type { IntelligenceStatus, PrivacyMode } from "../base/types";
import { LOCAL_LINE } from "./LocalModelCard";
import { proxyHost, resetText, windowText } from "./settingsText";

const KEY_PREFIX = "sk-ant-";
const CONSOLE = "console.anthropic.com";
const PROXY_SOURCE = "github.com/veyra-journal/model-proxy";

export function ProxyLine({ status }: { status: IntelligenceStatus }) {
  const usage = status.proxy_usage;
  return (
    <div data-testid="proxy-line">
      <p className="status-line">
        <b>Free tier.</b> Reflections route through <span className="mono">{proxyHost(status.proxy_url)}</span>.{" "}
        {usage ? (
          <span data-testid="proxy-usage">
            {usage.used} of <b>{usage.limit}</b> reflections used in the current {windowText(usage)}
            {usage.used >= usage.limit && (
              <span className="terra" data-testid="proxy-limit">
                {" "}
                — limit reached, resets in {resetText(usage)}
              </span>
            )}
            .
          </span>
        ) : (
          <span data-testid="proxy-usage">Usage state unavailable. Reflections still work.</span>
        )}
      </p>
      <p className="status-note">
        The proxy never logs your writing — only timestamps and request counts. Its source is open, at{" "}
        <span className="mono">{PROXY_SOURCE}</span>.
      </p>
    </div>
  );
}

export function OwnKeyLine() {
  return (
    <div data-testid="own-key-line">
      <p className="status-line">
        <b>Your own key.</b> Direct connection to Anthropic.
      </p>
      <p className="status-note">
        Each reflection is charged to your Anthropic account (about half a cent each). No proxy in the path.
      </p>
    </div>
  );
}

/** Under the local route: which server and model, and whether it answers. No usage, no proxy. */
export function LocalLine({ status }: { status: IntelligenceStatus }) {
  const local = status.local;
  return (
    <div data-testid="local-status-line">
      <p className="status-line">
        <b>Fully local.</b> Readings go to <span className="mono">{local?.model ?? "the chosen model"}</span> at{" "}
        <span className="mono">{local?.url ? proxyHost(local.url) : "this machine"}</span>
        {local && !local.reachable ? <span className="terra"> — not answering now</span> : null}.
      </p>
      <p className="status-note">{LOCAL_LINE}</p>
    </div>
  );
}

export function IntelligenceCard({ privacyMode }: { privacyMode?: PrivacyMode }) {
  const [status, setStatus] = useState<IntelligenceStatus>(defaultStatus);
  const [editing, setEditing] = useState(false);
  const [key, setKey] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  const reload = useCallback(async () => {
    const s = await backend.intelligenceStatus();
    setStatus(s ?? defaultStatus());
  }, []);

  // Asked again whenever the ladder changes the route.
  useEffect(() => {
    let live = true;
    void backend.intelligenceStatus().then((s) => {
      if (live) setStatus(s ?? defaultStatus());
    });
    return () => {
      live = false;
    };
  }, [privacyMode]);

  const close = () => {
    setEditing(false);
    setKey("");
    setError("");
  };

  const save = async () => {
    const trimmed = key.trim();
    if (!trimmed) {
      setError("paste a key first.");
      return;
    }
    setSaving(true);
    try {
      await backend.setApiKey(trimmed);
      setKey("");
      setEditing(false);
      setError("");
      await reload();
    } catch (err) {
      setError(errorText(err, String(err)));
    } finally {
      setSaving(false);
    }
  };

  const switchBack = async () => {
    const ok = await backend.clearApiKey();
    if (ok === false) setError("could not switch back — the key is still in use.");
    await reload();
  };

  const ownKey = status.mode === "vault_key";
  if (status.route === "local" || status.route === "off")
    return (
      <div className="card" data-testid="intelligence-card">
        <div className="card-title">Intelligence</div>
        <p className="italic ink-mute card-lede">How Mirror, Dream, and Float reach the model.</p>
        <div className="tinted status-box">
          <span className="status-dot" aria-hidden="true" />
          {status.route === "local" ? (
            <LocalLine status={status} />
          ) : (
            <p className="status-line" data-testid="off-status-line">
              <b>No model.</b> {READINGS_OFF_NOTE}: nothing of the journal is sent.
            </p>
          )}
        </div>
      </div>
    );
  return (
    <div className="card" data-testid="intelligence-card">
      <div className="card-title">Intelligence</div>
      <p className="italic ink-mute card-lede">How Mirror, Dream, and Float reach the model.</p>
      <div className="tinted status-box">
        <span className="status-dot" aria-hidden="true" />
        {ownKey ? <OwnKeyLine /> : <ProxyLine status={status} />}
      </div>
      {editing ? (
        <div className="key-editor">
          <input
            className="input mono"
            type="password"
            value={key}
            onChange={(e) => setKey(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void save();
            }}
            placeholder={`${KEY_PREFIX}…`}
            spellCheck={false}
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            aria-label="Anthropic API key"
            autoFocus
            data-testid="key-input"
          />
          <p className="status-note">
            Paste your Anthropic API key ({KEY_PREFIX}…). Get one at <span className="mono">{CONSOLE}</span>. Saved
            encrypted to your vault. Once set, reflections go directly to Anthropic — no proxy.
          </p>
          {error && (
            <p className="terra key-error" data-testid="key-error">
              {error}
            </p>
          )}
          <div className="card-actions">
            <button className="btn btn-primary" onClick={() => void save()} disabled={saving} data-testid="key-save">
              <Check size={13} /> {saving ? "saving" : "save key"}
            </button>
            <button className="btn btn-ghost" onClick={close} data-testid="key-cancel">
              cancel
            </button>
          </div>
        </div>
      ) : (
        <>
          {error && (
            <p className="terra key-error" data-testid="key-error">
              {error}
            </p>
          )}
          <div className="card-actions">
            {ownKey ? (
              <>
                <button className="btn" onClick={() => setEditing(true)} data-testid="key-replace">
                  replace key
                </button>
                <button className="btn btn-ghost" onClick={() => void switchBack()} data-testid="key-switch-back">
                  switch back to free tier
                </button>
              </>
            ) : (
              <button className="btn" onClick={() => setEditing(true)} data-testid="key-open">
                use my own Anthropic key instead
              </button>
            )}
          </div>
        </>
      )}
    </div>
  );
}
