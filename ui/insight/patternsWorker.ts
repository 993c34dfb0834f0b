// Worker entry: computes one run of entries' part of the Patterns sums per message.
import { foldChunk, type ChunkItem } from "./patternsChunk";

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<{ id: number; items: ChunkItem[] }>) => void) | null;
  postMessage: (m: unknown, transfer: Transferable[]) => void;
};

scope.onmessage = (e) => {
  const result = foldChunk(e.data.items);
  scope.postMessage({ id: e.data.id, result }, [result.rows.buffer]);
};
