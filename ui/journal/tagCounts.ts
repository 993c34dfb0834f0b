// The tags in use: the Playground offers them, the Vault makes its chips of them.

/** Tags in use with how many entries carry each, the most used first (then by name). */
export function tagCounts(entries: { tags: string[] }[]): { tag: string; count: number }[] {
  // A listing holds one frozen array per list of tags, shared by its entries: each is read once.
  const perList = new Map<string[], number>();
  for (let i = 0; i < entries.length; i++) {
    const tags = entries[i]!.tags;
    if (!tags || tags.length === 0) continue;
    perList.set(tags, (perList.get(tags) ?? 0) + 1);
  }
  const counts = new Map<string, number>();
  for (const [tags, n] of perList) for (const t of new Set(tags)) counts.set(t, (counts.get(t) ?? 0) + n);
  return [...counts].map(([tag, count]) => ({ tag, count }))
    .sort((a, b) => b.count - a.count || (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
}
