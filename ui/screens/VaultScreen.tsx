import type { VaultListProps } from "../shell/screenProps";

// Placeholder until the screen is built.
export function VaultScreen(_props: VaultListProps) {
  return (
    <section className="screen">
      <h1>Vault</h1>
    </section>
  );
}
