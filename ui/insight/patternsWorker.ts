// Worker entry: computes one run of entries' part of the Patterns sums per message, from the
// stored records where they match and from the text otherwise.
import type { ChunkItem } from "./patternsChunk";
import { CACHE_FORMAT, RunCache, type StoredCache } from "./patternsCache";

type Message = { id: number; items: ChunkItem[] } | { stored: StoredCache };

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Message>) => void) | null;
  postMessage: (m: unknown, transfer: Transferable[]) => void;
};

// The built worker's file name carries a hash of its code, metrics included: records made by
// other code are never read.
const cache = new RunCache(`${CACHE_FORMAT}:${new URL(import.meta.url).pathname.split("/").pop() ?? ""}`);

scope.onmessage = (e) => {
  const m = e.data;
  if ("stored" in m) {
    cache.load(m.stored);
    return;
  }
  const answer = cache.fold(m.items);
  scope.postMessage({ id: m.id, answer }, [answer.result.rows.buffer, answer.keys.buffer, answer.fresh.buffer]);
};
