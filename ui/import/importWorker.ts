// Worker entry: one request per worker, answered by a stream of messages.
import { runWork, type WorkMessage, type WorkRequest } from "./work";

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<WorkRequest>) => void) | null;
  postMessage: (m: WorkMessage) => void;
};

scope.onmessage = (e) => {
  void runWork(e.data, (m) => scope.postMessage(m)).catch((err: unknown) =>
    scope.postMessage({ type: "failed", message: err instanceof Error ? err.message : String(err) }),
  );
};
