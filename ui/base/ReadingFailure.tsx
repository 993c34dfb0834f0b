// A failed reading: the plain sentence, the service that was asked, and the technical text
// folded away under "details".
import { plainFailure } from "./failure";

export function ReadingFailure({ text, testId }: { text: string; testId: string }) {
  const f = plainFailure(text);
  return (
    <div className="reading-failure" role="alert">
      <p className="italic error-text" data-testid="reading-failure">
        {f.details === null ? <span data-testid={testId}>{f.sentence}</span> : f.sentence}
      </p>
      {f.service && <p className="meta-label failure-service">{f.service}</p>}
      {f.details !== null && (
        <details className="failure-details">
          <summary data-testid={`${testId}-details`}>details</summary>
          <p className="mono" data-testid={testId}>
            {f.details}
          </p>
        </details>
      )}
    </div>
  );
}
