import { describe, expect, it } from "vitest";
import { plainFailure, UNREACHABLE } from "./failure";

describe("a failed reading in plain words", () => {
  it.each([
    ["echo: proxy http: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", UNREACHABLE, "through Veyra's proxy"],
    ["echo: own key http: Timeout was reached", UNREACHABLE, "with your own key"],
    ["echo: local http: Connection refused", UNREACHABLE, "on the local model"],
    ["echo: own key 401 Unauthorized: {}", "the reading service did not accept your key — check it in Settings → Intelligence", "with your own key"],
    ["echo: proxy 500 Internal Server Error: oops", "the reading service is having trouble — try again in a moment", "through Veyra's proxy"],
    ["echo: proxy 404 Not Found: ", "the reading service turned the request down — try again in a moment", "through Veyra's proxy"],
    ["echo: proxy decode: not JSON", "the reading came back in a form Veyra couldn't read — try again", "through Veyra's proxy"],
    ["echo: parse model json: bad", "the reading came back in a form Veyra couldn't read — try again", null],
    ["echo: client: no memory", "the reading could not be made — try again", null],
  ])("%s", (text, sentence, service) => {
    expect(plainFailure(text)).toEqual({ sentence, service, details: text });
  });

  it("keeps texts already written for people, with nothing behind details", () => {
    const rate = "echo: Rate limit reached. The free tier resets within 24h, or you can paste your own Anthropic key in Settings → Intelligence to keep going.";
    expect(plainFailure(rate)).toEqual({ sentence: rate.slice(6), service: null, details: null });
  });
});
