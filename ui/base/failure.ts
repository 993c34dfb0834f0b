// A failed reading in words a person understands. The backend's text stays available as the
// details; the sentence says what happened and what to do, and which service was asked.

export interface PlainFailure {
  sentence: string;
  /** The service that was asked, as the user knows it; null when the text does not say. */
  service: string | null;
  /** The technical text, shown behind "details"; null when the sentence is the text itself. */
  details: string | null;
}

export const UNREACHABLE = "couldn't reach the reading service — check your connection, or try again";

const SERVICES: Record<string, string> = {
  proxy: "through Veyra's proxy",
  "own key": "with your own key",
  local: "on the local model",
};

export function plainFailure(text: string): PlainFailure {
  const body = text.replace(/^echo: /, "");
  // Texts already written for people pass as they are.
  if (/^Rate limit reached\b/.test(body) || /^Desktop app required\b/.test(body)) {
    return { sentence: body, service: null, details: null };
  }
  const m = /^(proxy|own key|local)\b(?: model)?\s+(.*)$/s.exec(body);
  const service = m ? (SERVICES[m[1]!] ?? null) : null;
  const rest = m ? m[2]! : body;
  let sentence: string;
  if (/^http: /.test(rest)) sentence = UNREACHABLE;
  else if (/^(401|403)\b/.test(rest) && m?.[1] === "own key")
    sentence = "the reading service did not accept your key — check it in Settings → Intelligence";
  else if (/^5\d\d\b/.test(rest)) sentence = "the reading service is having trouble — try again in a moment";
  else if (/^\d{3}\b/.test(rest)) sentence = "the reading service turned the request down — try again in a moment";
  else if (/^(decode|parse model json|no text in response)\b/.test(rest))
    sentence = "the reading came back in a form Veyra couldn't read — try again";
  else sentence = "the reading could not be made — try again";
  return { sentence, service, details: text };
}
