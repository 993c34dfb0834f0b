import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ReadingsOff } from "../base/readingRoute";
import type { Draft } from "../base/types";
import { PlaygroundScreen } from "../journal/PlaygroundScreen";
import { installFakeBridge, shellError } from "../test/fakeBridge";
import { FloatDialog } from "./FloatDialog";
import { IntelligenceCard } from "./IntelligenceCard";
import { SettingsScreen } from "./SettingsScreen";

configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  delete window.__veyra__;
});

const SERVER = "http://127.0.0.1:11434";

function settings(setPrivacyMode = vi.fn(() => Promise.resolve())) {
  render(
    <SettingsScreen
      entries={[]}
      privacyMode="mirror"
      setPrivacyMode={setPrivacyMode}
      autoLockMode="manual"
      setAutoLockMode={() => {}}
      onWipe={() => {}}
      onImport={() => {}}
      onLock={() => {}}
    />,
  );
  return setPrivacyMode;
}

describe("the Fully Local Mirror rung", () => {
  it("is chosen through its card: found server, its model, a timed test, then the route", async () => {
    const bridge = installFakeBridge({ exists: true, passphrase: "p" });
    bridge
      .on("intelligence_route", () => ({ route: "remote" }))
      .on("intelligence_local_probe", () => ({ servers: [{ url: SERVER, models: ["tiny:1b", "veyra-stand-in"] }] }))
      .on("intelligence_local_models", () => ({ reachable: true, models: ["tiny:1b", "veyra-stand-in"] }))
      .on("intelligence_local_test", () => ({ ms: 1234, reading: { text: "plain" } }));
    const set = settings();

    fireEvent.click(screen.getByTestId("privacy-future"));
    expect(set).not.toHaveBeenCalled(); // nothing is chosen until the card says so
    await waitFor(() => expect((screen.getByTestId("local-url") as HTMLInputElement).value).toBe(SERVER));
    expect(screen.getByTestId("local-line").textContent).toBe(
      "Readings are made by the model on this machine. Nothing is sent anywhere else.",
    );
    fireEvent.change(screen.getByTestId("local-model"), { target: { value: "veyra-stand-in" } });
    fireEvent.click(screen.getByTestId("local-test"));
    expect((await screen.findByTestId("local-test-result")).textContent).toContain("answered in 1.2 s.");
    expect(bridge.called("intelligence_local_test")).toEqual([{ local_url: SERVER, local_model: "veyra-stand-in" }]);

    fireEvent.click(screen.getByTestId("local-use"));
    await waitFor(() => expect(screen.queryByTestId("local-card")).toBeNull());
    expect(set).toHaveBeenCalledWith("future", { url: SERVER, model: "veyra-stand-in" });
  });

  it("shows a failed test's reason, and the model's own text under details", async () => {
    const bridge = installFakeBridge({ exists: true, passphrase: "p" });
    bridge
      .on("intelligence_route", () => ({ route: "remote" }))
      .on("intelligence_local_probe", () => ({ servers: [] }))
      .on("intelligence_local_models", () => ({ reachable: true, models: ["tiny:1b"] }))
      .on("intelligence_local_test", () => {
        throw Object.freeze({
          message: "echo: parse model json: syntax error",
          kind: "model",
          details: "Sure! {\"text\":",
          toString: () => "echo: parse model json: syntax error",
        });
      });
    settings();
    fireEvent.click(screen.getByTestId("privacy-future"));
    await waitFor(() => expect((screen.getByTestId("local-url") as HTMLInputElement).value).toBe(SERVER));
    expect(screen.getByTestId("local-note").textContent).toContain("no model server answers on the usual ports");
    fireEvent.blur(screen.getByTestId("local-url"));
    await waitFor(() => expect((screen.getByTestId("local-model") as HTMLSelectElement).value).toBe("tiny:1b"));
    fireEvent.click(screen.getByTestId("local-test"));
    const result = await screen.findByTestId("local-test-result");
    expect(result.textContent).toContain("echo: parse model json: syntax error");
    expect(result.querySelector("pre")?.textContent).toBe("Sure! {\"text\":");
  });

  it("a refused address is said in the card and the rung stays as it was", async () => {
    const bridge = installFakeBridge({ exists: true, passphrase: "p" });
    bridge
      .on("intelligence_route", () => ({ route: "remote" }))
      .on("intelligence_local_probe", () => ({ servers: [{ url: SERVER, models: ["m"] }] }));
    const set = vi.fn(() => Promise.reject(shellError("intelligence_route_set: local_url: only an address on this machine", "args")));
    settings(set);
    fireEvent.click(screen.getByTestId("privacy-future"));
    await waitFor(() => expect((screen.getByTestId("local-model") as HTMLSelectElement).value).toBe("m"));
    fireEvent.click(screen.getByTestId("local-use"));
    expect((await screen.findByTestId("local-test-result")).textContent).toContain("only an address on this machine");
    expect(screen.getByTestId("local-card")).toBeTruthy();
  });
});

describe("the Intelligence card follows the route", () => {
  it.each([
    ["local", "local-status-line"],
    ["off", "off-status-line"],
  ])("under %s shows no proxy line and no usage", async (route, shown) => {
    const bridge = installFakeBridge({ exists: true, passphrase: "p" });
    bridge.on("intelligence_status", () => ({
      mode: "proxy",
      proxy_url: "https://proxy.example/v1/messages",
      proxy_usage: { used: 3, limit: 20 },
      route,
      local: { reachable: true, models: ["m"], url: SERVER, model: "m" },
    }));
    render(<IntelligenceCard privacyMode={route === "off" ? "local" : "future"} />);
    await screen.findByTestId(shown);
    expect(screen.queryByTestId("proxy-line")).toBeNull();
    expect(screen.queryByTestId("proxy-usage")).toBeNull();
  });
});

describe("readings off", () => {
  const draft: Draft = { text: "the kettle sang", mood: 3, tags: [], savedAsId: null };

  it("disables the Playground's readings with the note and keeps float", () => {
    installFakeBridge({ exists: true, passphrase: "p" });
    render(
      <ReadingsOff.Provider value={true}>
        <PlaygroundScreen draft={draft} setDraft={vi.fn()} entries={[]} onSave={vi.fn()} onClear={vi.fn()}
          onFloat={vi.fn()} onKeep={vi.fn()} />
      </ReadingsOff.Provider>,
    );
    expect((screen.getByTestId("playground-mirror") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId("playground-dream") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId("playground-float") as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByTestId("readings-off").textContent).toBe("readings are off — Local Only");
  });

  it("the float asks no model and sends the user's own words only on a second click", async () => {
    const bridge = installFakeBridge({ exists: true, passphrase: "p" });
    bridge.on("echo_share", () => null).on("echo_outbox_count", () => ({ queued: 0 }));
    render(
      <ReadingsOff.Provider value={true}>
        <FloatDialog passage="Mara walked to the Danube." onClose={() => {}} />
      </ReadingsOff.Provider>,
    );
    fireEvent.change(screen.getByTestId("float-own-text"), { target: { value: "someone walked to a river" } });
    fireEvent.click(screen.getByTestId("float-own-send"));
    expect(screen.getByTestId("float-own-send").textContent).toContain("click again to send as written");
    expect(bridge.called("echo_share")).toEqual([]);
    fireEvent.click(screen.getByTestId("float-own-send"));
    await screen.findByTestId("float-sent");
    expect(bridge.called("echo_share")).toEqual([{ essence: "someone walked to a river", full: null }]);
    expect(bridge.called("float_anonymize")).toEqual([]);
  });
});
