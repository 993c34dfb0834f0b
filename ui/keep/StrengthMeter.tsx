// How strong a passphrase looks as it is typed: the first seal and a change of passphrase.
import { strengthScore, strengthVerdict } from "./strength";

export function StrengthMeter({ passphrase }: { passphrase: string }) {
  const score = strengthScore(passphrase);
  return (
    <div className="strength" data-testid="strength">
      <div className="bar">
        <div className="bar-fill" style={{ width: `${score}%` }} />
      </div>
      <div className="strength-caption">
        <span>strength</span>
        <span className="verdict" data-testid="strength-verdict">
          {strengthVerdict(score)}
        </span>
      </div>
    </div>
  );
}
