// A destructive button: the first click arms it for 4 seconds, the second does it.
import type { ReactNode } from "react";
import { ARM_MS, useTimedFlag } from "./useTimedFlag";

export function ArmedButton({ children, armedText = "click again to confirm", onConfirm, testId, className = "btn btn-ghost small" }: {
  children: ReactNode;
  armedText?: string;
  onConfirm: () => void;
  testId: string;
  className?: string;
}) {
  const [armed, arm, disarm] = useTimedFlag(ARM_MS);
  return (
    <button className={armed ? `${className} armed` : className} data-testid={testId}
      onClick={() => {
        if (!armed) {
          arm();
          return;
        }
        disarm();
        onConfirm();
      }}>
      {armed ? <span className="terra italic">{armedText}</span> : children}
    </button>
  );
}
