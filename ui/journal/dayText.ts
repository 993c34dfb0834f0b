// Short US-English dates for long lists. The Intl formatters cost milliseconds per call in the
// webview, which a list of rows multiplies; these give the same text by table lookup.
import { parseDayKey } from "../base/helpers";

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** Mar 4 */
export function monthDay(key: string): string {
  const d = parseDayKey(key);
  return d ? `${MONTHS[d.getMonth()]} ${d.getDate()}` : "";
}

/** Mar 4, 2025 */
export function shortDate(key: string): string {
  const d = parseDayKey(key);
  return d ? `${MONTHS[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()}` : "";
}
