// The "Fully Local Mirror" rung: a model server on this machine, its model, a test reading, and
// the choice. Only loopback addresses are taken (the backend refuses any other).
import { Check, Cpu } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { backend, errorText, toBackendError } from "../base/backend";
import type { LocalChoice } from "../base/readingRoute";

export const LOCAL_LINE = "Readings are made by the model on this machine. Nothing is sent anywhere else.";
const FALLBACK_URL = "http://127.0.0.1:11434";

export function LocalModelCard({
  current,
  onChoose,
  onClose,
}: {
  current: LocalChoice | null;
  onChoose: (choice: LocalChoice) => Promise<void>;
  onClose: () => void;
}) {
  const [url, setUrl] = useState(current?.url ?? "");
  const [models, setModels] = useState<string[]>([]);
  const [model, setModel] = useState(current?.model ?? "");
  const [note, setNote] = useState("looking for a model server on this machine…");
  const [test, setTest] = useState<{ text: string; details?: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const pickFrom = useCallback((list: string[], preferred: string) => {
    setModels(list);
    setModel(list.includes(preferred) ? preferred : (list[0] ?? ""));
  }, []);

  const listModels = useCallback(
    async (address: string, preferred: string) => {
      if (!address.trim()) return;
      setNote("asking the server for its models…");
      try {
        const found = await backend.localModels(address.trim());
        if (!live.current) return;
        pickFrom(found.models, preferred);
        setNote(
          found.reachable
            ? found.models.length > 0
              ? `${found.models.length} model${found.models.length === 1 ? "" : "s"} on this server.`
              : found.error ?? "the server lists no models."
            : `nothing answers there: ${found.error ?? "not reachable"}`,
        );
      } catch (err) {
        if (!live.current) return;
        pickFrom([], preferred);
        setNote(errorText(err, "that address cannot be used."));
      }
    },
    [pickFrom],
  );

  // Pre-filled with what answers on the usual loopback ports, unless a server was chosen before.
  useEffect(() => {
    void (async () => {
      if (current) {
        await listModels(current.url, current.model);
        return;
      }
      const servers = await backend.localProbe();
      if (!live.current) return;
      const first = servers[0];
      if (first) {
        setUrl(first.url);
        pickFrom(first.models, "");
        setNote(`found a model server at ${first.url}.`);
      } else {
        setUrl(FALLBACK_URL);
        setNote("no model server answers on the usual ports (11434, 8080, 1234). Start one, or give its address.");
      }
    })();
  }, [current, listModels, pickFrom]);

  const runTest = async () => {
    setBusy(true);
    setTest(null);
    try {
      const r = await backend.localTest(url.trim(), model);
      const took = r.ms < 1000 ? `${r.ms} ms` : `${(r.ms / 1000).toFixed(1)} s`;
      if (live.current) setTest({ text: `answered in ${took}.` });
    } catch (err) {
      const e = toBackendError(err);
      if (live.current) setTest({ text: errorText(e, "the test failed."), details: e.details });
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const choose = async () => {
    setBusy(true);
    try {
      await onChoose({ url: url.trim(), model });
      if (live.current) onClose();
    } catch (err) {
      if (live.current) setTest({ text: errorText(err, "that server could not be chosen.") });
    } finally {
      if (live.current) setBusy(false);
    }
  };

  return (
    <div className="card local-card" data-testid="local-card">
      <div className="card-title">
        <Cpu size={14} strokeWidth={1.5} /> Fully Local Mirror
      </div>
      <p className="status-line" data-testid="local-line">
        {LOCAL_LINE}
      </p>
      <label className="local-field">
        <span className="meta-label">server address</span>
        <input
          className="input mono"
          value={url}
          onChange={(e) => setUrl(e.target.value)}
          onBlur={() => void listModels(url, model)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void listModels(url, model);
          }}
          spellCheck={false}
          autoComplete="off"
          aria-label="model server address"
          data-testid="local-url"
        />
      </label>
      <label className="local-field">
        <span className="meta-label">model</span>
        <select
          className="input"
          value={model}
          onChange={(e) => setModel(e.target.value)}
          disabled={models.length === 0}
          aria-label="model"
          data-testid="local-model"
        >
          {models.length === 0 && <option value="">no models listed</option>}
          {models.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
      </label>
      <p className="status-note" data-testid="local-note" role="status">
        {note}
      </p>
      {test && (
        <div data-testid="local-test-result" role="status">
          <p className="status-line">{test.text}</p>
          {test.details && (
            <details className="local-details">
              <summary>details</summary>
              <pre className="mono">{test.details}</pre>
            </details>
          )}
        </div>
      )}
      <div className="card-actions">
        <button className="btn" onClick={() => void runTest()} disabled={busy || !model} data-testid="local-test">
          test
        </button>
        <button
          className="btn btn-primary"
          onClick={() => void choose()}
          disabled={busy || !model}
          data-testid="local-use"
        >
          <Check size={13} /> use this model
        </button>
        <button className="btn btn-ghost" onClick={onClose} data-testid="local-cancel">
          cancel
        </button>
      </div>
    </div>
  );
}
