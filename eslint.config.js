import tseslint from "typescript-eslint";
import boundaries from "./scripts/eslint/boundaries.mjs";

export default tseslint.config(
  { ignores: ["dist/**", "build/**", "node_modules/**", "ui/data/fixtures/**/*.xls*", "**/*.d.ts"] },
  {
    files: ["ui/**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommended],
    plugins: { velmora: boundaries },
    rules: {
      "velmora/no-bridge": "error",
      "velmora/no-screen-import": "error",
      // The compiler's noUnusedLocals reports these; one report is enough.
      "@typescript-eslint/no-unused-vars": "off",
    },
  },
  {
    // Tests steer fakes and reach into what they check.
    files: ["ui/**/*.test.{ts,tsx}", "ui/tests/**", "ui/**/tests/**", "ui/**/fixtures/**"],
    rules: {
      "velmora/no-bridge": "off",
      "velmora/no-screen-import": "off",
      "@typescript-eslint/no-explicit-any": "off",
      "@typescript-eslint/no-non-null-assertion": "off",
      "prefer-const": "off",
    },
  },
);
