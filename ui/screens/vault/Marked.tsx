// Search words marked in a text, in the Vault's rows and the entry view.
import { highlightPieces } from "../../journal/searchQuery";

/** A text with the search's words marked. */
export function Marked({ text, words }: { text: string; words: string[] }) {
  if (words.length === 0) return <>{text}</>;
  return (
    <>
      {highlightPieces(text, words).map((p, i) => (p.mark ? <mark key={i} className="search-mark">{p.text}</mark> : p.text))}
    </>
  );
}

