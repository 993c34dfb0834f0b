// The interface's lint: TypeScript's recommended checks, the rules of hooks, and the floors
// (base/ under the feature folders under app/), clean on the tree.
import js from "@eslint/js";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";
import { defineConfig } from "eslint/config";

// A relative import that climbs out of its folder, and one that reaches the app root from anywhere.
const leavesFolder = "^(\\.\\./)+";
const reachesApp = "^(\\.\\./)+app(/|$)";
// The feature folders, lowest first: each may import base/ and the folders before it.
const FEATURES = ["styles", "data", "insight", "import", "keep", "sync", "journal", "screens"];

export default defineConfig([
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/external-module-folders": ["node_modules"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js"] })],
    },
    rules: {
      "react-hooks/exhaustive-deps": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // Type-only imports count too: a circle of types is still a circle a reader must untangle.
      "import-x/no-cycle": ["error", { includeTypes: true }],
      "import-x/no-unresolved": ["error", { ignore: ["\\.css$", "\\.svg$"] }],
    },
  },
  // The floors. base/ is the bottom: bridge, the backend service, types, helpers. It imports
  // nothing of the app. Its tests may use the fake bridge in test/, which stands on base alone.
  {
    files: ["base/**/*.{ts,tsx}"],
    ignores: ["base/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [{ regex: leavesFolder, message: "base/ imports nothing above it: no feature folder, no app root." }] }],
    },
  },
  {
    files: ["base/**/*.test.{ts,tsx}", "test/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [{ regex: "^(\\.\\./)+(?!base/|test/)", message: "base/ and test/ stand on base/ alone." }] }],
    },
  },
  // Feature folders stand on base/ and on the features before them in this order, so no two
  // folders import each other; only app/ and main.tsx wire them. Tests may reach across (nothing
  // imports a test), but never into app/ from a feature folder.
  {
    files: ["**/*.{ts,tsx}"],
    ignores: ["app/**", "base/**", "test/**", "main.tsx"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [{ regex: reachesApp, message: "Only app/ wires screens together: a feature folder never imports it." }] }],
    },
  },
  ...FEATURES.map((folder, i) => ({
    files: [`${folder}/**/*.{ts,tsx}`],
    ignores: [`${folder}/**/*.test.{ts,tsx}`],
    rules: {
      "no-restricted-imports": ["error", { patterns: [
        { regex: reachesApp, message: "Only app/ wires screens together: a feature folder never imports it." },
        ...(i + 1 < FEATURES.length ? [{
          regex: `^(\\.\\./)+(${FEATURES.slice(i + 1).join("|")})(/|$)`,
          message: `${folder}/ stands on base/ and ${i ? FEATURES.slice(0, i).join(", ") : "nothing else"}: a later folder may import it, not the other way.`,
        }] : []),
      ] }],
    },
  })),
  // One road to the backend: only base's bridge and service touch the object the shell injects.
  {
    files: ["**/*.{ts,tsx}"],
    ignores: ["base/bridge.ts", "base/backend.ts", "**/*.test.{ts,tsx}", "test/**"],
    rules: {
      "no-restricted-syntax": ["error", { selector: "MemberExpression[property.name='__veyra__']", message: "Reach the backend through base/backend.ts (invoke, backend, desktop), not the shell's bridge object." }],
    },
  },
  {
    files: ["vite.config.ts", "eslint.config.js"],
    languageOptions: { globals: { ...globals.node } },
  },
]);
