// `#word` in an entry's text names a tag. A "#" counts only at the start of a word (not in "C#",
// "page#part" or "##"), must be followed by a letter, and the tag runs over letters, digits, "_"
// and inner "-": "# heading" and "#1" are not tags.
const HASHTAG = /(?<![\p{L}\p{N}_#&/])#(\p{L}[\p{L}\p{N}_-]*)/gu;

/** The tags `text` names with "#", as written, first met first, each once (case aside). */
export function hashtagsOf(text: string): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const m of text.matchAll(HASHTAG)) {
    const tag = m[1]!.replace(/-+$/, "");
    const key = tag.toLowerCase();
    if (!seen.has(key)) {
      seen.add(key);
      out.push(tag);
    }
  }
  return out;
}

/** `tags` with the text's hashtags added after them; one already there (case aside) is not added twice. */
export function withHashtags(tags: string[], text: string): string[] {
  const have = new Set(tags.map((t) => t.toLowerCase()));
  const added = hashtagsOf(text).filter((t) => !have.has(t.toLowerCase()));
  return added.length === 0 ? tags : [...tags, ...added];
}
