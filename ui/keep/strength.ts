// Passphrase strength as the ceremony shows it. Advisory only: it never blocks sealing.

export function strengthScore(passphrase: string): number {
  if (!passphrase) return 0;
  let score = 0;
  // Characters, not UTF-16 units: an emoji is one character typed.
  const length = [...passphrase].length;
  if (length >= 8) score += 25;
  if (length >= 16) score += 25;
  if (/[A-Z]/.test(passphrase) && /[a-z]/.test(passphrase)) score += 15;
  if (/[0-9]/.test(passphrase)) score += 15;
  if (/[^A-Za-z0-9]/.test(passphrase)) score += 20;
  return Math.min(score, 100);
}

export function strengthVerdict(score: number): "thin" | "workable" | "strong" | "fortress" {
  if (score < 30) return "thin";
  if (score < 60) return "workable";
  if (score < 85) return "strong";
  return "fortress";
}

const MIN_PASSPHRASE_LENGTH = 6;

/** Why a passphrase pair cannot seal the vault, or null when it can. */
export function sealRefusal(first: string, second: string): string | null {
  if (first !== second) return "the two passphrases don't match.";
  if ([...first].length < MIN_PASSPHRASE_LENGTH) {
    return "please choose something at least 6 characters long.";
  }
  return null;
}
