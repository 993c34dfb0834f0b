// Texts of the intelligence card that are computed from the status.
import type { ProxyUsage } from "../base/types";

/** The proxy's host (and port): no scheme, nothing from the first "/" after it. */
export function proxyHost(url: string): string {
  const rest = url.replace(/^[A-Za-z][A-Za-z0-9+.-]*:\/\//, "");
  const slash = rest.indexOf("/");
  return slash < 0 ? rest : rest.slice(0, slash);
}

export function windowText(usage: Pick<ProxyUsage, "window_seconds">): string {
  const w = usage.window_seconds;
  if (!w) return "window";
  const days = Math.round(w / 86400);
  if (days >= 1) return `${days}-day window`;
  return `${Math.round(w / 3600)}h window`;
}

export function resetText(usage: Pick<ProxyUsage, "resets_in_seconds">): string {
  const s = usage.resets_in_seconds ?? 0;
  const days = Math.floor(s / 86400);
  const hours = Math.floor((s % 86400) / 3600);
  return days > 0 ? `~${days}d ${hours}h` : `~${Math.max(1, hours)}h`;
}
