// Passphrase strength as the ceremony shows it. Advisory only: it never blocks sealing.

// The passwords people reach for first. With digits or a symbol stuck on the end ("password1",
// "qwerty123!") or letters swapped for look-alikes ("p@ssw0rd") they are guessed first, so such a
// passphrase is thin however long it is.
const COMMON = new Set([
  "password", "passw0rd", "passwort", "qwerty", "qwertyuiop", "azerty", "asdfgh", "asdfghjkl", "zxcvbnm",
  "letmein", "iloveyou", "welcome", "admin", "administrator", "login", "master", "monkey", "dragon",
  "football", "baseball", "sunshine", "princess", "shadow", "superman", "batman", "trustno1", "secret",
  "changeme", "default", "hello", "freedom", "whatever", "starwars",
]);
const LOOK_ALIKES: Record<string, string> = { "@": "a", "4": "a", "3": "e", "1": "i", "!": "i", "0": "o", "$": "s", "5": "s", "7": "t" };

/** True for a well-known password, bare or with digits and symbols added at its end. */
export function isCommonPassword(passphrase: string): boolean {
  const lower = passphrase.toLowerCase().trim();
  if (/^\d+$/.test(lower) || /^(.)\1*$/.test(lower)) return true;
  // Only ASCII digits and punctuation count as the tail: other letters and emoji are the passphrase.
  const stem = lower.replace(/[0-9!-/:-@[-`{-~\s]+$/, "");
  if (!stem) return true;
  const plain = [...stem].map((c) => LOOK_ALIKES[c] ?? c).join("");
  return COMMON.has(stem) || COMMON.has(plain);
}

export function strengthScore(passphrase: string): number {
  if (!passphrase) return 0;
  if (isCommonPassword(passphrase)) return Math.min(20, [...passphrase].length * 2);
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
