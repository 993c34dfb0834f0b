// A tag of one's own: typed, with the tags already in use offered (most used first).
import { useId, useState } from "react";

/** A typed tag as it is kept: trimmed, a leading "#" dropped, inner space as "-". */
export function cleanTag(typed: string): string {
  return typed.trim().replace(/^#+/, "").replace(/\s+/g, "-");
}

export function TagField({ chosen, suggestions, onAdd, testId = "tag-input" }: {
  chosen: string[];
  suggestions: string[];
  onAdd: (tag: string) => void;
  testId?: string;
}) {
  const [text, setText] = useState("");
  const listId = useId();
  const have = new Set(chosen.map((t) => t.toLowerCase()));
  const offered = suggestions.filter((t) => !have.has(t.toLowerCase())).slice(0, 30);
  const add = () => {
    const tag = cleanTag(text);
    setText("");
    if (!tag) return;
    // A tag already in use in another case is taken as it is spelled there.
    const known = suggestions.find((t) => t.toLowerCase() === tag.toLowerCase());
    if (!have.has(tag.toLowerCase())) onAdd(known ?? tag);
  };
  return (
    <span className="tag-field">
      <input className="tag-input" data-testid={testId} aria-label="add a tag" placeholder="add a tag…" list={listId}
        value={text} onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === ",") {
            e.preventDefault();
            add();
          }
        }}
        onBlur={add} />
      <datalist id={listId}>
        {offered.map((t) => <option key={t} value={t} />)}
      </datalist>
    </span>
  );
}
